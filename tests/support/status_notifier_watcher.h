#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

// A desktop panel's StatusNotifierWatcher, as far as a tray icon needs one:
// it takes registrations and says a host is there. Tests read the items'
// menus themselves, the way a panel does.
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit StatusNotifierWatcher(QDBusConnection bus, QObject *parent = nullptr);
    // Takes the watcher's name on the bus; false when someone has it.
    bool start();

    QStringList items() const { return registered; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // The bus name of the item's owner and the item's object path.
    struct Item {
        QString service;
        QString path;
    };
    QList<Item> registeredItems() const { return owners; }

public slots:
    void RegisterStatusNotifierItem(const QString &service);
    void RegisterStatusNotifierHost(const QString &service);

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection bus;
    QStringList registered;
    QList<Item> owners;
};
