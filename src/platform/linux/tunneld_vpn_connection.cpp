#include "platform/linux/tunneld_vpn_connection.h"

#include "async/detach.h"
#include "async/one_shot.h"
#include "platform/linux/tunneld_vpn_replies.h"
#include "protocol/tunnel_protocol.h"

#include <QFileInfo>

namespace TunneldVpn {

using namespace TunnelProtocol;

namespace {

struct StartOutcome {
    bool accepted = false; // the tunnel began to come up
    std::optional<QJsonObject> reply;
};

QCoro::Task<> sendStart(std::shared_ptr<TunnelClient> client, QJsonObject arguments,
    std::chrono::milliseconds timeout, std::shared_ptr<OneShot<StartOutcome>> outcome)
{
    auto reply = co_await client->call(Op::start, arguments, timeout);
    StartOutcome result;
    result.reply = std::move(reply);
    outcome->finish(std::move(result));
}

} // namespace

// Returns once the service has taken the start on (the tunnel is coming up) or
// has refused it. How the bring-up ends shows in the status and the last
// disconnect error, as it does for a tunnel started by the system.
QCoro::Task<> Connection::start(QVariantMap options)
{
    const auto keep = session;
    const QString own = identifier;
    const auto client = co_await session->client();
    if (!client) throw unreachableError(keep->settings.socketPath);

    auto outcome = std::make_shared<OneShot<StartOutcome>>();
    const auto watch = QObject::connect(
        client.get(), &TunnelClient::statusEvent, client.get(), [outcome, own](const QJsonObject &event) {
            const TunnelStatus status = tunnelStatus(event.value(Member::status).toString());
            if (event.value(Member::identifier).toString() == own
                && (status == TunnelStatus::Connecting || status == TunnelStatus::Connected))
                outcome->finish(StartOutcome { true, std::nullopt });
        });
    QJsonObject arguments;
    arguments.insert(Member::identifier, own);
    arguments.insert(Member::options, QJsonObject::fromVariantMap(options));
    detach(sendStart(client, arguments, keep->settings.startTimeout, outcome));
    const StartOutcome result = co_await *outcome;
    QObject::disconnect(watch);
    if (!result.accepted) okReply(result.reply);
}

namespace {

QCoro::Task<> stopTunnel(std::shared_ptr<Session> session, StopReason reason)
{
    QJsonObject arguments;
    if (reason == StopReason::unanswered) arguments.insert(Member::reason, TunnelProtocol::unanswered);
    try {
        co_await session->call(Op::stop, arguments, session->settings.startTimeout);
    } catch (const SystemError &) {
        // No service, no tunnel to stop.
    }
}

} // namespace

void Connection::stop(StopReason reason)
{
    detach(stopTunnel(session, reason));
}

QCoro::Task<std::optional<SystemError>> Connection::lastDisconnectError()
{
    const auto keep = session;
    const QJsonObject reply = okReply(co_await keep->call(Op::lastError, {}, keep->settings.callTimeout));
    const QJsonValue error = reply.value(Member::error);
    if (!error.isObject()) co_return std::nullopt;
    co_return serviceError(reply);
}

namespace {

QCoro::Task<> sendMessage(
    std::shared_ptr<Session> session, QByteArray message, TunnelConnection::ReplyHandler handler)
{
    const auto client = co_await session->client();
    std::optional<QByteArray> data;
    if (client) data = co_await client->message(message, session->settings.messageTimeout);
    if (handler) handler(std::move(data));
}

} // namespace

std::optional<SystemError> Connection::sendProviderMessage(const QByteArray &message, ReplyHandler handler)
{
    // Without its socket the service is certainly not there; anything else
    // shows in the reply.
    if (!QFileInfo::exists(session->settings.socketPath))
        return unreachableError(session->settings.socketPath);
    detach(sendMessage(session, message, std::move(handler)));
    return std::nullopt;
}

} // namespace TunneldVpn
