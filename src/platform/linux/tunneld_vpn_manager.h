#pragma once

#include "platform/linux/tunneld_vpn_connection.h"
#include "platform/linux/tunneld_vpn_session.h"
#include "platform/tunnel_manager.h"
#include "protocol/tunnel_protocol.h"

#include <QJsonArray>
#include <QJsonObject>
#include <memory>
#include <optional>

namespace TunneldVpn {

using namespace TunnelProtocol;

class Manager final : public TunnelManager {
public:
    explicit Manager(std::shared_ptr<Session> session)
        : session(std::move(session))
    {
    }

    std::shared_ptr<TunnelConnection> connection() const override { return tunnel; }

    void bind(const QString &value)
    {
        identifier = value;
        tunnel = session->connectionFor(value);
    }

    // Members at the top level where the service reads them.
    QJsonObject toJson() const
    {
        QJsonObject object { { Member::localizedDescription, localizedDescription },
            { Member::enabled, enabled }, { Member::onDemandEnabled, onDemandEnabled } };
        if (!identifier.isEmpty()) object.insert(Member::identifier, identifier);
        QJsonArray rules;
        for (const OnDemandRule rule : onDemandRules)
            if (rule == OnDemandRule::alwaysConnect) rules.append(alwaysConnect);
        object.insert(Member::onDemandRules, rules);
        if (const auto &protocol = protocolConfiguration) {
            object.insert(Member::providerBundleIdentifier, protocol->providerBundleIdentifier);
            object.insert(Member::serverAddress, protocol->serverAddress);
            object.insert(
                Member::providerConfiguration, QJsonObject::fromVariantMap(protocol->providerConfiguration));
            object.insert(Member::includeAllNetworks, protocol->includeAllNetworks);
            object.insert(Member::excludeLocalNetworks, protocol->excludeLocalNetworks);
        }
        return object;
    }

    void assign(const QJsonObject &object)
    {
        localizedDescription = object.value(Member::localizedDescription).toString();
        enabled = object.value(Member::enabled).toBool();
        onDemandEnabled = object.value(Member::onDemandEnabled).toBool();
        onDemandRules.clear();
        for (const QJsonValue rule : object.value(Member::onDemandRules).toArray())
            if (rule.toString() == alwaysConnect) onDemandRules.append(OnDemandRule::alwaysConnect);
        protocolConfiguration.reset();
        if (object.value(Member::providerBundleIdentifier).isString()) {
            TunnelProviderProtocol protocol;
            protocol.providerBundleIdentifier = object.value(Member::providerBundleIdentifier).toString();
            protocol.serverAddress = object.value(Member::serverAddress).toString();
            protocol.providerConfiguration
                = object.value(Member::providerConfiguration).toObject().toVariantMap();
            protocol.includeAllNetworks = object.value(Member::includeAllNetworks).toBool();
            protocol.excludeLocalNetworks = object.value(Member::excludeLocalNetworks).toBool();
            protocolConfiguration = protocol;
        }
        bind(object.value(Member::identifier).toString());
    }

    const std::shared_ptr<Session> session;
    // The entry as the last save stored it, until the next load.
    std::optional<QJsonObject> justSaved;
    QString identifier;

private:
    std::shared_ptr<Connection> tunnel;
};

std::shared_ptr<Manager> ownManager(const std::shared_ptr<TunnelManager> &manager);

} // namespace TunneldVpn
