/*
 * Pins the mapping between tunnel states and their names in both directions, so that the two
 * conversions cannot drift apart.
 */
#include "protocol/tunnel_protocol.h"

#include <gtest/gtest.h>

using namespace TunnelProtocol;

TEST(TunnelProtocol, StatusNamesReadBackAsTheirStatus)
{
    const std::pair<Status, const char *> cases[] = {
        { Status::disconnected, "disconnected" },
        { Status::connecting, "connecting" },
        { Status::connected, "connected" },
        { Status::disconnecting, "disconnecting" },
        { Status::reasserting, "reasserting" },
    };
    for (const auto &[status, name] : cases) {
        EXPECT_EQ(statusName(status), QLatin1StringView(name));
        EXPECT_EQ(statusFromName(QString::fromLatin1(name)), status) << name;
    }
    // Matching is exact: another case, a trailing space or empty text gives no status, not a
    // default one.
    for (const char *unknown : { "", "Connected", "invalid", "connected " })
        EXPECT_EQ(statusFromName(QString::fromLatin1(unknown)), std::nullopt) << unknown;
}
