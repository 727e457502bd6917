/*
 * Plays the tray watcher on a given bus: it exports itself, takes the well-known name, then stores
 * and announces each item that registers.
 */
#include "support/status_notifier_watcher.h"

#include <QDBusMessage>

StatusNotifierWatcher::StatusNotifierWatcher(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , bus(std::move(bus))
{
}

bool StatusNotifierWatcher::start()
{
    // The object goes first, so a client that sees the name appear can call it at once.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                | QDBusConnection::ExportAllSignals))
        return false;
    return bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service)
{
    // The argument is a bus name or an object path; the sender owns the item.
    const QString sender = message().service();
    const bool isPath = service.startsWith(u'/');
    // From sender ":1.7", "/Item" gives { ":1.7", "/Item" }; "org.x" gives { "org.x",
    // "/StatusNotifierItem" }.
    owners.append({ isPath ? sender : service, isPath ? service : QStringLiteral("/StatusNotifierItem") });
    registered.append(isPath ? sender + service : service);
    emit StatusNotifierItemRegistered(registered.last());
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString &)
{
    emit StatusNotifierHostRegistered();
}
