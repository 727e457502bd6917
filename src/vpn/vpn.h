#pragma once

#include "async/cancellation.h"
#include "platform/tunnel_manager.h"
#include "records/errors.h"
#include "records/saved.h"
#include "records/tunnel_secret.h"
#include "vpn/connection_rule.h"
#include "vpn/tunnel_extension.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

class Clock;
class ExtensionActivation;
class SystemInfo;
class VpnPreferences;
class Workspace;
template<typename T> class OneShot;

// The application's one saved VPN entry and its tunnel: writes the entry
// before each connection, starts and stops the tunnel, watches whether the
// server answers, and publishes the state for the interface. Main thread only.
class VPN : public QObject {
    Q_OBJECT
    // QML names the values with their enum: Tunnel.Status.Connected, VPN.Answer.Connected.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(TunnelState::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(bool restored READ restored NOTIFY restoredChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(QString log READ log NOTIFY logChanged)
    Q_PROPERTY(Answer answer READ answerValue NOTIFY answerChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY stateChanged)
    Q_PROPERTY(bool online READ isOnline NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    // The tunnel is down but its kill switch holds: a disconnect is what lifts it.
    Q_PROPERTY(bool killSwitchHeld READ killSwitchHeld NOTIFY stateChanged)
    // When the server last completed a handshake (UTC), or null while unknown
    // or not connected.
    Q_PROPERTY(QVariant lastHandshake READ lastHandshakeValue NOTIFY lastHandshakeChanged)
public:
    // The liveness answer as the interface binds it: the verdict, or None
    // while the tunnel is not connected (answerOf converts).
    enum class Answer { None, Connecting, Connected, Stopped, Unanswered };
    Q_ENUM(Answer)
    static Answer answerOf(std::optional<ConnectionState> verdict);

    struct Platform {
        VpnPreferences &preferences;
        ExtensionActivation &activation;
        const SystemInfo &system;
        Workspace &workspace;
        const Clock &clock;
        // The language its texts are in, also the one the tunnel service words its errors in.
        const InterfaceLanguage &language;
    };
    // Waits between checks; tests shorten them.
    struct Timing {
        std::chrono::milliseconds restorePass { 50 }; // a running tunnel's first verdict, 40 passes
        std::chrono::milliseconds stopPass { 100 }; // an old tunnel going down, 50 passes
        std::chrono::milliseconds statusTimeout { 3000 }; // the tunnel's status reply
        std::chrono::milliseconds livenessPause { 1000 }; // between status requests
        std::chrono::milliseconds watchPause { 10000 }; // the same, once the server has answered
    };
    static constexpr int restorePasses = 40;
    static constexpr int stopPasses = 50;
    static constexpr std::chrono::seconds silenceGrace = ConnectionRule::silenceGrace;
    static constexpr std::chrono::seconds handshakeLimit = ConnectionRule::handshakeLimit;

    explicit VPN(Platform platform, Timing timing, QObject *parent = nullptr);
    explicit VPN(Platform platform, QObject *parent = nullptr)
        : VPN(platform, Timing {}, parent)
    {
    }
    ~VPN() override;

    TunnelExtension &tunnelExtension() const { return *extension; }

    TunnelStatus status() const { return state; }
    bool preparing() const { return busy; }
    bool restored() const { return wasRestored; }
    QString problem() const { return problemText; }
    QString log() const { return logText; }
    std::optional<ConnectionState> answer() const { return verdictState; }
    Answer answerValue() const { return answerOf(verdictState); }
    // The message of the last liveness verdict, kept over the disconnect error.
    QString verdict() const { return verdictText; }
    bool isLeaving() const { return leaving; }
    std::optional<QDateTime> lastHandshake() const { return handshake; }
    // What carries the running tunnel, as the service names it; empty while unknown.
    QString engine() const { return engineName; }
    QVariant lastHandshakeValue() const { return handshake ? QVariant(*handshake) : QVariant(); }
    // Why the tunnel last went down is being asked; `problem` follows.
    bool isAskingWhy() const { return askingWhy > 0; }
    std::shared_ptr<TunnelManager> currentManager() const { return manager; }
    bool isWatching() const { return bool(watch); }

    // Loads the saved entry; throws SystemError.
    QCoro::Task<> restore();
    // Writes the entry for this server and starts the tunnel; a second call
    // while one runs returns at once. Throws ClientError, SystemError or Cancelled.
    QCoro::Task<> connectTunnel(TunnelSecret secret, QString serverName, TunnelOptions options);
    Q_INVOKABLE void disconnect();
    // Drops the profile of a server that no longer exists and stops the tunnel.
    Q_INVOKABLE void forget();
    // Asks the tunnel for its diagnostics text, which lands in `log`.
    Q_INVOKABLE void requestLog();

    // The interface language changed: the derived texts read anew.
    void announceTexts() { emit stateChanged(); }

    std::optional<QString> currentProfile() const;
    bool isActive() const;
    bool killSwitchHeld() const { return holding; }
    bool isOnline() const;
    QString statusText() const;

signals:
    void statusChanged();
    void preparingChanged();
    void restoredChanged();
    void problemChanged();
    void logChanged();
    void answerChanged();
    void lastHandshakeChanged();
    void engineChanged();
    void stateChanged(); // status or answer
    // The machine's networks changed under the running tunnel.
    void networksChanged();

private:
    QString extensionIdentifier() const;
    void observe();
    void onStatusNotice();
    QCoro::Task<> takeDisconnectProblem(std::shared_ptr<TunnelConnection> connection, quint64 start);
    QCoro::Task<> saveThenStop(std::shared_ptr<TunnelManager> target, StopReason reason);
    void halt(StopReason reason);

    // Liveness.
    void updateWatch();
    QCoro::Task<> liveness(CancelToken own);
    QCoro::Task<ConnectionRule::Reading> reading(CancelToken own);
    QCoro::Task<> pause(CancelToken own, std::chrono::milliseconds length);
    bool shouldWatch(const CancelToken &own) const;

    void applyStatus(TunnelStatus value);
    void setPreparing(bool on);
    void setProblem(const QString &text);
    void setLog(const QString &text);
    void publishAnswer(std::optional<ConnectionState> value, bool always = false);
    void setLastHandshake(std::optional<QDateTime> value);
    void setEngine(const QString &name);

    Platform platform;
    Timing timing;
    TunnelExtension *extension;

    TunnelStatus state = TunnelStatus::Invalid;
    bool holding = false;
    bool busy = false;
    bool wasRestored = false;
    QString problemText;
    QString logText;
    std::optional<ConnectionState> verdictState;
    std::optional<QDateTime> handshake;
    QString engineName;

    // The running liveness task, absent when none runs.
    std::optional<CancelToken> watch;
    QString verdictText;
    bool leaving = false;
    std::shared_ptr<TunnelManager> manager;
    std::shared_ptr<TunnelConnection> observed;
    QMetaObject::Connection observer;
    QMetaObject::Connection networkObserver;
    // Counts started tunnels, so a disconnect error that arrives after the
    // next start does not land on the new connection.
    quint64 starts = 0;
    int askingWhy = 0;
};
