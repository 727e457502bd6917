#pragma once

#include "platform/tunnel_connection.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <chrono>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

// The status a reply or an event of the service names; Invalid for a name
// this side does not know.
TunnelStatus tunnelStatus(QStringView name);

// A client of pelno-tunneld's socket: one JSON object per line, replies
// matched to their requests by id, status events delivered as a signal.
class TunnelClient : public QObject {
    Q_OBJECT
public:
    explicit TunnelClient(QObject *parent = nullptr);

    // Connects and waits for the service's first line; false when there is no
    // service or it speaks another protocol.
    QCoro::Task<bool> open(QString socketPath, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    int serviceVersion() const { return version; }
    bool isOpen() const { return socket.state() == QLocalSocket::ConnectedState && version > 0; }

    // Sends {"op": op, ...arguments} and returns the reply; nullopt when the
    // service went away or did not answer in time.
    QCoro::Task<std::optional<QJsonObject>> call(
        QString op, QJsonObject arguments = {}, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // A provider message; the reply's bytes, nullopt on failure.
    QCoro::Task<std::optional<QByteArray>> message(
        QByteArray data, std::chrono::milliseconds timeout = std::chrono::seconds(3));

signals:
    void statusEvent(const QJsonObject &event);
    // The service saw the machine's networks change under this user's tunnel.
    void networkEvent();
    void closed();
    void arrived();

private:
    void readLines();
    // Until arrived() or the time-out, whichever comes first.
    QCoro::Task<> nextArrival(std::chrono::milliseconds timeout);

    QLocalSocket socket;
    QByteArray buffer;
    int version = 0;
    qint64 nextId = 1;
    std::map<qint64, QJsonObject> replies;
};
