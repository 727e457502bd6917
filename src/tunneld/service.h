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

private:
    struct Session {
        uid_t uid = 0;
        QString identifier;
        QString lang;
        std::shared_ptr<Tunnel> tunnel;
        Status status = Status::connecting;
        QDateTime connectedDate {};
    };

    void accept(int fd);
    void dispatch(ClientLink *link, const QByteArray &line);
    QCoro::Task<> handle(QPointer<ClientLink> link, QJsonObject request);
    QCoro::Task<QJsonObject> perform(uid_t uid, QJsonObject request);
    QCoro::Task<QJsonObject> start(uid_t uid, QJsonObject request);
    // `reason` "unanswered" is kept as the tunnel's last error.
    QCoro::Task<QJsonObject> stop(uid_t uid, QString reason);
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
    // wants, brought back while on-demand is on, its kill switch, and the undo
    // of what an earlier instance left behind.
    struct Wanted {
        uid_t uid = 0;
        QString identifier;
    };
    struct Reconnect {
        Status status = Status::connecting; // shown while it tries
        std::chrono::milliseconds delay { 1000 };
        bool trying = false; // a start is under way
        bool tried = false; // at least once since the tunnel was lost or the network changed
    };
    QCoro::Task<> recover();
    // `keepOut`: the networks stay out of the tunnel, else they join a tunnel of chosen networks.
    QCoro::Task<QByteArray> addRoutes(uid_t uid, QByteArray lines, bool keepOut);
    QCoro::Task<> guard(uid_t uid, const QJsonObject &configuration);
    bool killSwitchUsable() const;
    QCoro::Task<> upGuarded(std::shared_ptr<Tunnel> tunnel, uid_t uid, QJsonObject configuration);
    void want(uid_t uid, const QString &identifier);
    QCoro::Task<> unwant();
    QCoro::Task<> afterStop(uid_t uid);
    QCoro::Task<> tunnelLost(QString why);
    void scheduleReconnect(Status status);
    QCoro::Task<> reconnect();
    void networkChanged();
    void announceNetworkChange();
    void linkChanged(const QString &name, bool running, bool gone);
    bool onDemand() const;
    bool isWantedBy(uid_t uid) const { return wanted && wanted->uid == uid; }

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

    Journal journal;
    QByteArray firewallRules; // the kill switch's rules as this instance put them in place
    std::optional<Wanted> wanted;
    std::optional<Reconnect> pending; // bringing the wanted tunnel back
    QTimer reconnectTimer;
    QTimer networkSettle; // notices come in bursts: one reaction per burst
    NetworkWatch network;
    Status startingAs = Status::connecting;
};
