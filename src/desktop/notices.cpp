/*
 * Watches the tunnel and the stored subscriptions and passes a title and body to the given show
 * function when one of them changes for the worse. The two paths remember differently: the tunnel
 * path keeps one flag and speaks on the step into stopped, while the subscription path keeps the
 * last notice under each subscription's id and speaks when it differs. Both read the current state
 * from the controller, so the signals that call them carry no data.
 */
#include "desktop/notices.h"

#include "app/brand.h"
#include "app/controller.h"
#include "core/failure_texts.h"
#include "text/interface_language.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

QString titleOf(const SubscriptionEntry &entry)
{
    if (entry.profile && !entry.profile->subscription.title.isEmpty())
        return entry.profile->subscription.title;
    if (!entry.origin.host().isEmpty()) return entry.origin.host();
    return localized("Подписка");
}

} // namespace

Notices::Show Notices::desktop(const QDBusConnection &bus)
{
    return [bus](const QString &title, const QString &body) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("Notify"));
        // The explicit integer types matter, as D-Bus matches a call by its signature. The zero
        // asks for a new notification instead of replacing one, and -1 leaves the display time to
        // the notification service.
        call << appDisplayName() << quint32(0) << QStringLiteral("pelno") << title << body << QStringList()
             << QVariantMap { { QStringLiteral("desktop-entry"), QStringLiteral("pelno") } } << qint32(-1);
        // Nobody listening is no failure of ours.
        QDBusConnection(bus).call(call, QDBus::NoBlock);
    };
}

Notices::Subscription Notices::subscriptionNotice(const SubscriptionEntry &entry, const QDateTime &now)
{
    if (!entry.profile && !entry.lapsed) return Subscription::fine; // not yet read from the service
    if (!entry.active(now)) return Subscription::lapsed;
    const auto expiry = entry.expiry();
    // Strictly under 172800 seconds: with 47 hours left (169200) the answer is lastDay, with
    // exactly 48 hours it is still fine. Without an expiry it is fine too.
    if (expiry && now.secsTo(*expiry) < 2 * 86400) return Subscription::lastDay;
    return Subscription::fine;
}

Notices::Notices(Controller &controller, Show show, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , show(std::move(show))
{
    // The verdict's text is set just after the answer is published.
    QObject::connect(
        &controller.vpn(), &VPN::answerChanged, this, &Notices::checkVerdict, Qt::QueuedConnection);
    QObject::connect(&controller.model(), &Model::savedChanged, this, &Notices::checkSubscriptions);
    QObject::connect(&controller.model(), &Model::readyChanged, this, &Notices::checkSubscriptions);
    checkSubscriptions();
}

void Notices::checkVerdict()
{
    const VPN &vpn = controller.vpn();
    const bool stopped = vpn.answer() == ConnectionState::stopped;
    if (stopped && !toldStop && !vpn.verdict().isEmpty()) show(appDisplayName(), vpn.verdict());
    // Set on every call, so leaving the stopped state arms the notice for the next stop.
    toldStop = stopped;
}

void Notices::checkSubscriptions()
{
    const Model &model = controller.model();
    // The constructor's call may come before the store is read; readyChanged then brings the check
    // back.
    if (!model.ready()) return;
    const QDateTime now = model.clock().now();
    for (const SubscriptionEntry &entry : model.saved().subscriptions) {
        const Subscription notice = subscriptionNotice(entry, now);
        const auto previous = told.constFind(entry.id);
        // An entry not yet in the table goes on even when fine: that is recorded but shows
        // nothing. A step from lastDay to lapsed differs from the record and is told.
        if (previous != told.cend() && *previous == notice) continue;
        // A renewed subscription may lapse again later and is told again.
        told.insert(entry.id, notice);
        if (notice == Subscription::lapsed)
            show(appDisplayName(),
                localized("Подписка «%@» больше не действует: %@", titleOf(entry),
                    stateText(entry, now, currentLanguage()).value_or(localized("Срок подписки истёк"))));
        else if (notice == Subscription::lastDay)
            show(appDisplayName(),
                localized("Подписка «%@» заканчивается: остался последний день.", titleOf(entry)));
    }
}
