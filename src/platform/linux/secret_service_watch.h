#pragma once

#include "platform/keychain.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

// Follows an item of the Secret Service on the session bus through the
// collections' ItemCreated, ItemChanged and ItemDeleted signals. A service
// that sends none shows it when a change this process made goes unsignalled:
// from then on the item's modification time is asked for every poll interval,
// until a signal arrives after all. While idle nothing is asked.
class SecretServiceWatch final : public QObject, public Keychain::Watch {
    Q_OBJECT
public:
    struct Timing {
        // How long a change of ours may go unsignalled before we poll.
        std::chrono::milliseconds signalWait { 2000 };
        std::chrono::milliseconds pollInterval { 1000 };
    };

    SecretServiceWatch(const QString &address, const QString &service, const QString &account,
        std::function<void()> changed);
    SecretServiceWatch(const QString &address, const QString &service, const QString &account,
        std::function<void()> changed, Timing timing);
    ~SecretServiceWatch() override;
    bool connected() const { return bus_.isConnected(); }

    // This process has just changed or removed the item: its watches expect
    // the service to signal it. Any thread.
    static void changedHere(const QString &service, const QString &account);

private Q_SLOTS:
    void notice();

private:
    void expectSignal();
    void startPolling();
    void poll();

    QString name_;
    QDBusConnection bus_;
    QString service_;
    QString account_;
    std::function<void()> changed_;
    Timing timing_;
    // When the last signal came.
    QElapsedTimer heard_;
    // Runs from a change of ours until a signal comes.
    QTimer unsignalled_;
    QTimer poller_;
    bool polling_ = false;
    // The item's paths and modification times at the last poll.
    std::optional<QList<std::pair<QString, quint64>>> seen_;
};
