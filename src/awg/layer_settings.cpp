#include "awg/layer_settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <cstring>
#include <sodium.h>
#include <vector>

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::optional<uint32_t> number(std::string_view text)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<wire::Key> publicKey(std::string_view text)
{
    wire::Key key {};
    size_t written = 0;
    const char *end = nullptr;
    if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &written, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || written != key.size() || end != text.data() + text.size())
        return std::nullopt;
    return key;
}

constexpr std::array obfuscationKeys { "jc", "jmin", "jmax", "s1", "s2", "s3", "s4", "h1", "h2", "h3", "h4",
    "i1", "i2", "i3", "i4", "i5" };

std::string problemText(AmneziaParams::Problem problem)
{
    using P = AmneziaParams::Problem;
    switch (problem) {
    case P::notANumber:
        return "not a number";
    case P::outOfRange:
        return "out of range";
    case P::jminAboveJmax:
        return "Jmin is above Jmax";
    case P::collides:
        return "collides with another message type";
    case P::overlaps:
        return "overlaps another message type's range";
    case P::sameSizes:
        return "makes two messages the same size";
    case P::badTags:
        return "tags do not parse";
    case P::tooLong:
        return "packet too long";
    }
    return "invalid";
}

} // namespace

std::optional<SocketAddress> SocketAddress::parse(std::string_view text)
{
    std::string host;
    std::string_view port;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos || text.find(':') != colon) return std::nullopt;
        host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    uint32_t portNumber = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || portNumber > 65535)
        return std::nullopt;

    SocketAddress address;
    if (text.starts_with('[')) {
        auto &six = reinterpret_cast<sockaddr_in6 &>(address.storage);
        if (inet_pton(AF_INET6, host.c_str(), &six.sin6_addr) != 1) return std::nullopt;
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(uint16_t(portNumber));
        address.length = sizeof(sockaddr_in6);
    } else {
        auto &four = reinterpret_cast<sockaddr_in &>(address.storage);
        if (inet_pton(AF_INET, host.c_str(), &four.sin_addr) != 1) return std::nullopt;
        four.sin_family = AF_INET;
        four.sin_port = htons(uint16_t(portNumber));
        address.length = sizeof(sockaddr_in);
    }
    return address;
}

std::string SocketAddress::text() const
{
    char host[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET6) {
        const auto &six = reinterpret_cast<const sockaddr_in6 &>(storage);
        inet_ntop(AF_INET6, &six.sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(six.sin6_port));
    }
    const auto &four = reinterpret_cast<const sockaddr_in &>(storage);
    inet_ntop(AF_INET, &four.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(four.sin_port));
}

bool SocketAddress::loopback() const
{
    if (family() == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 &>(storage).sin6_addr);
    return (ntohl(reinterpret_cast<const sockaddr_in &>(storage).sin_addr.s_addr) >> 24) == 127;
}

bool SocketAddress::operator==(const SocketAddress &other) const
{
    if (family() != other.family()) return false;
    if (family() == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(storage);
        const auto &b = reinterpret_cast<const sockaddr_in6 &>(other.storage);
        return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    const auto &a = reinterpret_cast<const sockaddr_in &>(storage);
    const auto &b = reinterpret_cast<const sockaddr_in &>(other.storage);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

std::optional<std::pair<std::string, std::string>> settingLine(std::string_view line)
{
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return std::pair { lower(trimmed(line.substr(0, equals))),
        std::string(trimmed(line.substr(equals + 1))) };
}

std::expected<LayerSettings, LayerSettings::Failure> LayerSettings::read(
    std::span<const std::pair<std::string, std::string>> pairs)
{
    LayerSettings settings;
    std::vector<std::pair<std::string_view, std::string_view>> obfuscation;
    bool role = false, engine = false, network = false, engineKey = false, peerKey = false;
    const auto failure = [](std::string setting, std::string problem) {
        return std::unexpected(Failure { std::move(setting), std::move(problem) });
    };

    for (const auto &[rawKey, value] : pairs) {
        const std::string key = lower(rawKey);
        if (key == "role") {
            if (value == "client")
                settings.role = Role::client;
            else if (value == "server")
                settings.role = Role::server;
            else
                return failure(key, "neither client nor server");
            role = true;
        } else if (key == "engine" || key == "network") {
            const auto address = SocketAddress::parse(value);
            if (!address) return failure(key, "not an address with a port");
            (key == "engine" ? settings.engine : settings.network) = *address;
            (key == "engine" ? engine : network) = true;
        } else if (key == "fwmark") {
            settings.fwmark = number(value);
            if (!settings.fwmark) return failure(key, "not a number");
        } else if (key == "engine-key" || key == "peer-key") {
            const auto decoded = publicKey(value);
            if (!decoded) return failure(key, "not a base64 public key");
            (key == "engine-key" ? settings.engineKey : settings.peerKey) = *decoded;
            (key == "engine-key" ? engineKey : peerKey) = true;
        } else if (key == "mtu") {
            const auto mtu = number(value);
            if (!mtu) return failure(key, "not a number");
            // The bounds a configuration's MTU has: IPv4's least, the largest IP packet.
            if (*mtu < 576 || *mtu > 65535) return failure(key, "out of range 576-65535");
            settings.mtu = *mtu;
        } else if (key == "user") {
            if (value.empty()) return failure(key, "empty");
            settings.user = value;
        } else if (std::find(obfuscationKeys.begin(), obfuscationKeys.end(), key) != obfuscationKeys.end()) {
            obfuscation.emplace_back(rawKey, value);
        } else {
            return failure(key, "unknown setting");
        }
    }
    if (!role) return failure("role", "missing");
    if (!engine) return failure("engine", "missing");
    if (!network) return failure("network", "missing");
    if (!engineKey) return failure("engine-key", "missing");
    if (!peerKey) return failure("peer-key", "missing");
    // The engine side never leaves the machine.
    if (!settings.engine.loopback()) return failure("engine", "not a loopback address");

    const auto params = AmneziaParams::read(obfuscation);
    if (!params) {
        const auto name = AmneziaParams::name(params.error().parameter);
        return failure(lower(name), problemText(params.error().problem));
    }
    settings.params = *params;
    return settings;
}
