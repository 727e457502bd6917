#pragma once

#include "platform/linux/tunneld_vpn_session.h"
#include "platform/vpn_preferences.h"

#include <memory>

namespace TunneldVpn {

// The entries stored in the service, over the shared session.
std::unique_ptr<VpnPreferences> preferencesOver(std::shared_ptr<Session> session);

} // namespace TunneldVpn
