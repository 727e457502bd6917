#include "protocol/tunnel_protocol.h"

namespace TunnelProtocol {

namespace {

constexpr QLatin1StringView statusNames[] = {
    QLatin1StringView("disconnected"),
    QLatin1StringView("connecting"),
    QLatin1StringView("connected"),
    QLatin1StringView("disconnecting"),
    QLatin1StringView("reasserting"),
};

} // namespace

QLatin1StringView statusName(Status status)
{
    return statusNames[int(status)];
}

std::optional<Status> statusFromName(QStringView name)
{
    for (int i = 0; i < int(std::size(statusNames)); ++i)
        if (name == statusNames[i]) return Status(i);
    return std::nullopt;
}

} // namespace TunnelProtocol
