#include "platform/linux/tunnel_client.h"

#include "async/one_shot.h"
#include "protocol/tunnel_protocol.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTimer>
#include <memory>
#include <qcoro/qcorolocalsocket.h>

TunnelStatus tunnelStatus(QStringView name)
{
    using TunnelProtocol::Status;
    const auto status = TunnelProtocol::statusFromName(name);
    if (!status) return TunnelStatus::Invalid;
    switch (*status) {
    case Status::disconnected:
        return TunnelStatus::Disconnected;
    case Status::connecting:
        return TunnelStatus::Connecting;
    case Status::connected:
        return TunnelStatus::Connected;
    case Status::disconnecting:
        return TunnelStatus::Disconnecting;
    case Status::reasserting:
        return TunnelStatus::Reasserting;
    }
    return TunnelStatus::Invalid;
}

TunnelClient::TunnelClient(QObject *parent)
    : QObject(parent)
{
    connect(&socket, &QLocalSocket::readyRead, this, &TunnelClient::readLines);
    connect(&socket, &QLocalSocket::disconnected, this, [this] {
        emit closed();
        emit arrived(); // wakes the waiting calls
    });
}

QCoro::Task<bool> TunnelClient::open(QString socketPath, std::chrono::milliseconds timeout)
{
    socket.setServerName(socketPath);
    if (!co_await qCoro(socket).connectToServer(QIODevice::ReadWrite, timeout)) co_return false;
    QDeadlineTimer deadline(timeout);
    while (version == 0 && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        co_await nextArrival(std::chrono::milliseconds(deadline.remainingTime()));
    co_return version > 0;
}

// Not QCoro's signal wait with a time-out: on the time-out it frees itself
// while an emission already queued for it still runs into it.
QCoro::Task<> TunnelClient::nextArrival(std::chrono::milliseconds timeout)
{
    auto shot = std::make_shared<OneShot<>>();
    const auto heard = connect(this, &TunnelClient::arrived, this, [shot] { shot->finish({}); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [shot] { shot->finish({}); });
    timer.start(timeout);
    co_await *shot;
    QObject::disconnect(heard);
}

void TunnelClient::readLines()
{
    buffer += socket.readAll();
    qsizetype newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
        const QJsonObject object = QJsonDocument::fromJson(buffer.left(newline)).object();
        buffer.remove(0, newline + 1);
        if (object.value(TunnelProtocol::Member::event).toString() == TunnelProtocol::Event::network)
            emit networkEvent();
        else if (object.contains(TunnelProtocol::Member::event))
            emit statusEvent(object);
        else if (version == 0
            && object.value(TunnelProtocol::Member::protocol).toString() == TunnelProtocol::name)
            version = object.value(TunnelProtocol::Member::version).toInt();
        else if (object.value(TunnelProtocol::Member::id).isDouble())
            replies[object.value(TunnelProtocol::Member::id).toInteger()] = object;
    }
    emit arrived();
}

QCoro::Task<std::optional<QJsonObject>> TunnelClient::call(
    QString op, QJsonObject arguments, std::chrono::milliseconds timeout)
{
    const qint64 id = nextId++;
    arguments.insert(TunnelProtocol::Member::id, id);
    arguments.insert(TunnelProtocol::Member::op, op);
    socket.write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');
    QDeadlineTimer deadline(timeout);
    while (!replies.contains(id)) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()) co_return std::nullopt;
        co_await nextArrival(std::chrono::milliseconds(deadline.remainingTime()));
    }
    QJsonObject reply = replies[id];
    replies.erase(id);
    co_return reply;
}

QCoro::Task<std::optional<QByteArray>> TunnelClient::message(
    QByteArray data, std::chrono::milliseconds timeout)
{
    const QJsonObject arguments { { TunnelProtocol::Member::data, QString::fromLatin1(data.toBase64()) } };
    const auto reply = co_await call(TunnelProtocol::Op::message, arguments, timeout);
    if (!reply || !reply->value(TunnelProtocol::Member::ok).toBool()) co_return std::nullopt;
    co_return QByteArray::fromBase64(reply->value(TunnelProtocol::Member::data).toString().toLatin1());
}
