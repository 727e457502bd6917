#include "platform/linux/secret_service_keychain.h"
#include "platform/linux/secret_service_watch.h"
#include "support/private_keyring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/prctl.h>

#undef signals
#include <libsecret/secret.h>

using namespace std::chrono_literals;

namespace {

const QString service = QStringLiteral("org.pelno.test");
const QString account = QStringLiteral("watched");

// The SearchItems calls anyone makes on a bus, as dbus-monitor sees them.
class SearchCounter {
public:
    bool start(const QString &address, QString *failure)
    {
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] { read(); });
        process_.start(QStringLiteral("dbus-monitor"),
            { QStringLiteral("--address"), address,
                QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Service',"
                               "member='SearchItems'") });
        // It has become a monitor when it loses its name.
        if (!process_.waitForStarted(5000) || !QTest::qWaitFor([this] { return monitoring_; }, 10000)) {
            *failure = QStringLiteral("dbus-monitor did not start: ") + process_.errorString();
            return false;
        }
        return true;
    }
    ~SearchCounter()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int count() const { return count_; }

private:
    void read()
    {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            if (line.startsWith("method call") && line.contains("member=SearchItems")) ++count_;
            if (line.contains("member=NameLost")) monitoring_ = true;
        }
    }

    QProcess process_;
    int count_ = 0;
    bool monitoring_ = false;
};

const QString root = QStringLiteral("/org/freedesktop/secrets");
const QString collection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString item = QStringLiteral("/org/freedesktop/secrets/collection/login/1");

// A Secret Service that sends no signals unless told to: it finds one item
// for any attributes and tells its modification time, which `touch` moves on
// as another program's write would.
class SignallessService final : public QDBusVirtualObject {
public:
    bool start(const QString &address, QString *failure)
    {
        bus_ = QDBusConnection::connectToBus(address, name_);
        if (!bus_.isConnected() || !bus_.registerVirtualObject(root, this, QDBusConnection::SubPath)
            || !bus_.registerService(QStringLiteral("org.freedesktop.secrets"))) {
            *failure = QStringLiteral("the stand-in did not take its name: ") + bus_.lastError().message();
            return false;
        }
        return true;
    }
    ~SignallessService() override
    {
        bus_.unregisterObject(root, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(name_);
    }

    int searches() const { return searches_; }
    void touch() { ++modified_; }
    void signalChange()
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            collection, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("ItemChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(item));
        bus_.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.path() == root && message.member() == QLatin1String("SearchItems")) {
            ++searches_;
            const QList<QDBusObjectPath> unlocked { QDBusObjectPath(item) }, locked;
            return connection.send(
                message.createReply({ QVariant::fromValue(unlocked), QVariant::fromValue(locked) }));
        }
        if (message.path() == item && message.member() == QLatin1String("Get")
            && message.arguments().value(1).toString() == QLatin1String("Modified"))
            return connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(quint64(modified_))))));
        return false;
    }

private:
    const QString name_ = QStringLiteral("pelno-test-signalless");
    QDBusConnection bus_ { QString() };
    std::atomic<int> searches_ = 0;
    std::atomic<quint64> modified_ = 1;
};

// Changes the item as another program would: through libsecret, not through
// this process's keychain.
bool storeAsAnotherProgram(const QByteArray &data)
{
    static const SecretSchema schema = { "org.pelno.Pelno.Secret", SECRET_SCHEMA_NONE,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, {} } } };
    SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    GError *error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const bool stored = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "Other", value,
        nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
    secret_value_unref(value);
    if (error) g_error_free(error);
    return stored;
}

class SecretServiceWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString missing = PrivateKeyring::missingPrograms();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
            missing += QStringLiteral(" dbus-monitor");
        if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString();
        QString failure;
        keyring = PrivateKeyring::shared(&failure);
        ASSERT_NE(keyring, nullptr) << failure.toStdString();
        keychain.remove(service, account);
    }

    // A stand-in that sends no signals, on a bus of its own.
    void startSignalless()
    {
        QString failure;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(bus.start(folder.path(), &failure)) << failure.toStdString();
        ASSERT_TRUE(signalless.start(bus.address(), &failure)) << failure.toStdString();
    }
    std::unique_ptr<SecretServiceWatch> watchSignalless(int *changes)
    {
        auto watch = std::make_unique<SecretServiceWatch>(
            bus.address(), service, account, [changes] { ++*changes; },
            SecretServiceWatch::Timing { .signalWait = 300ms, .pollInterval = 100ms });
        EXPECT_TRUE(watch->connected());
        return watch;
    }

    PrivateKeyring *keyring = nullptr;
    SecretServiceKeychain keychain;
    QTemporaryDir folder;
    PrivateBus bus;
    SignallessService signalless;
};

