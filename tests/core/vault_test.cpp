#include "core/vault.h"
#include "store_support.h"
#include "support/fake_keychain.h"

namespace {

const FakeKeychain::Key item { QStringLiteral("qagclkthfc.idl.bguyvb"), QStringLiteral("profiles-v1") };

class VaultTest : public RussianSystem {
protected:
    FakeKeychain keychain;
    Vault vault { keychain };
};

Saved sample()
{
    Saved record;
    record.direct = { direct(1, QStringLiteral("Дом")) };
    record.hwid = QStringLiteral("hw");
    return record;
}

TEST_F(VaultTest, FreshKeychainReadsDefaultThenAddsThenUpdates)
{
    const auto empty = vault.read();
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, Saved());
    EXPECT_TRUE(keychain.items.isEmpty()) << "reading must not create the item";

    ASSERT_TRUE(vault.write(sample()).has_value());
    EXPECT_EQ(keychain.calls, (QStringList { "read", "update", "add" }));
    ASSERT_TRUE(keychain.items.contains(item));
    EXPECT_EQ(Saved::decode(keychain.items[item]), sample());

    Saved changed = sample();
    changed.selected = localID(1);
    keychain.calls.clear();
    ASSERT_TRUE(vault.write(changed).has_value());
    EXPECT_EQ(keychain.calls, (QStringList { "update" }));
    const auto back = vault.read();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, changed);
}

// The vault knows the bytes it last saw by their digest: the same bytes give
// the same record with the same text buffers, other bytes are read afresh.
TEST_F(VaultTest, ReadsAfreshOnlyWhatChanged)
{
    ASSERT_TRUE(vault.write(sample()).has_value());
    const auto first = vault.read();
    const auto again = vault.read();
    ASSERT_TRUE(first && again);
    ASSERT_EQ(again->direct.size(), 1);
    EXPECT_EQ(again->direct[0].name.constData(), first->direct[0].name.constData());

    // Another program writes the item.
    Saved elsewhere = sample();
    elsewhere.direct[0].name = QStringLiteral("Дача");
    keychain.items[item] = elsewhere.encoded();
    const auto changed = vault.read();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, elsewhere);
    // And back to the bytes first written: not taken for the last ones.
    keychain.items[item] = sample().encoded();
    const auto back = vault.read();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, sample());
}

TEST_F(VaultTest, UnreadableDataIsDamagedAndLeftAlone)
{
    const char *const cases[] = {
        "",
        "not json",
        "[]",
        "{\"direct\":",
        // a subscription element without "lapsed"
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a","token":"t","key":""}]})",
    };
    for (const char *data : cases) {
        keychain.items[item] = data;
        keychain.calls.clear();
        const auto read = vault.read();
        ASSERT_FALSE(read.has_value()) << data;
        EXPECT_TRUE(std::holds_alternative<Vault::Damaged>(read.error())) << data;
        EXPECT_EQ(failureText(read.error()), QString());
        EXPECT_EQ(keychain.items[item], QByteArray(data));
        EXPECT_EQ(keychain.calls, QStringList { "read" }) << data;
    }
}

TEST_F(VaultTest, KeychainFailureOnReadIsTheOpenMessage)
{
    keychain.items[item] = sample().encoded();
    keychain.readFailure = FakeKeychain::unavailable();
    const auto read = vault.read();
    ASSERT_FALSE(read.has_value());
    ASSERT_TRUE(std::holds_alternative<ClientError>(read.error()));
    EXPECT_EQ(failureText(read.error()), QStringLiteral("Не удалось открыть связку ключей."));
}

TEST_F(VaultTest, FailedWriteKeepsTheStoredItem)
{
    struct Case {
        const char *name;
        bool stored;
        bool updateFails;
        bool addFails;
    };
    const Case cases[] = {
        { "update refused", true, true, false },
        { "add refused on a fresh keychain", false, false, true },
    };
    for (const Case &c : cases) {
        FakeKeychain keychain;
        if (c.stored) keychain.items[item] = "old";
        if (c.updateFails) keychain.updateFailure = FakeKeychain::unavailable();
        if (c.addFails) keychain.addFailure = FakeKeychain::unavailable();
        const auto written = Vault(keychain).write(sample());
        ASSERT_FALSE(written.has_value()) << c.name;
        EXPECT_EQ(written.error().message, QStringLiteral("Не удалось сохранить профиль в связку ключей."))
            << c.name;
        EXPECT_EQ(keychain.items.value(item), c.stored ? QByteArray("old") : QByteArray()) << c.name;
        EXPECT_EQ(keychain.items.contains(item), c.stored) << c.name;
    }
}

TEST_F(VaultTest, EraseSucceedsWithOrWithoutItemAndWriteCreatesItAgain)
{
    ASSERT_TRUE(vault.erase().has_value()) << "no item yet";

    keychain.items[item] = "{";
    ASSERT_TRUE(vault.erase().has_value());
    EXPECT_TRUE(keychain.items.isEmpty());

    keychain.calls.clear();
    ASSERT_TRUE(vault.write(sample()).has_value());
    EXPECT_EQ(keychain.calls, (QStringList { "update", "add" }));
    EXPECT_EQ(keychain.items.keys(), QList { item }) << "the same service and account as before";
}

TEST_F(VaultTest, EraseFailureCarriesTheKeychainStatus)
{
    keychain.items[item] = "{";
    keychain.removeFailure = Keychain::Status { -25293, QStringLiteral("denied") };
    const auto erased = vault.erase();
    ASSERT_FALSE(erased.has_value());
    EXPECT_EQ(erased.error().code, -25293);
    EXPECT_EQ(erased.error().description, QStringLiteral("denied"));
    EXPECT_EQ(keychain.items[item], QByteArray("{"));
}

} // namespace
