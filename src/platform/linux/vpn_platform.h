#pragma once

#include "platform/extension_activation.h"
#include "platform/vpn_preferences.h"

#include <QString>
#include <chrono>
#include <memory>

// The Linux stand-ins for the system's VPN store and tunnel provider: a client
// of pelno-tunneld over its Unix socket.
namespace VpnPlatform {

// Failures of reaching the service itself. The service's own errors keep
// their domain.
inline constexpr auto errorDomain = "pelno-tunneld";
enum ErrorCode : qint64 {
    unreachable = 1, // no socket, or nobody listening on it
    noReply = 2, // the service went away or did not answer in time
    notFound = 3, // the entry is no longer stored
    foreignEntry = 4, // an entry these objects did not make
    notPermitted = 5, // this account is outside the socket's group
};

struct Settings {
    QString socketPath;
    std::chrono::milliseconds connectTimeout { 3000 };
    std::chrono::milliseconds callTimeout { 10000 }; // list, save, status, last error
    std::chrono::milliseconds startTimeout { 120000 }; // start and stop wait for the tunnel
    std::chrono::milliseconds messageTimeout { 3000 };
};

// PELNO_TUNNELD_SOCKET, else /run/pelno/tunneld.sock.
QString defaultSocketPath();
Settings defaultSettings();

// Whether the service listens on this socket, seen from this account, without
// asking it anything: the socket is missing, stale, closed to us, or answered.
ExtensionActivation::Presence presenceAt(const QString &socketPath);

struct Objects {
    std::unique_ptr<VpnPreferences> preferences;
    std::unique_ptr<ExtensionActivation> activation;
};

// Both objects share one connection to the service; they may be destroyed in
// any order.
Objects make(Settings settings = defaultSettings());

} // namespace VpnPlatform
