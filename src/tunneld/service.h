#pragma once

#include "protocol/tunnel_protocol.h"
#include "tunneld/action_log.h"
#include "tunneld/client_link.h"
#include "tunneld/config_store.h"
#include "tunneld/journal.h"
#include "tunneld/listener.h"
#include "tunneld/network_watch.h"
#include "tunneld/tunnel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

struct TunnelFailure;

// What one local account can make the service hold.
struct ConnectionLimits {
    int perUid = 32; // open connections of one uid
    int total = 256; // open connections of all uids
    qint64 unsentBytes = 4 * 1024 * 1024; // replies a client has not read yet
    int inFlight = 64; // requests of one connection being answered at a time
    int rootOnly = 16; // of the total, slots only root may take
    // When slots run short, connections that sent nothing for this long and wait for nothing are closed.
    std::chrono::milliseconds idleAfter { 60000 };
    // A client whose unsent replies stay over the bound this long is closed.
    std::chrono::milliseconds overBoundGrace { 30000 };
};

struct ServiceSettings {
    QString socketPath = QStringLiteral("/run/pelno/tunneld.sock");
    QString socketGroup = QStringLiteral("pelno"); // besides root, only its members may connect
    ConnectionLimits connections;
    StoreLimits store;
    TunnelSettings tunnel;
    // Where refusals and other notices go (never a secret); standard error by default.
    std::function<void(const QString &)> notice;
};

// The privileged tunnel service: answers the requests of root and the socket
// group's members on one socket, each user seeing only its own configurations
// and tunnel, with at most one tunnel on the machine. What one account can
// make it hold (connections, unread replies, storage, log) is bounded.
// It lives as long as the process, so its coroutines hold no guard of it
// (the exception in src/async/README.md); delete one only after shutdown().
class TunnelService : public QObject {
    Q_OBJECT
public:
    using Status = TunnelProtocol::Status;

    TunnelService(ServiceSettings settings, const Clock &clock);
    ~TunnelService() override;
    // Prepares the state folder and the socket; false with a reason on failure.
    bool listen(QString *error);
    // Takes a running tunnel down (used when the service is asked to quit).
    QCoro::Task<> shutdown();

signals:
    void sessionEnded();
    void statusRead(); // the engine reading that every asker meanwhile shares

private:
    struct Session {
        uid_t uid = 0;
        QString identifier;
        QString lang;
        std::shared_ptr<Tunnel> tunnel;
        Status status = Status::connecting;
        QDateTime connectedDate {};
        qsizetype networks = 0; // its allowed IPs and excluded networks, bounded
    };

    void accept(int fd);
    void closeIdle();
    QCoro::Task<QByteArray> sharedStatusLines(std::shared_ptr<Tunnel> tunnel);
    void dispatch(ClientLink *link, const QByteArray &line);
    QCoro::Task<> handle(QPointer<ClientLink> link, QJsonObject request);
    QCoro::Task<QJsonObject> perform(uid_t uid, QJsonObject request);
    QCoro::Task<QJsonObject> start(uid_t uid, QJsonObject request);
    // `reason` "unanswered" is kept as the tunnel's last error.
    QCoro::Task<QJsonObject> stop(uid_t uid, QString reason);
    QCoro::Task<QJsonObject> stopForRoot(uid_t owner);
    QCoro::Task<QJsonObject> message(uid_t uid, QJsonObject request);
    QCoro::Task<> endSession();
    void engineStopped();

    QJsonObject statusObject(uid_t uid) const;
    void setStatus(Status status);
    void notify(uid_t uid);
    static void send(ClientLink *link, const QJsonObject &object);
    QJsonObject failureReply(const TunnelFailure &failure, const QString &lang) const;
    QString langOf(uid_t uid, const QString &identifier);

    // What the service keeps up on its own (upkeep.cpp): the tunnel a user
    // last started, its kill switch while that configuration includes all
    // networks, and the tries to bring it back while on-demand is on. All of
    // it ends in lift(), and in nothing else.
    struct Kept {
        uid_t uid = 0;
        QString identifier;
        // The kill switch's rules as this instance put them in place; empty
        // until then. The journal says whether the table is there.
        QByteArray rules {};
        struct Reconnect {
            Status status = Status::connecting; // shown while it tries
            int failed = 0; // tries that failed since it was lost or the network changed
            bool trying = false; // a start is under way
        };
        std::optional<Reconnect> reconnect {}; // set while tries are due or under way
    };
    static Kept keptOf(uid_t uid, const QString &identifier);
    static Kept::Reconnect reconnectOf(Status status);
    QCoro::Task<> recover();
    // `keepOut`: the networks stay out of the tunnel, else they join a tunnel of chosen networks.
    QCoro::Task<QByteArray> addRoutes(uid_t uid, QByteArray lines, bool keepOut);
    QCoro::Task<> guard(uid_t uid, const QJsonObject &configuration);
    bool killSwitchUsable() const;
    bool killSwitchHeld() const;
    QCoro::Task<> upGuarded(std::shared_ptr<Tunnel> tunnel, uid_t uid, QJsonObject configuration);
    // The tunnel of this start becomes the kept one; one of another
    // configuration or without a kill switch is lifted first.
    QCoro::Task<> keep(uid_t uid, QString identifier, bool killSwitch);
    // Ends the promise: no more tries, no kill switch, nothing wanted after a
    // restart. `why` goes to the owner's log.
    QCoro::Task<> lift(QString why);
    QCoro::Task<> afterStop(uid_t uid);
    QCoro::Task<> tunnelLost(QString why);
    void scheduleReconnect(Status status);
    QCoro::Task<> reconnect();
    void networkChanged();
    void announceNetworkChange();
    void linkChanged(const QString &name, bool running, bool gone);
    bool onDemand() const;
    bool isKeptBy(uid_t uid) const { return kept && kept->uid == uid; }
    // Marks a status of a tunnel that is not up with the uid's kill switch, while it holds.
    QJsonObject withHold(uid_t uid, QJsonObject object) const;
    bool reconnecting(uid_t uid) const { return isKeptBy(uid) && kept->reconnect; }

    ServiceSettings settings;
    const Clock &clock;
    SocketListener listener;
    ConfigStore store;
    ActionLog actions;
    std::vector<ClientLink *> links; // open ones; each deleted later once closed
    struct RefusalNotices {
        std::chrono::steady_clock::time_point last {};
        int unreported = 0; // refusals since the last notice, that one included
    };
    std::map<uid_t, RefusalNotices> refusals;
    std::unique_ptr<Session> session;
    std::map<uid_t, QJsonObject> lastErrors;
    std::shared_ptr<Tunnel> statusReading; // the tunnel whose engine is being read
    QByteArray lastStatusLines; // what the last reading gave

    Journal journal;
    std::optional<Kept> kept;
    QTimer reconnectTimer;
    QTimer networkSettle; // notices come in bursts: one reaction per burst
    NetworkWatch network;
};
