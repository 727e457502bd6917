#pragma once

#include "app/controller.h"
#include "core/model.h"
#include "vpn/tunnel_extension.h"
#include "vpn/vpn.h"

#include <QtQml/qqml.h>

// The application's objects as QML types: screens receive them from the
// controller, never create them.

struct ControllerForeign {
    Q_GADGET
    QML_FOREIGN(Controller)
    QML_NAMED_ELEMENT(Controller)
    QML_UNCREATABLE("the application owns the controller")
};

struct ModelForeign {
    Q_GADGET
    QML_FOREIGN(Model)
    QML_NAMED_ELEMENT(Model)
    QML_UNCREATABLE("the controller owns the store")
};

struct VPNForeign {
    Q_GADGET
    QML_FOREIGN(VPN)
    QML_NAMED_ELEMENT(VPN)
    QML_UNCREATABLE("the controller owns the VPN control")
};

struct TunnelExtensionForeign {
    Q_GADGET
    QML_FOREIGN(TunnelExtension)
    QML_NAMED_ELEMENT(TunnelExtension)
    QML_UNCREATABLE("the VPN control owns the tunnel extension")
};

// The tunnel's status values: Tunnel.Status.Connected.
namespace TunnelForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(TunnelState)
QML_NAMED_ELEMENT(Tunnel)
} // namespace TunnelForeign
