#pragma once

#include "tunneld/wg_config.h"

#include <QList>

// The tunnel's routes in the main table with its excluded networks cut out:
// the kernel picks the longest matching prefix, so a route that covers an
// excluded address would take it into the tunnel whatever a rule says. What
// is cut out falls through to the machine's own, less specific routes.
namespace RouteCarving {

// Host bits cleared ("10.70.0.5/24" is 10.70.0.0/24).
WgNetwork normalized(const WgNetwork &network);
// Whether `outer` holds every address of `inner` (same family, shorter or equal prefix).
bool covers(const WgNetwork &outer, const WgNetwork &inner);
// The routes less every excluded address, as few prefixes as that takes, in
// the routes' order (a route split in two gives its lower half first).
QList<WgNetwork> carved(const QList<WgNetwork> &routes, const QList<WgNetwork> &excluded);

} // namespace RouteCarving
