#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <variant>

class InterfaceLanguage;

// The liveness verdict (VPN::answerOf gives the interface's name of it).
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
// A server that has not answered this long after the tunnel came up is silent.
inline constexpr std::chrono::seconds silenceGrace { 35 };
// A live session renews its handshake every two minutes; one older than this,
// with keepalive on, means the server has gone silent.
inline constexpr std::chrono::seconds handshakeLimit { 180 };

// What a verdict is judged against besides the reading.
struct Moment {
    std::chrono::seconds up { 0 }; // since the tunnel came up; 0 while that is not known
    qint64 now = 0; // seconds since 1970
    bool confirmed = false; // the server has answered before
    std::optional<ConnectionState> last; // the verdict published last
    bool onDemand = false; // automatic connection, as the entry was loaded
};
struct Verdict {
    ConnectionState state = ConnectionState::connecting;
    // Silent past the grace with automatic connection off as loaded: the saved
    // entry is read again, as automatic connection may have been switched on
    // elsewhere; the state is `stopped` unless it now is on (`unanswered`).
    bool recheck = false;
    bool operator==(const Verdict &) const = default;
};
Verdict verdict(const Reading &reading, const Moment &moment);

// The engine's name for people: "AmneziaWG через слой Pelno, WireGuard в ядре Linux".
QString engineText(const QString &engine, const InterfaceLanguage &language);

} // namespace ConnectionRule
