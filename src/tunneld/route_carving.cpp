#include "tunneld/route_carving.h"

#include <algorithm>
#include <array>

namespace RouteCarving {

namespace {

using Bits = std::array<quint8, 16>; // IPv4 in the first four bytes

int width(const WgNetwork &network)
{
    return network.isIPv6() ? 128 : 32;
}

Bits bitsOf(const QHostAddress &address)
{
    Bits bits {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        for (int i = 0; i < 16; ++i)
            bits[i] = v6[i];
    } else {
        const quint32 v4 = address.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            bits[i] = quint8(v4 >> (24 - 8 * i));
    }
    return bits;
}

WgNetwork networkOf(const Bits &bits, int prefix, bool v6)
{
    if (v6) {
        Q_IPV6ADDR address;
        for (int i = 0; i < 16; ++i)
            address[i] = bits[i];
        return { QHostAddress(address), prefix };
    }
    const quint32 v4 = quint32(bits[0]) << 24 | quint32(bits[1]) << 16 | quint32(bits[2]) << 8 | bits[3];
    return { QHostAddress(v4), prefix };
}

Bits masked(Bits bits, int prefix)
{
    for (int i = 0; i < 16; ++i) {
        const int kept = std::clamp(prefix - 8 * i, 0, 8);
        bits[i] &= quint8(0xff00 >> kept);
    }
    return bits;
}

void carveInto(QList<WgNetwork> &into, const WgNetwork &route, const QList<WgNetwork> &excluded)
{
    bool inside = false; // an excluded network lies strictly within the route
    for (const WgNetwork &exclusion : excluded) {
        if (covers(exclusion, route)) return;
        if (covers(route, exclusion)) inside = true;
    }
    if (!inside) {
        if (!into.contains(route)) into << route;
        return;
    }
    // Prefixes either nest or are apart: halve until each half is clear or gone.
    const int prefix = route.prefix + 1;
    Bits upper = bitsOf(route.address);
    upper[route.prefix / 8] |= quint8(0x80 >> (route.prefix % 8));
    carveInto(into, { route.address, prefix }, excluded);
    carveInto(into, networkOf(upper, prefix, route.isIPv6()), excluded);
}

} // namespace

WgNetwork normalized(const WgNetwork &network)
{
    return networkOf(masked(bitsOf(network.address), network.prefix), network.prefix, network.isIPv6());
}

bool covers(const WgNetwork &outer, const WgNetwork &inner)
{
    if (outer.isIPv6() != inner.isIPv6() || outer.prefix > inner.prefix) return false;
    return masked(bitsOf(outer.address), outer.prefix) == masked(bitsOf(inner.address), outer.prefix);
}

QList<WgNetwork> carved(const QList<WgNetwork> &routes, const QList<WgNetwork> &excluded)
{
    QList<WgNetwork> clear;
    for (const WgNetwork &exclusion : excluded)
        if (exclusion.prefix >= 0 && exclusion.prefix <= width(exclusion)) clear << normalized(exclusion);
    QList<WgNetwork> result;
    for (const WgNetwork &route : routes)
        if (route.prefix >= 0 && route.prefix <= width(route)) carveInto(result, normalized(route), clear);
    return result;
}

} // namespace RouteCarving
