#pragma once

#include "async/one_shot.h"
#include "platform/vpn_preferences.h"
#include "records/clock.h"

#include <QHash>
#include <QList>
#include <QTimeZone>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A clock the test moves by hand.
class SettableClock : public Clock {
public:
    QDateTime current = QDateTime(QDate(2026, 12, 20), QTime(12, 0), QTimeZone::utc());
    QDateTime now() const override { return current; }
};

// One tunnel, scripted: what start and stop do to its status, how it answers
// provider messages, and which of its calls fail. Status changes of a script
// happen one per turn of the event loop, each with its notice.
class FakeTunnelConnection : public TunnelConnection {
    Q_OBJECT
public:
    struct Reply {
        enum class Kind {
            now, // on the next turn of the event loop
            later, // from another thread after `delay`
            never, // kept in `pending` until the test answers
        };
        Kind kind = Kind::never;
        std::optional<QByteArray> data;
        std::chrono::milliseconds delay { 0 };
    };
    struct Sent {
        QByteArray message;
        ReplyHandler handler; // null when no reply was asked for
    };

    explicit FakeTunnelConnection(const Clock &clock);
    ~FakeTunnelConnection() override;

    // Script.
    QList<TunnelStatus> startSequence { TunnelStatus::Connecting, TunnelStatus::Connected };
    QList<TunnelStatus> stopSequence { TunnelStatus::Disconnecting, TunnelStatus::Disconnected };
    std::optional<SystemError> startFailure;
    std::optional<SystemError> disconnectError;
    std::optional<SystemError> sendFailure;
    bool providerSession = true;
    // The pause between the steps of a script.
    std::chrono::milliseconds stepDelay { 0 };
    // When set, lastDisconnectError() answers only once the test finishes it.
    std::shared_ptr<OneShot<>> disconnectErrorGate;
    // How long the tunnel claims to have been up when it reaches connected.
    std::chrono::seconds upFor { 0 };
    // Replies by request bytes; a request without an entry is kept pending.
    QHash<QByteArray, Reply> replies;

    // What happened.
    QList<QVariantMap> started;
    QList<TunnelStatus> statusAtStart;
    int stops = 0;
    QList<StopReason> stopReasons;
    QList<Sent> sent;
    int sentCount(const QByteArray &message) const;
    // Answers the oldest pending request for `message`, as late as the test likes.
    bool answerPending(const QByteArray &message, std::optional<QByteArray> data);

    // Changes the status at once (as the system would on its own) and posts the notice.
    void setStatus(TunnelStatus value);
    void setConnectedDate(std::optional<QDateTime> date) { since = date; }
    // The kill switch held (or not) while the tunnel is down, with the notice;
    // a stop lifts it, as the service does.
    void setKillSwitch(bool on);
    // The test that made it is ending: drop the scripts and the clock, since a
    // task left suspended may keep this object alive a little longer.
    void detach();

    TunnelStatus status() const override { return current; }
    std::optional<QDateTime> connectedDate() const override { return since; }
    bool holdsKillSwitch() const override { return holding; }
    QCoro::Task<> start(QVariantMap options) override;
    void stop(StopReason reason) override;
    QCoro::Task<std::optional<SystemError>> lastDisconnectError() override;
    bool isProviderSession() const override { return providerSession; }
    std::optional<SystemError> sendProviderMessage(const QByteArray &message, ReplyHandler handler) override;

private:
    void run(QList<TunnelStatus> sequence);
    void step(quint64 mine, QList<TunnelStatus> rest);

    const Clock *clock; // null once detached
    TunnelStatus current = TunnelStatus::Invalid;
    std::optional<QDateTime> since;
    bool holding = false;
    quint64 script = 0; // a new start or stop abandons the steps of the last one
    QList<Sent> pending;
    std::vector<std::thread> repliers;
};

// The fields of a saved entry, as the store keeps them.
struct FakeEntry {
    std::optional<TunnelProviderProtocol> protocolConfiguration;
    QString localizedDescription;
    bool enabled = false;
    QList<OnDemandRule> onDemandRules;
    bool onDemandEnabled = false;
    std::shared_ptr<FakeTunnelConnection> connection;
};

// The saved VPN entries of one user. Every call completes on a later turn of
// the event loop and may be scripted to fail.
class FakeVpnPreferences : public VpnPreferences {
public:
    explicit FakeVpnPreferences(const Clock &clock)
        : clock(clock)
    {
    }

    QList<FakeEntry> entries;
    std::optional<SystemError> loadAllFailure;
    std::optional<SystemError> saveFailure;
    std::optional<SystemError> loadFailure;
    int loadAllCalls = 0;
    int saveCalls = 0;
    int loadCalls = 0;
    // The tunnel the next created entry gets, so a test can script it first.
    std::shared_ptr<FakeTunnelConnection> prepared;

    // A stored entry for the application's provider with a disconnected tunnel.
    FakeEntry &addEntry(const QString &providerIdentifier, const QString &profile);

    QCoro::Task<QList<std::shared_ptr<TunnelManager>>> loadAll() override;
    std::shared_ptr<TunnelManager> create() override;
    QCoro::Task<> save(std::shared_ptr<TunnelManager> manager) override;
    QCoro::Task<> load(std::shared_ptr<TunnelManager> manager) override;

private:
    std::shared_ptr<FakeTunnelConnection> track(std::shared_ptr<FakeTunnelConnection> connection);

    const Clock &clock;
    std::vector<std::weak_ptr<FakeTunnelConnection>> made;

public:
    ~FakeVpnPreferences() override;
};
