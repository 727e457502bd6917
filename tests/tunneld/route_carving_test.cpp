// The tunnel's main-table routes with its excluded networks cut out.
#include "tunneld/route_carving.h"

#include <gtest/gtest.h>

namespace {

QList<WgNetwork> networks(const QStringList &texts)
{
    QList<WgNetwork> list;
    for (const QString &text : texts) {
        const auto network = WgNetwork::parse(text);
        EXPECT_TRUE(network) << qPrintable(text);
        if (network) list << *network;
    }
    return list;
}

QStringList texts(const QList<WgNetwork> &list)
{
    QStringList result;
    for (const WgNetwork &network : list)
        result << network.text();
    return result;
}

struct CarveCase {
    const char *name;
    QStringList routes;
    QStringList excluded;
    QStringList carved;
};

const CarveCase carveCases[] = {
    { "nothing excluded", { "10.70.0.0/24" }, {}, { "10.70.0.0/24" } },
    { "an exclusion elsewhere", { "10.70.0.0/24" }, { "198.51.100.0/24", "fd00::/8" }, { "10.70.0.0/24" } },
    { "one host of the tunnel's network", { "10.70.0.0/24" }, { "10.70.0.5" },
        { "10.70.0.0/30", "10.70.0.4/32", "10.70.0.6/31", "10.70.0.8/29", "10.70.0.16/28", "10.70.0.32/27",
            "10.70.0.64/26", "10.70.0.128/25" } },
    { "the last host", { "10.70.0.0/30" }, { "10.70.0.3/32" }, { "10.70.0.0/31", "10.70.0.2/32" } },
    { "the route itself", { "10.70.0.0/24", "10.80.0.0/16" }, { "10.70.0.0/24" }, { "10.80.0.0/16" } },
    { "a wider exclusion takes the whole route", { "10.70.0.0/24", "192.0.2.0/24" }, { "10.0.0.0/8" },
        { "192.0.2.0/24" } },
    { "two halves", { "10.70.0.0/24" }, { "10.70.0.0/25", "10.70.0.128/25" }, {} },
    { "host bits of either side do not count", { "10.70.0.9/24" }, { "10.70.0.130/25" }, { "10.70.0.0/25" } },
    { "two hosts", { "192.0.2.0/29" }, { "192.0.2.1", "192.0.2.6" },
        { "192.0.2.0/32", "192.0.2.2/31", "192.0.2.4/31", "192.0.2.7/32" } },
    { "a host route the same as the exclusion", { "203.0.113.8/32" }, { "203.0.113.8/32" }, {} },
    { "IPv6 is carved by its own family", { "fd10::/126", "10.70.0.0/31" }, { "fd10::2/128" },
        { "fd10::/127", "fd10::3/128", "10.70.0.0/31" } },
    { "an IPv4 default exclusion leaves IPv6 alone", { "fd10::/64" }, { "0.0.0.0/0" }, { "fd10::/64" } },
};

TEST(RouteCarving, CutsEveryExcludedAddressOutOfTheRoutes)
{
    for (const CarveCase &c : carveCases) {
        const QList<WgNetwork> result = RouteCarving::carved(networks(c.routes), networks(c.excluded));
        EXPECT_EQ(texts(result), c.carved) << c.name;
        // Whatever the shape: no piece holds an excluded address, none is lost.
        for (const WgNetwork &piece : result)
            for (const WgNetwork &exclusion : networks(c.excluded)) {
                EXPECT_FALSE(RouteCarving::covers(piece, exclusion)) << c.name;
                EXPECT_FALSE(RouteCarving::covers(exclusion, piece)) << c.name;
            }
    }
}

TEST(RouteCarving, CarvingAgainGivesTheSameAsCarvingAllAtOnce)
{
    // A running tunnel carves its routes again for each exclusion that comes in.
    const auto routes = networks({ "10.70.0.0/24", "10.71.0.0/16" });
    const auto first = networks({ "10.70.0.5" });
    const auto later = networks({ "10.70.0.200", "10.71.3.0/24" });
    const auto stepwise = RouteCarving::carved(RouteCarving::carved(routes, first), later);
    auto all = first;
    all << later;
    EXPECT_EQ(texts(stepwise), texts(RouteCarving::carved(routes, all)));
}

} // namespace
