#pragma once

#include "records/saved.h"
#include "tunnel/routes.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <expected>

// Adapting a server's configuration to the user's tunnel options for one
// connection: own DNS servers and split tunnelling. The stored profile is
// never changed, and every line the options do not touch is kept as written.
namespace Tuning {

enum class Failure { dns, noInterface, emptySplit };

struct Shaped {
    QString config;
    // Networks the tunnel must leave out ("10.0.0.0/8"); only in mode except.
    QStringList excluded;
    bool operator==(const Shaped &) const = default;
};

std::expected<Shaped, Failure> shape(
    QStringView config, const TunnelOptions &options, const ResolvedAddresses &resolved);

} // namespace Tuning
