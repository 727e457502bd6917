#include "screens_support.h"
#include "support/store_helpers.h"
#include "ui/split_form.h"

namespace {

class SplitPage : public StoreTest {
protected:
    SplitForm page;
    void SetUp() override
    {
        StoreTest::SetUp();
        page.setModel(model.get());
    }
    void type(const char *text)
    {
        page.setDraft(QString::fromUtf8(text));
        page.add();
        settled(*model); // what the page stored is published before the next step
    }
};

TEST_F(SplitPage, EntriesGoInNormalisedAndComeOutAgain)
{
    type("  Example.COM ");
    type("10.1.2.3/8");
    type("example.com");
    EXPECT_EQ(page.routes(), (QStringList { QStringLiteral("example.com"), QStringLiteral("10.0.0.0/8") }));
    EXPECT_EQ(model->saved().options.routes, page.routes());
    EXPECT_EQ(page.draft(), QString());

    type("user@example.com");
    EXPECT_EQ(page.failure(), QStringLiteral("Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8."));
    EXPECT_EQ(page.draft(), QStringLiteral("user@example.com"));
    page.setDraft(QStringLiteral("user@example"));
    EXPECT_FALSE(page.failure().isEmpty()); // typing does not clear it
    type("mail.example.com");
    EXPECT_EQ(page.failure(), QString());

    page.remove(QStringLiteral("example.com"));

    settled(*model);
    EXPECT_EQ(model->saved().options.routes,
        (QStringList { QStringLiteral("10.0.0.0/8"), QStringLiteral("mail.example.com") }));
}

TEST_F(SplitPage, ChoosingAModeClearsTheKillSwitchAndTheSameModeWritesNothing)
{
    Saved record = model->saved();
    record.options.killSwitch = true;
    ASSERT_TRUE(commitWhole(*model, record));
    page.setMode(int(SplitMode::except));
    settled(*model);
    EXPECT_EQ(model->saved().options.split, SplitMode::except);
    EXPECT_FALSE(model->saved().options.killSwitch);
    const qsizetype calls = keychain.calls.size();
    page.setMode(int(SplitMode::except));
    settled(*model);
    // The commit reads the stored record to apply its change to; it writes nothing.
    EXPECT_FALSE(keychain.calls.mid(calls).contains(QStringLiteral("update")));
    EXPECT_FALSE(keychain.calls.mid(calls).contains(QStringLiteral("add")));
    page.setMode(7);
    settled(*model);
    EXPECT_EQ(page.mode(), int(SplitMode::except));
}

TEST_F(SplitPage, AFailedWriteEmptiesTheFieldAndReportsThroughTheStore)
{
    keychain.updateFailure = FakeKeychain::unavailable();
    keychain.addFailure = FakeKeychain::unavailable();
    type("example.com");
    EXPECT_EQ(page.draft(), QString());
    EXPECT_EQ(page.failure(), QString());
    EXPECT_TRUE(page.routes().isEmpty());
    EXPECT_FALSE(model->message().isEmpty());
}

} // namespace
