#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QObject>

class Controller;
class QDBusServiceWatcher;
class StatusMenu;
class StatusNotifierItem;

// The tray icon: the brand mark at an opacity that tells the tunnel's state,
// with the status as its tool tip and the tray menu as its menu. Desktop
// panels show it through the StatusNotifierItem protocol: the item registers
// with the panel's watcher whenever one appears on the session bus (at start,
// later, and again after the panel restarts).
class StatusIcon : public QObject {
    Q_OBJECT
public:
    static constexpr qreal onlineOpacity = 1.0;
    static constexpr qreal activeOpacity = 0.7;
    static constexpr qreal idleOpacity = 0.45;
    static constexpr auto watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr auto itemPath = "/StatusNotifierItem";
    static constexpr auto menuPath = "/MenuBar";
    // The sizes the item offers its panel.
    static constexpr int sizes[] = { 16, 22, 24, 32, 48, 64 };

    // The mark, square, `size` pixels wide: a dark outline around a light
    // stroke, so it reads on light and dark panels, at `opacity`.
    static QImage image(qreal opacity, int size);
    static QIcon icon(qreal opacity);

    StatusIcon(Controller &controller, StatusMenu &menu,
        const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~StatusIcon() override;

    qreal opacity() const;
    QString toolTip() const;
    // The bus name the item is registered under; empty without a bus.
    QString service() const { return service_; }

signals:
    void activated(); // the icon itself was clicked

private:
    void registerWithWatcher();
    void update();

    Controller &controller;
    QDBusConnection bus;
    StatusNotifierItem *item = nullptr;
    QDBusServiceWatcher *watcher = nullptr;
    QString service_;
    qreal shownOpacity = -1;
};
