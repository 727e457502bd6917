#pragma once

#include "platform/extension_activation.h"
#include "platform/linux/tunneld_vpn_session.h"

#include <memory>

namespace TunneldVpn {

// Whether the service is there and serves this user, over the shared session.
std::unique_ptr<ExtensionActivation> activationOver(std::shared_ptr<Session> session);

} // namespace TunneldVpn
