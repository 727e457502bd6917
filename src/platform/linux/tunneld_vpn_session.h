#pragma once

#include "platform/linux/tunnel_client.h"
#include "platform/linux/vpn_platform.h"

#include <QJsonObject>
#include <QObject>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

namespace TunneldVpn {

class Connection;

// The one connection to the service that all objects share. Opened when first
// needed and again after the service went away; every call on a connection
// that closes ends at once with no reply.
class Session final : public QObject, public std::enable_shared_from_this<Session> {
    Q_OBJECT
public:
    explicit Session(VpnPlatform::Settings settings)
        : settings(std::move(settings))
    {
    }

    const VpnPlatform::Settings settings;

    // The open client, or null when the service cannot be reached.
    QCoro::Task<std::shared_ptr<TunnelClient>> client();
    QCoro::Task<std::optional<QJsonObject>> call(
        QString op, QJsonObject arguments, std::chrono::milliseconds timeout);
    // Asks for the tunnel's status and hands it to every connection.
    QCoro::Task<> refreshStatus();

    std::shared_ptr<Connection> connectionFor(const QString &identifier);
    void applyStatus(const QJsonObject &status);
    void networksChanged();

signals:
    void openFinished();

private:
    void onClosed(TunnelClient *closing);

    std::shared_ptr<TunnelClient> current;
    bool opening = false;
    std::map<QString, std::weak_ptr<Connection>> connections;
};

} // namespace TunneldVpn
