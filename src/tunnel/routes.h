#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// Reading the short texts users type for split tunnelling and own DNS.
namespace Tuning {

// Domain, exactly as handed to resolution, to its IPv4 texts in order of first arrival.
using ResolvedAddresses = QMap<QString, QStringList>;

// A lower-case ASCII domain of at least two labels, or nothing; addresses
// and networks are never domains.
std::optional<QString> domainName(QStringView text);

// The form a split-tunnel entry is stored in: a network (a /32 without its
// prefix, as written) or a domain; pasted web addresses lose scheme, port,
// path, query and fragment.
std::optional<QString> normalizedRoute(QStringView text);

// The own-DNS setting: IPv4 or IPv6 addresses exactly as written, in order,
// separated by ",", " ", ";" or line feeds. Nothing when empty or when any
// piece is not an address.
std::optional<QStringList> dnsServers(QStringView text);

} // namespace Tuning
