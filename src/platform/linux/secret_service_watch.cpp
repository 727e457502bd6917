#include "platform/linux/secret_service_watch.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");

// The watches of this process, told of its own changes from any thread.
struct Watches {
    std::mutex mutex;
    std::vector<SecretServiceWatch *> all;
};

Watches &watches()
{
    static Watches watches;
    return watches;
}

} // namespace

SecretServiceWatch::SecretServiceWatch(
    const QString &address, const QString &service, const QString &account, std::function<void()> changed)
    : SecretServiceWatch(address, service, account, std::move(changed), Timing())
{
}

SecretServiceWatch::SecretServiceWatch(const QString &address, const QString &service, const QString &account,
    std::function<void()> changed, Timing timing)
    : name_(QStringLiteral("pelno-watch-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , bus_(QDBusConnection::connectToBus(address, name_))
    , service_(service)
    , account_(account)
    , changed_(std::move(changed))
    , timing_(timing)
{
    if (!bus_.isConnected()) return;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // Any sender: the service may come and go on the bus while we watch. The
    // slot takes no arguments: QtDBus refuses a slot taking the item's path.
    for (const char *signal : { "ItemCreated", "ItemChanged", "ItemDeleted" })
        bus_.connect(QString(), QString(), collectionInterface, QLatin1String(signal), this, SLOT(notice()));
    unsignalled_.setSingleShot(true);
    QObject::connect(&unsignalled_, &QTimer::timeout, this, &SecretServiceWatch::startPolling);
    QObject::connect(&poller_, &QTimer::timeout, this, &SecretServiceWatch::poll);
    std::lock_guard guard(watches().mutex);
    watches().all.push_back(this);
}

SecretServiceWatch::~SecretServiceWatch()
{
    {
        // Once out of the list no notice is posted to us; those posted before
        // go with the object.
        std::lock_guard guard(watches().mutex);
        std::erase(watches().all, this);
    }
    QDBusConnection::disconnectFromBus(name_);
}

void SecretServiceWatch::changedHere(const QString &service, const QString &account)
{
    std::lock_guard guard(watches().mutex);
    for (SecretServiceWatch *watch : watches().all)
        if (watch->service_ == service && watch->account_ == account)
            QMetaObject::invokeMethod(
                watch, [watch] { watch->expectSignal(); }, Qt::QueuedConnection);
}

void SecretServiceWatch::expectSignal()
{
    if (poller_.isActive() || unsignalled_.isActive()) return;
    // The signal of this very change may have come ahead of the notice.
    if (heard_.isValid() && heard_.elapsed() < timing_.signalWait.count()) return;
    unsignalled_.start(timing_.signalWait);
}

void SecretServiceWatch::notice()
{
    // The service signals after all.
    heard_.start();
    unsignalled_.stop();
    poller_.stop();
    changed_();
}

void SecretServiceWatch::startPolling()
{
    // The first poll sets what later ones compare with; the change that went
    // unsignalled, and whatever came with it, is announced now.
    seen_.reset();
    poller_.start(timing_.pollInterval);
    poll();
    changed_();
}

void SecretServiceWatch::poll()
{
    if (polling_) return;
    polling_ = true;
    QDBusMessage search = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes { { QStringLiteral("service"), service_ },
        { QStringLiteral("account"), account_ } };
    search << QVariant::fromValue(attributes);
    auto *found = new QDBusPendingCallWatcher(bus_.asyncCall(search, 2000), this);
    QObject::connect(found, &QDBusPendingCallWatcher::finished, this, [this, found] {
        found->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *found;
        if (reply.isError()) {
            polling_ = false;
            return;
        }
        QList<QDBusObjectPath> items = reply.argumentAt<0>() + reply.argumentAt<1>();
        auto times = std::make_shared<QList<std::pair<QString, quint64>>>();
        auto left = std::make_shared<qsizetype>(items.size());
        const auto done = [this, times] {
            std::sort(times->begin(), times->end());
            const bool differs = seen_ && *seen_ != *times;
            seen_ = *times;
            polling_ = false;
            if (differs) changed_();
        };
        if (items.isEmpty()) return done();
        for (const QDBusObjectPath &item : items) {
            QDBusMessage get = QDBusMessage::createMethodCall(secrets, item.path(),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Modified");
            auto *asked = new QDBusPendingCallWatcher(bus_.asyncCall(get, 2000), this);
            QObject::connect(asked, &QDBusPendingCallWatcher::finished, this,
                [asked, times, left, done, path = item.path()] {
                    asked->deleteLater();
                    const QDBusPendingReply<QDBusVariant> modified = *asked;
                    times->append(
                        { path, modified.isError() ? 0 : modified.value().variant().toULongLong() });
                    if (--*left == 0) done();
                });
        }
    });
}
