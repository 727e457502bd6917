#pragma once

#include "platform/keychain.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/secret_service_keychain.h"
#include "support/private_keyring.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Runs the same cases against each implementation: the file store in a
// temporary folder and the Secret Service of a private GNOME Keyring.
enum class Backend { file, secretService };

inline std::string backendName(const testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::file ? "File" : "SecretService";
}

// A keychain of one kind: the file store below `folder`, or the Secret Service
// of the process's private keyring. `skip` says why the kind is not available
// here; `failure` why it could not be made although it should have been.
struct BackendKeychain {
    std::unique_ptr<Keychain> keychain;
    PrivateKeyring *keyring = nullptr;
    QString skip;
    QString failure;
};

inline BackendKeychain makeBackendKeychain(Backend backend, const QTemporaryDir &folder)
{
    BackendKeychain made;
    if (backend == Backend::file) {
        if (!folder.isValid())
            made.failure = QStringLiteral("no temporary folder");
        else
            made.keychain = std::make_unique<FileKeychain>(folder.filePath(QStringLiteral("pelno")));
        return made;
    }
    if (const QString missing = PrivateKeyring::missingPrograms(); !missing.isEmpty()) {
        made.skip = QStringLiteral("not installed: ") + missing;
        return made;
    }
    made.keyring = PrivateKeyring::shared(&made.failure);
    if (made.keyring) made.keychain = std::make_unique<SecretServiceKeychain>();
    return made;
}

// Makes the keychain of the test's kind, or skips or fails the test.
#define PELNO_MAKE_BACKEND_KEYCHAIN(backend, folder, keychainOut, keyringOut)                                \
    do {                                                                                                     \
        BackendKeychain made = makeBackendKeychain(backend, folder);                                         \
        if (!made.skip.isEmpty()) GTEST_SKIP() << made.skip.toStdString();                                   \
        ASSERT_TRUE(made.keychain) << made.failure.toStdString();                                            \
        keychainOut = std::move(made.keychain);                                                              \
        keyringOut = made.keyring;                                                                           \
    } while (false)

class KeychainBackendTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        PELNO_MAKE_BACKEND_KEYCHAIN(GetParam(), folder, keychain, keyring);
        if (!keyring) return;
        // The keyring lives as long as the process; start each case clean.
        for (const auto &[service, account] : usedItems)
            keychain->remove(service, account);
    }

    // Items the cases touch, removed before each case.
    static inline const std::pair<QString, QString> usedItems[] = {
        { QStringLiteral("org.pelno.test"), QStringLiteral("profiles-v1") },
        { QStringLiteral("org.pelno.test"), QStringLiteral("other") },
        { QStringLiteral("org.pelno.other"), QStringLiteral("profiles-v1") },
        { QStringLiteral("../x/y"), QStringLiteral("..") },
        { QStringLiteral("сервис"), QStringLiteral("a/b") },
    };

    QTemporaryDir folder;
    PrivateKeyring *keyring = nullptr;
    std::unique_ptr<Keychain> keychain;
};
