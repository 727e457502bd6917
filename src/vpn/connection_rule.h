#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// The liveness verdict the interface shows, in this order.
// VPN::Answer follows these numbers.
enum class ConnectionState { connecting, connected, stopped, unanswered };

// Reading the tunnel's answer to a status request.
namespace ConnectionRule {

struct Report { // the engine is up
    bool keepalive = false; // a positive keepalive interval is configured
    bool handshake = false; // a handshake has happened, or the peer has answered
    // The newest handshake, seconds since 1970, when one is given as a plain number.
    std::optional<qint64> handshakeAt;
    // What carries the tunnel, as the service names it ("kernel", "pelno-awg+wireguard-go"); empty when not
    // said.
    QString engine {};
    bool operator==(const Report &) const = default;
};
struct Down { // the engine is down
    bool answered = false;
    bool operator==(const Down &) const = default;
};
struct Foreign { // a reply of another form
    bool operator==(const Foreign &) const = default;
};
struct Silent { // no usable reply
    bool operator==(const Silent &) const = default;
};
using Reading = std::variant<Report, Down, Foreign, Silent>;

// The reply's text: absent for no data or data that is not UTF-8.
std::optional<QString> replyText(const std::optional<QByteArray> &data);
Reading parse(const std::optional<QString> &text);
// The engine's name for people: "AmneziaWG через слой Pelno, WireGuard в ядре Linux".
QString engineText(const QString &engine);

} // namespace ConnectionRule
