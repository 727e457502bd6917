#pragma once

#include "platform/linux/tunneld_vpn_session.h"
#include "platform/tunnel_connection.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace TunneldVpn {

class Connection final : public TunnelConnection {
    Q_OBJECT
public:
    Connection(std::shared_ptr<Session> session, QString identifier)
        : session(std::move(session))
        , identifier(std::move(identifier))
    {
    }

    TunnelStatus status() const override { return value; }
    std::optional<QDateTime> connectedDate() const override { return since; }
    bool holdsKillSwitch() const override { return held; }
    QCoro::Task<> start(QVariantMap options) override;
    void stop(StopReason reason) override;
    QCoro::Task<std::optional<SystemError>> lastDisconnectError() override;
    bool isProviderSession() const override { return true; }
    std::optional<SystemError> sendProviderMessage(const QByteArray &message, ReplyHandler handler) override;

    void apply(TunnelStatus status, std::optional<QDateTime> date, bool holding = false)
    {
        since = status == TunnelStatus::Connected ? date : std::nullopt;
        if (value == status && held == holding) return;
        value = status;
        held = holding;
        emit statusChanged();
    }

    const std::shared_ptr<Session> session;
    const QString identifier;

private:
    TunnelStatus value = TunnelStatus::Disconnected;
    std::optional<QDateTime> since;
    bool held = false;
};

} // namespace TunneldVpn
