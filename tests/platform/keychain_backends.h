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

class KeychainBackendTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::file) {
            ASSERT_TRUE(folder.isValid());
            keychain = std::make_unique<FileKeychain>(folder.filePath(QStringLiteral("pelno")));
            return;
        }
        if (const QString missing = PrivateKeyring::missingPrograms(); !missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        QString failure;
        keyring = PrivateKeyring::shared(&failure);
        ASSERT_NE(keyring, nullptr) << failure.toStdString();
        keychain = std::make_unique<SecretServiceKeychain>();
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
