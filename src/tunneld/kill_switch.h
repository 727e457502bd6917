#pragma once

#include "tunneld/command.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

struct TunnelSettings;

// The kill switch: one nftables table of the service's own that drops every
// packet in and out but those of loopback, the tunnel, the engine's own UDP
// (marked with the tunnel's firewall mark; its replies follow by their
// connection's mark), DHCP and, when asked, the local networks. Put in place
// and taken away as one transaction; no other table is ever touched.
namespace KillSwitch {

inline constexpr auto tableName = "inet pelno";

// The table's rules, without the commands that put them in place.
QByteArray ruleset(const TunnelSettings &settings, bool localNetworks);
// Makes the table, or with `replace` replaces the one there, in one
// transaction. (Replacing costs the kernel a grace period: some 20 ms.)
QCoro::Task<CommandResult> install(const TunnelSettings &settings, bool localNetworks, bool replace);
// Deletes the table; a table that is not there is no failure.
QCoro::Task<CommandResult> remove(const TunnelSettings &settings);

} // namespace KillSwitch
