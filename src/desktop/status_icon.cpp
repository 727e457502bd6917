/*
 * Draws the brand mark in code and offers it to the desktop panel over D-Bus. A change of the
 * tunnel's state leads to an update of the item's tool tip and, if the opacity differs, of its
 * pixmaps. The constructor fills the item, exports it and the menu, claims a bus name and then
 * announces that name to the panel's watcher, in that order. The stored service name also tells
 * the destructor whether there is something to withdraw.
 */
#include "desktop/status_icon.h"

#include "app/brand.h"
#include "app/controller.h"
#include "desktop/dbus_menu.h"
#include "desktop/status_menu.h"
#include "desktop/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QPainter>
#include <QPainterPath>

QImage StatusIcon::image(qreal opacity, int size)
{
    // The points lie on a grid of 100 units. At 22 pixels the scale is 0.22 and the stroke 2.42
    // pixels wide.
    const qreal s = size / 100.0;
    const qreal width = 11 * s;
    QPainterPath line;
    for (std::size_t i = 0; i < markPoints.size(); ++i) {
        const QPointF point((markPoints[i].x()) * s, (markPoints[i].y() - 2) * s);
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    const QPointF last((markPoints.back().x()) * s, (markPoints.back().y() - 2) * s);

    // Drawn whole first, then laid down at the opacity, so the outline and
    // the stroke share one alpha.
    QImage mark(size, size, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    {
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        // Never thinner than one pixel: size 16 would give 0.73 and gets 1, size 48 gets about
        // 2.18.
        const qreal outline = std::max<qreal>(1.0, size / 22.0);
        // Black goes first and white over it. The black pen is wider by twice the outline, which
        // leaves one outline's width showing on either side of the stroke.
        for (const auto &[colour, extra] :
            { std::pair { QColor(Qt::black), 2 * outline }, std::pair { QColor(Qt::white), 0.0 } }) {
            painter.setPen(QPen(colour, width + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(line);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // The dot on the last point has the stroke's width as its radius, so it is twice as
            // wide as the line. Half of extra is one outline, giving the dot the same rim: at 22
            // pixels the radii are 3.42 and 2.42.
            painter.drawEllipse(last, width + extra / 2, width + extra / 2);
        }
    }
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, mark);
    return result;
}

QIcon StatusIcon::icon(qreal opacity)
{
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(QPixmap::fromImage(image(opacity, size)));
    return icon;
}

StatusIcon::StatusIcon(Controller &controller, StatusMenu &menu, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , bus(bus)
    , item(new StatusNotifierItem(
          QCoreApplication::applicationName(), appDisplayName(), QLatin1String(menuPath), this))
{
    QObject::connect(item, &StatusNotifierItem::activated, this, &StatusIcon::activated);
    QObject::connect(&controller.vpn(), &VPN::stateChanged, this, &StatusIcon::update);
    // Before the item is exported, so a panel that reads it at once finds a picture and a tool
    // tip.
    update();
    if (!this->bus.isConnected()) return;
    // The name the protocol asks for: the process and the item's number in it.
    static int made = 0;
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++made);
    constexpr auto exported = QDBusConnection::ExportScriptableContents;
    // The objects come before the name, so whoever sees the name appear can already reach them.
    // The first failure skips the rest.
    if (!this->bus.registerObject(QLatin1String(itemPath), item, exported)
        || !this->bus.registerObject(QLatin1String(menuPath), menu.dbusMenu(), exported)
        || !this->bus.registerService(name)) {
        qWarning("The tray icon could not be put on the session bus: %s",
            qPrintable(this->bus.lastError().message()));
        return;
    }
    // Set only after all three registrations succeeded.
    service_ = name;
    watcher = new QDBusServiceWatcher(
        QLatin1String(watcherService), this->bus, QDBusServiceWatcher::WatchForRegistration, this);
    QObject::connect(
        watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusIcon::registerWithWatcher);
    // The service watcher reports only registrations from now on; a panel that is already running
    // has to be looked for here.
    if (this->bus.interface()->isServiceRegistered(QLatin1String(watcherService))) registerWithWatcher();
}

StatusIcon::~StatusIcon()
{
    if (service_.isEmpty()) return;
    bus.unregisterService(service_);
    bus.unregisterObject(QLatin1String(menuPath));
    bus.unregisterObject(QLatin1String(itemPath));
}

qreal StatusIcon::opacity() const
{
    const VPN &vpn = controller.vpn();
    // Online is asked first, since the active opacity is meant for what is left: active but not
    // online.
    if (vpn.isOnline()) return onlineOpacity;
    if (vpn.isActive()) return activeOpacity;
    return idleOpacity;
}

QString StatusIcon::toolTip() const
{
    return appDisplayName() + QStringLiteral(": ") + controller.vpn().statusText();
}

void StatusIcon::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(watcherService),
        QStringLiteral("/StatusNotifierWatcher"), QLatin1String(watcherService),
        QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    // Asynchronous, so a slow panel does not hold up the program.
    auto *answer = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        if (reply->isError())
            qWarning("The panel did not take the tray icon: %s", qPrintable(reply->error().message()));
    });
}

void StatusIcon::update()
{
    // Set before the early return below, as the status text can change while the opacity stays the
    // same.
    item->setToolTip(toolTip());
    const qreal now = opacity();
    // The remembered opacity starts at -1, which no state yields, so the first update draws. Exact
    // comparison is enough because the values come from three constants.
    if (now == shownOpacity) return;
    shownOpacity = now;
    StatusNotifierItem::Pixmaps pixmaps;
    for (int size : sizes)
        pixmaps << StatusNotifierItem::pixmap(image(now, size));
    item->setIcon(pixmaps);
}
