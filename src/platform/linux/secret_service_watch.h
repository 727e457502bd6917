#pragma once

#include "platform/keychain.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>
#include <optional>

// Follows an item of the Secret Service on the session bus: the collections'
// ItemCreated, ItemChanged and ItemDeleted signals, and, for services that
// send none, the item's modification time asked for once a second.
class SecretServiceWatch final : public QObject, public Keychain::Watch {
    Q_OBJECT
public:
    SecretServiceWatch(const QString &address, const QString &service, const QString &account,
        std::function<void()> changed);
    ~SecretServiceWatch() override;
    bool connected() const { return bus_.isConnected(); }

private Q_SLOTS:
    void notice(const QDBusObjectPath &item);

private:
    void poll();

    QString name_;
    QDBusConnection bus_;
    QString service_;
    QString account_;
    std::function<void()> changed_;
    QTimer poller_;
    bool polling_ = false;
    // The item's paths and modification times at the last poll.
    std::optional<QList<std::pair<QString, quint64>>> seen_;
};
