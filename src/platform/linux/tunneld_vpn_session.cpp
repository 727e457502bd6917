#include "platform/linux/tunneld_vpn_session.h"

#include "platform/linux/tunneld_vpn_connection.h"
#include "platform/linux/tunneld_vpn_replies.h"
#include "protocol/tunnel_protocol.h"

#include <QFileInfo>
#include <qcoro/qcorosignal.h>

namespace TunneldVpn {

using namespace TunnelProtocol;

QCoro::Task<std::shared_ptr<TunnelClient>> Session::client()
{
    const auto self = shared_from_this();
    while (opening)
        co_await qCoro(this, &Session::openFinished);
    if (current && current->isOpen()) {
        // Through a local: g++ 12 moves a member named by co_return, which left
        // `current` empty, closed the connection with its last user and lost
        // the events pushed meanwhile.
        std::shared_ptr<TunnelClient> open = current;
        co_return open;
    }

    // Without its socket, or without the right to use it, there is no service to wait for.
    if (!QFileInfo::exists(settings.socketPath) || deniedGroup(settings.socketPath))
        co_return std::shared_ptr<TunnelClient>();
    opening = true;
    // Deleted from the event loop: the client may be closing inside its own signal.
    std::shared_ptr<TunnelClient> fresh(
        new TunnelClient, [](TunnelClient *client) { client->deleteLater(); });
    const bool opened = co_await fresh->open(settings.socketPath, settings.connectTimeout);
    opening = false;
    if (opened) {
        current = fresh;
        TunnelClient *raw = fresh.get();
        QObject::connect(raw, &TunnelClient::statusEvent, this, &Session::applyStatus);
        QObject::connect(raw, &TunnelClient::networkEvent, this, &Session::networksChanged);
        QObject::connect(raw, &TunnelClient::closed, this, [this, raw] { onClosed(raw); });
    }
    emit openFinished();
    if (!opened) co_return std::shared_ptr<TunnelClient>();
    // Events sent while nobody listened are lost; the status is asked for again.
    auto reply = co_await fresh->call(Op::status, {}, settings.callTimeout);
    if (reply && reply->value(Member::ok).toBool()) applyStatus(*reply);
    if (!fresh->isOpen()) co_return std::shared_ptr<TunnelClient>();
    co_return fresh;
}

QCoro::Task<std::optional<QJsonObject>> Session::call(
    QString op, QJsonObject arguments, std::chrono::milliseconds timeout)
{
    const auto self = shared_from_this();
    const auto client = co_await this->client();
    if (!client) throw unreachableError(settings.socketPath);
    co_return co_await client->call(op, arguments, timeout);
}

QCoro::Task<> Session::refreshStatus()
{
    const auto self = shared_from_this();
    try {
        const auto reply = co_await call(Op::status, {}, settings.callTimeout);
        if (reply && reply->value(Member::ok).toBool()) applyStatus(*reply);
    } catch (const SystemError &) {
        // Nothing to learn; the entries stay as they were.
    }
}

void Session::onClosed(TunnelClient *closing)
{
    if (current.get() != closing) return;
    current.reset();
    // Whatever ran there is out of reach now.
    for (const auto &[identifier, weak] : connections)
        if (const auto connection = weak.lock()) connection->apply(TunnelStatus::Disconnected, std::nullopt);
}

std::shared_ptr<Connection> Session::connectionFor(const QString &identifier)
{
    if (identifier.isEmpty()) return nullptr;
    for (auto it = connections.begin(); it != connections.end();)
        it = it->second.expired() ? connections.erase(it) : std::next(it);
    if (const auto existing = connections[identifier].lock()) return existing;
    auto made = std::make_shared<Connection>(shared_from_this(), identifier);
    connections[identifier] = made;
    return made;
}

// The service runs at most one tunnel per user: every other entry is down.
void Session::applyStatus(const QJsonObject &status)
{
    const QString running = status.value(Member::identifier).toString();
    const TunnelStatus value = tunnelStatus(status.value(Member::status).toString());
    std::optional<QDateTime> date;
    if (status.contains(Member::connectedDate)) {
        const QDateTime parsed
            = QDateTime::fromString(status.value(Member::connectedDate).toString(), Qt::ISODateWithMs);
        if (parsed.isValid()) date = parsed;
    }
    // Copied first: a status notice may make its receiver load entries again.
    std::vector<std::shared_ptr<Connection>> targets;
    for (const auto &[identifier, weak] : connections)
        if (const auto connection = weak.lock()) targets.push_back(connection);
    for (const auto &connection : targets) {
        if (connection->identifier == running && value != TunnelStatus::Invalid)
            connection->apply(value, date, status.value(Member::killSwitch).toBool());
        else
            connection->apply(TunnelStatus::Disconnected, std::nullopt);
    }
}

// Told to the entry whose tunnel runs: the service sends it to the tunnel's owner only.
void Session::networksChanged()
{
    std::vector<std::shared_ptr<Connection>> targets;
    for (const auto &[identifier, weak] : connections)
        if (const auto connection = weak.lock();
            connection && connection->status() != TunnelStatus::Disconnected)
            targets.push_back(connection);
    for (const auto &connection : targets)
        emit connection->networksChanged();
}

} // namespace TunneldVpn
