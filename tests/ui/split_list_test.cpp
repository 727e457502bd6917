#include "../core/store_support.h"
#include "ui/split_list.h"

namespace {

const QString refusal = QStringLiteral("Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.");

class Split : public RussianSystem { };

TEST_F(Split, OneEntryIsStoredInItsNormalFormOnce)
{
    struct Case {
        const char *draft;
        QStringList routes; // after adding to ["example.com"]
        const char *draft_after;
        QString failure;
    };
    const QString start = QStringLiteral("example.com");
    const Case cases[] = {
        { "  Mail.Example.ORG \t", { start, QStringLiteral("mail.example.org") }, "", {} },
        { "https://Shop.Example.net:8443/cart?id=1#top", { start, QStringLiteral("shop.example.net") }, "",
            {} },
        { "10.1.2.3/8", { start, QStringLiteral("10.0.0.0/8") }, "", {} },
        { "192.168.1.7/32", { start, QStringLiteral("192.168.1.7") }, "", {} },
        { "EXAMPLE.com", { start }, "", {} },
        { "localhost", { start }, "localhost", refusal },
        { "user@example.com", { start }, "user@example.com", refusal },
        { "", { start }, "", refusal },
        { "   ", { start }, "   ", refusal },
    };
    for (const Case &c : cases) {
        const auto result = SplitList::add({ start }, QString::fromUtf8(c.draft));
        EXPECT_EQ(result, (SplitList::Addition { c.routes, QString::fromUtf8(c.draft_after), c.failure }))
            << c.draft;
    }
}

TEST_F(Split, APastedListTakesTheGoodEntriesAndLeavesTheRestForCorrection)
{
    const auto result = SplitList::add({ QStringLiteral("a.example") },
        QStringLiteral("b.example\n10.0.0.1\r\nbad\nA.example  c.example\nuser@host.example\n"));
    EXPECT_EQ(result.routes,
        (QStringList { QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("10.0.0.1"),
            QStringLiteral("c.example") }));
    EXPECT_EQ(result.draft, QStringLiteral("bad user@host.example"));
    EXPECT_EQ(result.failure, QStringLiteral("Не принято записей: 2. ") + refusal);
}

TEST_F(Split, TenThousandPastedEntriesStayWithinTheLimit)
{
    QStringList pasted;
    for (int i = 0; i < 10'000; ++i)
        pasted << QStringLiteral("host%1.example").arg(i);
    const auto result = SplitList::add({}, pasted.join(u'\n'));
    ASSERT_EQ(result.routes.size(), SplitList::longest);
    EXPECT_EQ(result.routes.first(), QStringLiteral("host0.example"));
    EXPECT_EQ(result.routes.last(), QStringLiteral("host999.example"));
    EXPECT_EQ(result.failure, QStringLiteral("В списке может быть не больше 1\u00a0000 записей."));
    EXPECT_TRUE(result.draft.startsWith(QStringLiteral("host1000.example host1001.example")));

    // A full list refuses one more, but an entry it holds is still no failure.
    EXPECT_EQ(SplitList::add(result.routes, u"new.example").failure, result.failure);
    EXPECT_EQ(SplitList::add(result.routes, u"host5.example").failure, QString());
}

TEST_F(Split, RemovalTakesEveryEqualEntryAndKeepsTheOrder)
{
    EXPECT_EQ(SplitList::remove(
                  { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") },
                  QStringLiteral("a")),
        (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
}

TEST_F(Split, TheButtonWaitsForMoreThanSpacesAndTabs)
{
    EXPECT_FALSE(SplitList::canAdd(u""));
    EXPECT_FALSE(SplitList::canAdd(u" \t\u00a0\u2003"));
    EXPECT_TRUE(SplitList::canAdd(u" x "));
    EXPECT_TRUE(SplitList::canAdd(u"\n")); // a line break is not a space: Return decides
}

} // namespace
