#include "platform/linux/secret_service_keychain.h"
#include "support/private_keyring.h"

#include <gtest/gtest.h>
#include <memory>

#undef signals
#include <libsecret/secret.h>

namespace {

const QString service = QStringLiteral("org.pelno.test");
const QString account = QStringLiteral("attributes");

class SecretServiceKeychainTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = PrivateKeyring::missingPrograms(); !missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        QString failure;
        keyring = PrivateKeyring::shared(&failure);
        ASSERT_NE(keyring, nullptr) << failure.toStdString();
        keychain.remove(service, account);
    }
    void TearDown() override
    {
        // Leave a running keyring for the cases that follow in this process.
        QString failure;
        if (keyring && !SecretServiceKeychain::answers()) {
            EXPECT_TRUE(keyring->start(&failure)) << failure.toStdString();
        }
    }

    PrivateKeyring *keyring = nullptr;
    SecretServiceKeychain keychain;
};

TEST_F(SecretServiceKeychainTest, ItemIsLabelledAndCarriesServiceAndAccount)
{
    ASSERT_TRUE(keychain.add(service, account, "data").ok());

    // Seen the way other Secret Service clients see it: by attributes alone.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>("org.pelno.test"));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>("attributes"));
    GError *error = nullptr;
    GList *items
        = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(g_list_length(items), 1u);
    gchar *label = secret_item_get_label(SECRET_ITEM(items->data));
    EXPECT_STREQ(label, "Pelno");
    g_free(label);
    g_list_free_full(items, g_object_unref);
}

TEST_F(SecretServiceKeychainTest, FailsWithDescriptionWhileNoServiceAnswersAndRecovers)
{
    ASSERT_TRUE(keychain.add(service, account, "kept").ok());
    keyring->stop();
    ASSERT_FALSE(SecretServiceKeychain::answers());

    const auto reading = keychain.read(service, account);
    const Keychain::Status statuses[] = { reading.status, keychain.update(service, account, "lost"),
        keychain.add(service, account, "lost"), keychain.remove(service, account) };
    for (const auto &status : statuses) {
        EXPECT_NE(status.code, Keychain::success);
        EXPECT_NE(status.code, Keychain::itemNotFound);
        EXPECT_FALSE(status.description.isEmpty());
    }

    QString failure;
    ASSERT_TRUE(keyring->start(&failure)) << failure.toStdString();
    const auto again = keychain.read(service, account);
    ASSERT_TRUE(again.status.ok()) << again.status.description.toStdString();
    EXPECT_EQ(again.data, QByteArray("kept"));
}

} // namespace
