#pragma once

#include "protocol/extension_contract.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <optional>

// The tunnel service protocol, spoken by the service and by its clients; it is
// described in src/tunneld/PROTOCOL.md. One JSON object per line.
namespace TunnelProtocol {

inline constexpr int version = 1;
inline constexpr auto name = "pelno-tunneld";
inline constexpr qsizetype maxLineLength = 1024 * 1024;
// Networks of one tunnel: its allowed IPs, excluded networks and those added
// while it runs (FailureCode::TooManyNetworks past it).
inline constexpr qsizetype maxNetworks = 1024;

// Provider messages, the same bytes the extension contract names.
inline const QByteArray statusMessage = ExtensionContract::statusRequest();
inline const QByteArray logMessage = ExtensionContract::diagnosticsRequest();
inline const QByteArray forgetMessage = ExtensionContract::forgetRequest();
// "routes\n" and one network a line: more networks for the running tunnel, whose
// domains now have these addresses too. Answered "ok\n", or empty when refused.
inline const QByteArray routesMessage("routes\n");
// "exclude\n" and one network a line: more networks kept out of the running
// tunnel whatever its own networks (split "all but these"). Answered like routes.
inline const QByteArray excludeMessage("exclude\n");

// Operations, the "op" of a request.
namespace Op {
inline constexpr QLatin1StringView list("list");
inline constexpr QLatin1StringView save("save");
inline constexpr QLatin1StringView remove("remove");
inline constexpr QLatin1StringView start("start");
inline constexpr QLatin1StringView stop("stop");
inline constexpr QLatin1StringView status("status");
inline constexpr QLatin1StringView lastError("lastError");
inline constexpr QLatin1StringView message("message");
} // namespace Op

// What an event is about, its "event" member: the tunnel's status, or a
// change of the machine's networks (a link up or down, a default route come
// or gone), told to the running tunnel's owner, whose split domains may now
// have other addresses.
namespace Event {
inline constexpr QLatin1StringView status("status");
inline constexpr QLatin1StringView network("network");
} // namespace Event

// Members of greetings, requests, replies and events.
namespace Member {
inline constexpr QLatin1StringView protocol("protocol");
inline constexpr QLatin1StringView version("version");
inline constexpr QLatin1StringView id("id");
inline constexpr QLatin1StringView op("op");
inline constexpr QLatin1StringView ok("ok");
inline constexpr QLatin1StringView error("error");
inline constexpr QLatin1StringView event("event");
inline constexpr QLatin1StringView identifier("identifier");
inline constexpr QLatin1StringView configuration("configuration");
inline constexpr QLatin1StringView configurations("configurations");
inline constexpr QLatin1StringView options("options");
inline constexpr QLatin1StringView status("status");
inline constexpr QLatin1StringView connectedDate("connectedDate");
// In a status: the uid's kill switch holds while its tunnel is not up.
inline constexpr QLatin1StringView killSwitch("killSwitch");
inline constexpr QLatin1StringView data("data");
inline constexpr QLatin1StringView reason("reason"); // of a stop
// The error object.
inline constexpr QLatin1StringView domain("domain");
inline constexpr QLatin1StringView code("code");
inline constexpr QLatin1StringView description("description");
// A configuration.
inline constexpr QLatin1StringView localizedDescription("localizedDescription");
inline constexpr QLatin1StringView enabled("enabled");
inline constexpr QLatin1StringView onDemandEnabled("onDemandEnabled");
inline constexpr QLatin1StringView onDemandRules("onDemandRules");
inline constexpr QLatin1StringView providerBundleIdentifier("providerBundleIdentifier");
inline constexpr QLatin1StringView serverAddress("serverAddress");
inline constexpr QLatin1StringView providerConfiguration("providerConfiguration");
inline constexpr QLatin1StringView includeAllNetworks("includeAllNetworks");
inline constexpr QLatin1StringView excludeLocalNetworks("excludeLocalNetworks");
} // namespace Member

// The one reason a stop may give: the server did not answer. The tunnel keeps
// it as its last error (FailureCode::Unanswered).
inline constexpr QLatin1StringView unanswered("unanswered");

// The one on-demand rule a configuration may hold.
inline constexpr QLatin1StringView alwaysConnect("alwaysConnect");

// The tunnel's status, as the "status" member names it.
// reasserting: a tunnel of on-demand being brought back after it was lost.
enum class Status { disconnected, connecting, connected, disconnecting, reasserting };
QLatin1StringView statusName(Status status);
std::optional<Status> statusFromName(QStringView name);

// The service's own failures carry this domain and one of these codes.
inline constexpr auto errorDomain = ExtensionContract::errorDomain;
enum class FailureCode {
    MalformedRequest = 10,
    RequestTooLong = 11,
    UnknownOperation = 12,
    TooManyConnections = 13, // sent once, then the connection closes
    NoConfiguration = 20,
    OtherUserTunnel = 21,
    StorageFull = 22, // the uid's storage limit is reached
    NoSecret = 30,
    ScriptHooks = 31,
    NoPrivateKey = 32,
    NoAddress = 33,
    NoPeer = 34,
    BadConfigLine = 35,
    AmneziaMissing = 36,
    ControlCharacter = 37, // NUL or another control character in the configuration
    AmneziaParameter = 38, // an AmneziaWG parameter out of its bounds or clashing with another
    StepFailed = 40,
    HostNotFound = 41,
    EngineStopped = 42,
    EngineNotReady = 43,
    StoppedWhileStarting = 44,
    KillSwitchMissing = 45,
    HeldByKillSwitch = 60, // another account's kill switch holds the network
    TooManyNetworks = 61, // more than maxNetworks for one tunnel
    Unanswered = ExtensionContract::unansweredCode,
};

} // namespace TunnelProtocol
