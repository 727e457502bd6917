#pragma once

#include <QString>
#include <optional>

// What the server list says about a configuration.
struct ConfigText {
    // "WireGuard", "AmneziaWG 1.0", "AmneziaWG 1.5", "AmneziaWG 2.0" or
    // "AmneziaWG 3+", from the AmneziaWG parameters the text sets. A server
    // whose configuration has not been fetched yet shows "AmneziaWG".
    static QString protocolLabel(const std::optional<QString> &config);
};
