#pragma once

#include "platform/tunnel_connection.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

// A tunnel run by a provider that ships with the application.
struct TunnelProviderProtocol {
    QString providerBundleIdentifier;
    QString serverAddress;
    QVariantMap providerConfiguration;
    bool includeAllNetworks = false;
    bool excludeLocalNetworks = false;
    bool operator==(const TunnelProviderProtocol &) const = default;
};

// The only rule the application uses: bring the tunnel up whenever it is down.
enum class OnDemandRule { alwaysConnect };

// One saved VPN entry as last loaded or as edited before the next save. The
// preferences layer subclasses it to remember which stored entry it is.
class TunnelManager {
public:
    virtual ~TunnelManager() = default;

    // Absent when the entry uses another kind of protocol (or none).
    std::optional<TunnelProviderProtocol> protocolConfiguration;
    QString localizedDescription;
    bool enabled = false;
    QList<OnDemandRule> onDemandRules;
    bool onDemandEnabled = false;

    // The entry's tunnel; null when it has none.
    virtual std::shared_ptr<TunnelConnection> connection() const = 0;
};