// GNOME Keyring signals every change: the watch hears them and asks nothing,
// after our own write as well as in between.
TEST_F(SecretServiceWatchTest, ASignallingServiceIsHeardAndNeverPolled)
{
    QString failure;
    SearchCounter searches;
    ASSERT_TRUE(searches.start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), &failure))
        << failure.toStdString();
    int changes = 0;
    const auto watch = keychain.watch(service, account, [&] { ++changes; });
    ASSERT_TRUE(watch);

    // The keychain's own lookup is a search the monitor must see.
    ASSERT_TRUE(keychain.add(service, account, "ours").ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches.count() > 0; }, 10000)) << "the monitor sees nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000)) << "our own write was not heard";

    const int before = changes;
    ASSERT_TRUE(storeAsAnotherProgram("theirs"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > before; }, 10000))
        << "another program's write was not heard";

    // Longer than the watch waits for the signal of our write, and a poll.
    const int asked = searches.count();
    QTest::qWait(3500);
    EXPECT_EQ(searches.count(), asked) << "the watch polls a service that signals";
}

// A service that sends no signals: nothing is asked until a change of ours
// goes unsignalled; then the watch polls and sees another program's change,
// until a signal comes after all.
TEST_F(SecretServiceWatchTest, ASignallessServiceIsPolledOnceOurChangeGoesUnsignalled)
{
    ASSERT_NO_FATAL_FAILURE(startSignalless());
    int changes = 0;
    const auto watch = watchSignalless(&changes);

    QTest::qWait(1000);
    EXPECT_EQ(signalless.searches(), 0) << "polled before any change of ours";
    EXPECT_EQ(changes, 0);

    // Our write goes to the keyring on the session bus; the stand-in's watch
    // hears no signal of it.
    ASSERT_TRUE(keychain.add(service, account, "ours").ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return signalless.searches() >= 4; }, 10000)) << "polling never began";
    EXPECT_EQ(changes, 1)
        << "the unsignalled change is announced once, and polls of an unchanged item are not";

    signalless.touch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 10000))
        << "another program's change was missed";

    signalless.signalChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 3; }, 10000)) << "the signal was not heard";
    QTest::qWait(500); // a poll under way may still arrive
    const int asked = signalless.searches();
    QTest::qWait(1000);
    EXPECT_EQ(signalless.searches(), asked) << "polling went on after a signal";
}

// Every change this process makes through the keychain is one the service
// must signal; a call that changes nothing, or another item, is not.
TEST_F(SecretServiceWatchTest, EachChangeOfTheItemThroughTheKeychainIsExpectedToBeSignalled)
{
    ASSERT_NO_FATAL_FAILURE(startSignalless());
    struct Case {
        const char *name;
        bool present; // whether the item exists before
        std::function<Keychain::Status(Keychain &)> change;
        int result = Keychain::success;
        bool polls = true;
    };
    const Case cases[] = {
        { "add", false, [](Keychain &k) { return k.add(service, account, "a"); } },
        { "update", true, [](Keychain &k) { return k.update(service, account, "b"); } },
        { "remove", true, [](Keychain &k) { return k.remove(service, account); } },
        { "remove of nothing", false, [](Keychain &k) { return k.remove(service, account); },
            Keychain::itemNotFound, false },
        { "update of nothing", false, [](Keychain &k) { return k.update(service, account, "b"); },
            Keychain::itemNotFound, false },
        { "another item", false, [](Keychain &k) { return k.add(service, QStringLiteral("other"), "c"); },
            Keychain::success, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keychain.remove(service, account);
        keychain.remove(service, QStringLiteral("other"));
        if (c.present) {
            ASSERT_TRUE(keychain.add(service, account, "before").ok());
        }
        int changes = 0;
        const auto watch = watchSignalless(&changes);
        const int before = signalless.searches();
        EXPECT_EQ(c.change(keychain).code, c.result);
        if (c.polls) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return signalless.searches() > before && changes > 0; }, 10000))
                << "polling never began";
        } else {
            QTest::qWait(1000);
            EXPECT_EQ(signalless.searches(), before);
            EXPECT_EQ(changes, 0);
        }
    }
    keychain.remove(service, QStringLiteral("other"));
}

} // namespace
