#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <memory>

class Controller;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

// The tray icon: the brand mark at an opacity that tells the tunnel's state,
// with the status as its tool tip. Desktop panels show it through the
// StatusNotifierItem protocol, and Qt decides once, when the icon is created,
// whether a panel listens; so the icon is made when the panel's watcher
// first appears on the session bus.
class StatusIcon : public QObject {
    Q_OBJECT
public:
    static constexpr qreal onlineOpacity = 1.0;
    static constexpr qreal activeOpacity = 0.7;
    static constexpr qreal idleOpacity = 0.45;
    static constexpr auto watcherService = "org.kde.StatusNotifierWatcher";

    // The mark, square, `size` pixels wide: a dark outline around a light
    // stroke, so it reads on light and dark panels, at `opacity`.
    static QImage image(qreal opacity, int size);
    static QIcon icon(qreal opacity);

    StatusIcon(Controller &controller, QMenu *menu, QObject *parent = nullptr);
    ~StatusIcon() override;

    qreal opacity() const;
    QString toolTip() const;
    // Null until a panel's watcher is there.
    QSystemTrayIcon *trayIcon() const { return tray.get(); }

signals:
    void activated(); // the icon itself was clicked

private:
    void create();
    void update();

    Controller &controller;
    QMenu *menu;
    std::unique_ptr<QSystemTrayIcon> tray;
    QDBusServiceWatcher *watcher = nullptr;
};
