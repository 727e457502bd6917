#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <csignal>
#include <sys/prctl.h>

// A session bus of the test's own (dbus-daemon), and connections to it by name.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        if (!daemon.waitForStarted(5000)) return;
        QByteArray out;
        while (!out.contains('\n') && daemon.waitForReadyRead(10000))
            out += daemon.readAllStandardOutput();
        address_ = QString::fromLatin1(out.trimmed());
    }
    ~PrivateBus()
    {
        for (const QString &name : std::as_const(names))
            QDBusConnection::disconnectFromBus(name);
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon did not start.
    QString address() const { return address_; }
    // A connection of its own under `name`, closed with the bus.
    QDBusConnection connect(const QString &name)
    {
        names << name;
        return QDBusConnection::connectToBus(address_, name);
    }
    // Closes one connection now, as a program that goes away does.
    void disconnect(const QString &name)
    {
        names.removeAll(name);
        QDBusConnection::disconnectFromBus(name);
    }

private:
    QProcess daemon;
    QString address_;
    QStringList names;
};
