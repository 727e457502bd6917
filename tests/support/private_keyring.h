#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A session bus of its own in `folder` that activates nothing; it ends with
// the object, or with the test process.
class PrivateBus {
public:
    bool start(const QString &folder, QString *failure);
    const QString &address() const { return address_; }
    ~PrivateBus();

private:
    QString address_;
    std::unique_ptr<QProcess> process_;
};

// A GNOME Keyring of its own on a private session bus, so tests use a real
// Secret Service without touching the user's. The bus is started once per
// process and DBUS_SESSION_BUS_ADDRESS points at it from then on; the keyring
// can be stopped and started again on it and keeps its data in between.
class PrivateKeyring {
public:
    // Empty when the programs are installed, else what is missing.
    static QString missingPrograms();

    // The process's keyring, started on first use; null with `failure` set
    // when it could not be started.
    static PrivateKeyring *shared(QString *failure);

    bool start(QString *failure);
    void stop();

    ~PrivateKeyring();

private:
    PrivateKeyring() = default;
    bool startBus(QString *failure);

    QTemporaryDir home_;
    PrivateBus bus_;
    std::unique_ptr<QProcess> keyring_;
};
