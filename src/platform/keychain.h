#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// One secret item, identified by a service and an account, in the user's
// keychain. The statuses follow the platform keychain's: 0 is success, -25300
// "no such item"; every other code is a failure with a description.
class Keychain {
public:
    enum : int {
        success = 0,
        itemNotFound = -25300,
        duplicateItem = -25299,
        notAvailable = -25291,
        ioError = -36,
    };

    struct Status {
        int code = success;
        QString description;
        bool ok() const { return code == success; }
        bool operator==(const Status &) const = default;
    };

    struct Reading {
        Status status;
        QByteArray data; // only with status success
    };

    virtual ~Keychain() = default;

    virtual Reading read(const QString &service, const QString &account) = 0;
    // Replaces the data of an existing item; itemNotFound when there is none.
    virtual Status update(const QString &service, const QString &account, const QByteArray &data) = 0;
    // Creates the item; duplicateItem when it already exists.
    virtual Status add(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual Status remove(const QString &service, const QString &account) = 0;

    // What the choice of store depends on, read from the environment once:
    // tests pass their own rather than changing the process's environment
    // while GLib's threads read it.
    struct Environment {
        QByteArray setting; // PELNO_KEYCHAIN
        QByteArray busAddress; // DBUS_SESSION_BUS_ADDRESS
        QByteArray runtimeFolder; // XDG_RUNTIME_DIR, where a session bus may listen
        QString fileFolder; // the file store's folder
        static Environment current();
    };

    // The keychain this machine uses for the item: the one named by
    // PELNO_KEYCHAIN ("secret-service" or "file"), else the file store when it
    // already holds the item, else the Secret Service when one answers on the
    // session bus, else the file store.
    static std::unique_ptr<Keychain> forItem(const QString &service, const QString &account,
        const Environment &environment = Environment::current());
};
