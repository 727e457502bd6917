#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <functional>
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
    // Asks the calls in progress on other threads to give up at once with a
    // failure (a program that goes while an unlock prompt is open); calls
    // made afterwards run as usual. Any thread.
    virtual void interrupt() { }

    // Every program of the user takes this lock to read an item, change it
    // and write it back, so changes made by different programs compose like
    // changes made by one. It is held while the object lives; taking it waits
    // for whoever holds it. A keychain no other program sees needs none.
    class Lock {
    public:
        virtual ~Lock() = default;
    };
    virtual std::expected<std::unique_ptr<Lock>, Status> lock() { return std::make_unique<Lock>(); }

    // Calls `changed` on the calling thread's event loop soon after any
    // program may have changed the item (writes of this process included),
    // while the object lives. Null when changes cannot be followed.
    class Watch {
    public:
        virtual ~Watch() = default;
    };
    virtual std::unique_ptr<Watch> watch(
        const QString &service, const QString &account, std::function<void()> changed)
    {
        (void)service;
        (void)account;
        (void)changed;
        return nullptr;
    }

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
