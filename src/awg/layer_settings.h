#pragma once

// The settings the tunnel service hands pelno-awg on standard input, one
// "key = value" a line (src/awg/README.md), read into a value.

#include "awg/wire.h"
#include "formats/amnezia_params.h"

#include <cstdint>
#include <expected>
#include <netinet/in.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <utility>

// An IPv4 or IPv6 address with its port, as the kernel takes it.
struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length = 0;

    static std::optional<SocketAddress> parse(std::string_view text); // "1.2.3.4:5", "[::1]:5"
    std::string text() const;
    int family() const { return storage.ss_family; }
    bool loopback() const;
    const sockaddr *raw() const { return reinterpret_cast<const sockaddr *>(&storage); }
    bool operator==(const SocketAddress &other) const;
};

struct LayerSettings {
    enum class Role { client, server };
    Role role = Role::client;
    SocketAddress engine;
    SocketAddress network;
    std::optional<uint32_t> fwmark;
    wire::Key engineKey {};
    wire::Key peerKey {};
    std::string user = "nobody";
    // The tunnel's MTU: the engine's largest packet, which sizes the layer's buffers.
    uint32_t mtu = 1420;
    AmneziaParams params;

    // What is wrong, naming the setting and never quoting its value.
    struct Failure {
        std::string setting;
        std::string problem;
        bool operator==(const Failure &) const = default;
    };
    static std::expected<LayerSettings, Failure> read(
        std::span<const std::pair<std::string, std::string>> pairs);
};

// "key = value" split and trimmed; nullopt for a line without "=".
std::optional<std::pair<std::string, std::string>> settingLine(std::string_view line);
