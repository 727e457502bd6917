#pragma once

#include "protocol/tunnel_protocol.h"
#include "tunneld/action_log.h"
#include "tunneld/config_store.h"
#include "tunneld/tunnel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocalServer>
#include <QPointer>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

class QLocalSocket;
struct TunnelFailure;

struct ServiceSettings {
    QString socketPath = QStringLiteral("/run/pelno/tunneld.sock");
    TunnelSettings tunnel;
};

// The privileged tunnel service: answers the requests of every local user on
// one socket, each user seeing only its own configurations and tunnel, with at
// most one tunnel on the machine.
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
    struct Connection {
        QPointer<QLocalSocket> socket;
        uid_t uid = 0;
        QByteArray buffer;
        bool discarding = false; // skipping the rest of an oversized line
    };
    struct Session {
        uid_t uid = 0;
        QString identifier;
        QString lang;
        std::shared_ptr<Tunnel> tunnel;
        Status status = Status::connecting;
        QDateTime connectedDate {};
    };

    void accept();
    void readFrom(Connection *connection);
    void dispatch(Connection *connection, const QByteArray &line);
    QCoro::Task<> handle(QPointer<QLocalSocket> socket, uid_t uid, QJsonObject request);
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
    void send(QLocalSocket *socket, const QJsonObject &object);
    QJsonObject failureReply(const TunnelFailure &failure, const QString &lang) const;
    QString langOf(uid_t uid, const QString &identifier);

    ServiceSettings settings;
    const Clock &clock;
    QLocalServer server;
    ConfigStore store;
    ActionLog actions;
    std::map<QLocalSocket *, std::unique_ptr<Connection>> connections;
    std::unique_ptr<Session> session;
    std::map<uid_t, QJsonObject> lastErrors;
};
