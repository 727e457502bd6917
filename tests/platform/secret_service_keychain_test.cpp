#include "platform/linux/secret_service_keychain.h"
#include "support/private_keyring.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

#undef signals
#include <libsecret/secret.h>

namespace {

// The attribute search below spells both values out again as C strings, so they must change
// together.
const QString service = QStringLiteral("org.pelno.test");
const QString account = QStringLiteral("attributes");

class SecretServiceKeychainTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here bypasses the test body but not TearDown, which then finds `keyring` still
        // null.
        if (const QString missing = PrivateKeyring::missingPrograms(); !missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        QString failure;
        keyring = PrivateKeyring::shared(&failure);
        ASSERT_NE(keyring, nullptr) << failure.toStdString();
        // The result is ignored because the item is normally absent; only a leftover from an
        // earlier case makes this remove anything.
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
    // The table was created without destroy functions, so it merely borrows these literals and
    // unref frees none of them. The casts only satisfy GLib's non-const pointers.
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>("org.pelno.test"));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>("attributes"));
    GError *error = nullptr;
    // Without SECRET_SEARCH_ALL the search returns at most one item, and the count below could not
    // reveal a duplicate.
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
    // Braced initializers run left to right, so remove comes last. Had any of these calls got
    // through, the final read would find "lost" or no item instead of "kept".
    const Keychain::Status statuses[] = { reading.status, keychain.update(service, account, "lost"),
        keychain.add(service, account, "lost"), keychain.remove(service, account) };
    for (const auto &status : statuses) {
        EXPECT_NE(status.code, Keychain::success);
        // Reporting itemNotFound here would tell a caller that the secret is gone when it merely
        // cannot be reached.
        EXPECT_NE(status.code, Keychain::itemNotFound);
        EXPECT_FALSE(status.description.isEmpty());
    }

    QString failure;
    ASSERT_TRUE(keyring->start(&failure)) << failure.toStdString();
    const auto again = keychain.read(service, account);
    ASSERT_TRUE(again.status.ok()) << again.status.description.toStdString();
    EXPECT_EQ(again.data, QByteArray("kept"));
}

// A Secret Service that takes the name and never answers: its calls wait in a
// main context nobody runs.
class SilentSecretService {
public:
    SilentSecretService()
        : context_(g_main_context_new())
    {
        // GDBus delivers calls on a registered object to the context that was thread-default at
        // registration. The push must therefore come before the registration, and the pop must
        // follow on the same thread.
        g_main_context_push_thread_default(context_);
        GError *error = nullptr;
        // This is a connection of its own, not GLib's shared one, so the destructor can close it
        // without cutting off other users. On failure `bus_` stays null and the test notices
        // through answers().
        bus_ = g_dbus_connection_new_for_address_sync(qgetenv("DBUS_SESSION_BUS_ADDRESS").constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus_) {
            GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(
                "<node><interface name='org.freedesktop.Secret.Service'>"
                "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
                "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
                "</interface></node>",
                nullptr);
            static const GDBusInterfaceVTable vtable {};
            object_ = g_dbus_connection_register_object(
                bus_, "/org/freedesktop/secrets", node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            // The name is requested after the object is registered, so a client that sees the
            // owner also finds the object. The synchronous call completes although `context_` is
            // never run, since it does not wait on that context.
            GVariant *reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (reply) g_variant_unref(reply);
        }
        if (error) g_error_free(error);
        g_main_context_pop_thread_default(context_);
    }
    ~SilentSecretService()
    {
        // Closing the connection makes the bus release the name, which the keyring needs in order
        // to start again.
        if (bus_) {
            g_dbus_connection_unregister_object(bus_, object_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_unref(context_);
    }

private:
    GMainContext *context_;
    GDBusConnection *bus_ = nullptr;
    guint object_ = 0;
};

TEST_F(SecretServiceKeychainTest, AnInterruptEndsACallTheServiceNeverAnswers)
{
    keyring->stop();
    // Optional, so the test can destroy the service and wait for the name to be freed before
    // TearDown runs.
    std::optional<SilentSecretService> silent;
    silent.emplace();
    ASSERT_TRUE(SecretServiceKeychain::answers()) << "the silent service did not take the name";
    secret_service_disconnect(); // libsecret would still talk to the keyring that went

    // Only the flag is shared while the thread runs; `reading` is looked at after the join, so it
    // needs no lock.
    std::atomic<bool> done = false;
    Keychain::Reading reading;
    std::thread call([&] {
        reading = keychain.read(service, account);
        done = true;
    });
    // The call may not have begun yet: interrupt until it ends. Unanswered,
    // it would end only at the bus's own time-out, and say so.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        keychain.interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    call.join();
    // The code alone would not prove the interrupt worked; the text tells it apart from a bus
    // time-out.
    EXPECT_EQ(reading.status.code, Keychain::notAvailable);
    EXPECT_EQ(reading.status.description, SecretServiceKeychain::interruptedText);

    silent.reset();
    // TearDown starts the keyring again once the name is free.
    const auto freed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The bus may notice the closed connection a little later, so the name is polled for at most
    // 10 seconds.
    while (SecretServiceKeychain::answers() && std::chrono::steady_clock::now() < freed)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Without libsecret, or with a library in its place that lacks its functions,
// every call fails as it does while no Secret Service answers, and says why.
TEST(SecretServiceKeychainLibrary, EveryCallFailsWithTheReasonWhenLibsecretCannotBeLoaded)
{
    struct Case {
        const char *file;
        const char *reason; // part of the description
    };
    // The first file cannot be found, so the reason must name the file. The second loads but has
    // no libsecret functions, so the reason must name the lookup function.
    const Case cases[] = {
        { "libpelno-absent.so.0", "libpelno-absent.so.0" },
        { "libz.so.1", "secret_password_lookup_binary_sync" },
    };
    // Declared outside the loop so the folder outlives each keychain whose lock path lies in it.
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto &c : cases) {
        SecretServiceKeychain keychain(folder.filePath(QStringLiteral("store.lock")), c.file);
        keychain.interrupt(); // nothing to cancel yet
        const auto reading = keychain.read(service, account);
        EXPECT_TRUE(reading.data.isEmpty()) << c.file;
        const Keychain::Status statuses[] = { reading.status, keychain.update(service, account, "data"),
            keychain.add(service, account, "data"), keychain.remove(service, account) };
        for (const auto &status : statuses) {
            EXPECT_EQ(status.code, Keychain::notAvailable) << c.file;
            EXPECT_TRUE(status.description.contains(QLatin1String(c.reason)))
                << c.file << ": " << status.description.toStdString();
        }
        // Interrupting must also be harmless after calls that failed without ever reaching
        // libsecret.
        keychain.interrupt();
    }
}

} // namespace
