#pragma once

#include "platform/tunnel_manager.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <memory>

// The application's saved VPN entries. Every call may fail with SystemError.
class VpnPreferences {
public:
    virtual ~VpnPreferences() = default;

    virtual QCoro::Task<QList<std::shared_ptr<TunnelManager>>> loadAll() = 0;
    // A new entry, stored by its first save.
    virtual std::shared_ptr<TunnelManager> create() = 0;
    virtual QCoro::Task<> save(std::shared_ptr<TunnelManager> manager) = 0;
    // Replaces the manager's settings by the stored ones.
    virtual QCoro::Task<> load(std::shared_ptr<TunnelManager> manager) = 0;
};
