#include "desktop/status_icon.h"

#include "app/brand.h"
#include "app/controller.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

QImage StatusIcon::image(qreal opacity, int size)
{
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
        const qreal outline = std::max<qreal>(1.0, size / 22.0);
        for (const auto &[colour, extra] :
            { std::pair { QColor(Qt::black), 2 * outline }, std::pair { QColor(Qt::white), 0.0 } }) {
            painter.setPen(QPen(colour, width + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(line);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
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
    for (int size : { 16, 22, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(image(opacity, size)));
    return icon;
}

StatusIcon::StatusIcon(Controller &controller, QMenu *menu, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , menu(menu)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        watcher = new QDBusServiceWatcher(
            QLatin1String(watcherService), bus, QDBusServiceWatcher::WatchForRegistration, this);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusIcon::create);
        if (bus.interface()->isServiceRegistered(QLatin1String(watcherService))) create();
    }
    QObject::connect(&controller.vpn(), &VPN::stateChanged, this, &StatusIcon::update);
}

StatusIcon::~StatusIcon() = default;

qreal StatusIcon::opacity() const
{
    const VPN &vpn = controller.vpn();
    if (vpn.isOnline()) return onlineOpacity;
    if (vpn.isActive()) return activeOpacity;
    return idleOpacity;
}

QString StatusIcon::toolTip() const
{
    return appDisplayName() + QStringLiteral(": ") + controller.vpn().statusText();
}

void StatusIcon::create()
{
    // Once made over the protocol, the icon registers again by itself with a
    // panel that restarts.
    if (tray) return;
    tray = std::make_unique<QSystemTrayIcon>();
    tray->setContextMenu(menu);
    QObject::connect(
        tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) emit activated();
        });
    update();
    tray->show();
}

void StatusIcon::update()
{
    if (!tray) return;
    tray->setIcon(icon(opacity()));
    tray->setToolTip(toolTip());
}
