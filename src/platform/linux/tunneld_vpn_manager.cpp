#include "platform/linux/tunneld_vpn_manager.h"

#include "text/localized.h"

namespace TunneldVpn {

std::shared_ptr<Manager> ownManager(const std::shared_ptr<TunnelManager> &manager)
{
    auto own = std::dynamic_pointer_cast<Manager>(manager);
    if (!own)
        throw SystemError(QLatin1String(VpnPlatform::errorDomain), VpnPlatform::foreignEntry,
            localized("Конфигурация VPN не найдена."));
    return own;
}

} // namespace TunneldVpn
