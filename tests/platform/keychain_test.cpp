/*
 * Holds the contract that every keychain backend must meet, then checks which backend is chosen
 * for an item. The first three tests run once per backend through the fixture, which creates the
 * store and, for the shared keyring, removes the items of usedItems beforehand. The choice test
 * builds its own environments and file store, and compares the type of the returned object. An
 * item used by a new contract test belongs in usedItems too, or it may outlive its test in the
 * keyring.
 */
#include "support/keychain_backends.h"

#include <QDir>
#include <QFile>
#include <span>

namespace {

// This pair is also the first entry of usedItems, which is why the fixture clears it before each
// case.
const QString service = QStringLiteral("org.pelno.test");
const QString account = QStringLiteral("profiles-v1");

// Bytes a text-only store would mangle: a NUL, invalid UTF-8, a line break.
const QByteArray binary("{\"a\":1}\0\xff\xfe\n", 11);

TEST_P(KeychainBackendTest, MissingItemIsNotFoundForEveryOperation)
{
    const auto reading = keychain->read(service, account);
    EXPECT_EQ(reading.status.code, Keychain::itemNotFound);
    EXPECT_TRUE(reading.data.isEmpty());
    EXPECT_EQ(keychain->update(service, account, "x").code, Keychain::itemNotFound);
    EXPECT_EQ(keychain->remove(service, account).code, Keychain::itemNotFound);
    // A refused update creates nothing.
    EXPECT_EQ(keychain->read(service, account).status.code, Keychain::itemNotFound);
}

TEST_P(KeychainBackendTest, AddUpdateReadRemoveRoundTrip)
{
    // Comparing with a default Status checks the whole result of a success, not just its code.
    ASSERT_EQ(keychain->add(service, account, binary), Keychain::Status {});
    auto reading = keychain->read(service, account);
    ASSERT_TRUE(reading.status.ok()) << reading.status.description.toStdString();
    // The data has 11 bytes, 7 of them before the NUL, so a store that stopped at the NUL would
    // return only 7.
    EXPECT_EQ(reading.data, binary);

    EXPECT_EQ(keychain->add(service, account, "second").code, Keychain::duplicateItem);
    EXPECT_EQ(keychain->read(service, account).data, binary) << "a refused add must not replace the data";

    ASSERT_EQ(keychain->update(service, account, "replaced"), Keychain::Status {});
    EXPECT_EQ(keychain->read(service, account).data, QByteArray("replaced"));
    // Empty data is still an item: reading it must succeed instead of reporting itemNotFound.
    ASSERT_EQ(keychain->update(service, account, QByteArray()), Keychain::Status {});
    reading = keychain->read(service, account);
    EXPECT_TRUE(reading.status.ok());
    EXPECT_EQ(reading.data, QByteArray());

    EXPECT_EQ(keychain->remove(service, account), Keychain::Status {});
    EXPECT_EQ(keychain->read(service, account).status.code, Keychain::itemNotFound);
    // The item can be created again after it was removed.
    EXPECT_EQ(keychain->add(service, account, "again"), Keychain::Status {});
    EXPECT_EQ(keychain->read(service, account).data, QByteArray("again"));
}

TEST_P(KeychainBackendTest, ServiceAndAccountTogetherIdentifyTheItem)
{
    // All items are added before the first is read, so two pairs mapped to one place would show up
    // as a refused add or as wrong data. The pairs share a service or an account, or contain
    // slashes, dots and non-ASCII letters, which a store must not treat as paths.
    for (const auto &[s, a] : usedItems)
        ASSERT_TRUE(keychain->add(s, a, (s + u'|' + a).toUtf8()).ok());
    for (const auto &[s, a] : usedItems)
        EXPECT_EQ(keychain->read(s, a).data, (s + u'|' + a).toUtf8());

    ASSERT_TRUE(keychain->remove(usedItems[0].first, usedItems[0].second).ok());
    EXPECT_EQ(keychain->read(usedItems[0].first, usedItems[0].second).status.code, Keychain::itemNotFound);
    // Skips the removed first pair; the other four must be untouched.
    for (const auto &[s, a] : std::span(usedItems).subspan(1))
        EXPECT_EQ(keychain->read(s, a).data, (s + u'|' + a).toUtf8()) << s.toStdString();
}

// The name function gives readable test names, such as
// Keychain/KeychainBackendTest.AddUpdateReadRemoveRoundTrip/File.
INSTANTIATE_TEST_SUITE_P(
    Keychain, KeychainBackendTest, testing::Values(Backend::file, Backend::secretService), backendName);

enum class Kind { file, secretService };

// Whatever is not a FileKeychain counts as the Secret Service, so a third backend would need its
// own branch here.
Kind kindOf(const Keychain &keychain)
{
    return dynamic_cast<const FileKeychain *>(&keychain) ? Kind::file : Kind::secretService;
}

TEST(KeychainChoice, FollowsSettingThenFileDataThenSessionBus)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());

    struct Case {
        const char *name;
        QByteArray setting;
        bool fileHoldsItem;
        bool busAnswers;
        Kind expected;
    };
    // The rows follow the order of precedence. A known setting wins even against the facts:
    // "secret-service" is obeyed though the file holds the item and no bus answers. Next comes
    // existing file data, then the bus, and the file store is the last resort. An unknown setting
    // is passed over, so "kwallet" without a bus ends at the file.
    const Case cases[] = {
        { "setting file", "file", false, true, Kind::file },
        { "setting secret-service", "secret-service", true, false, Kind::secretService },
        { "file data stays in use", {}, true, true, Kind::file },
        { "a service on the bus", {}, false, true, Kind::secretService },
        { "no session bus", {}, false, false, Kind::file },
        { "unknown setting", "kwallet", false, false, Kind::file },
    };

    QString failure;
    PrivateKeyring *keyring = nullptr;
    if (PrivateKeyring::missingPrograms().isEmpty()) keyring = PrivateKeyring::shared(&failure);
    // Read only after shared() has run, so the cases get the address in force once the keyring is
    // up.
    const QByteArray busAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString folder = data.filePath(QStringLiteral("pelno"));

    for (const Case &c : cases) {
        // Without a keyring three of the six rows still run, those that expect no answer from the
        // bus.
        if (c.busAnswers && !keyring) continue; // covered where a keyring can run
        // The data folder has no bus socket, so without an address nothing answers.
        const Keychain::Environment environment { c.setting, c.busAnswers ? busAddress : QByteArray(),
            data.path().toUtf8(), folder };
        FileKeychain file(folder);
        // The folder is shared by all rows, so an item kept by an earlier one must go first.
        // Otherwise the data of "file data stays in use" would make the next row choose the file
        // as well. A missing item is fine here, so the result is ignored.
        file.remove(service, account);
        if (c.fileHoldsItem) {
            ASSERT_TRUE(file.add(service, account, "kept").ok());
        }

        const auto chosen = Keychain::forItem(service, account, environment);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(kindOf(*chosen), c.expected) << c.name;
        // The type alone would not show a store opened on the user's real folder, so the folder is
        // compared too.
        if (const auto *chosenFile = dynamic_cast<const FileKeychain *>(chosen.get())) {
            EXPECT_EQ(chosenFile->folder(), folder) << c.name;
        }
    }
    // Skipping comes last so that the other rows have been checked by then; a failure among them
    // still fails the test. An empty failure text means the keyring was not tried, so the missing
    // programs are named instead.
    if (!keyring)
        GTEST_SKIP() << "cases with a Secret Service skipped: "
                     << (failure.isEmpty() ? PrivateKeyring::missingPrograms() : failure).toStdString();
}

} // namespace
