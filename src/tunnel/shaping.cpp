#include "tunnel/shaping.h"

#include "formats/config_lines.h"
#include "tunnel/cidr.h"

#include <optional>

namespace Tuning {

namespace {

using ConfigLines::equalsLower;
using ConfigLines::trimmed;

// Unlike the field table's key/value rule, an "=" at the very start of a
// line is not skipped: it gives an empty key that matches nothing.
struct LineKey {
    QStringView key; // trimmed, case as written
    QStringView value; // everything after the "=", comment cut off
};

std::optional<LineKey> lineKey(QStringView line)
{
    const QStringView content = ConfigLines::withoutComment(line);
    const qsizetype at = content.indexOf(u'=');
    if (at < 0) return std::nullopt;
    return LineKey { trimmed(content.first(at)), content.sliced(at + 1) };
}

bool hasKey(QStringView line, QLatin1StringView key)
{
    const auto found = lineKey(line);
    return found && equalsLower(found->key, key);
}

void appendOnce(QList<CIDR> &networks, const CIDR &network)
{
    if (!networks.contains(network)) networks.append(network);
}

QList<CIDR> splitNetworks(const QStringList &routes, const ResolvedAddresses &resolved)
{
    QList<CIDR> networks;
    for (const QString &route : routes) {
        if (const auto network = CIDR::parse(route)) {
            appendOnce(networks, *network);
        } else if (const auto domain = domainName(route)) {
            for (const QString &address : resolved.value(*domain))
                if (const auto host = CIDR::parse(address)) appendOnce(networks, *host);
        }
    }
    return networks;
}

// The IPv4 DNS servers the text names, so they stay reachable through a narrowed tunnel.
QList<CIDR> dnsNetworks(const QList<QStringView> &lines)
{
    const auto dns = QLatin1StringView("dns");
    QList<CIDR> networks;
    for (QStringView line : lines) {
        const auto found = lineKey(line);
        if (!found || !equalsLower(found->key, dns)) continue;
        for (QStringView piece : trimmed(found->value).split(u',', Qt::SkipEmptyParts))
            if (const auto network = CIDR::parse(trimmed(piece))) networks.append(*network);
    }
    return networks;
}

QString joinedDescriptions(const QList<CIDR> &networks)
{
    QStringList texts;
    for (const CIDR &network : networks)
        texts.append(network.description());
    return texts.join(QLatin1StringView(", "));
}

} // namespace

std::expected<Shaped, Failure> shape(
    QStringView config, const TunnelOptions &options, const ResolvedAddresses &resolved)
{
    QList<QStringView> lines = ConfigLines::splitLines(config);

    QString dnsLine; // owns the text of the inserted line while `lines` views it
    if (options.customDNS) {
        const auto servers = dnsServers(options.dns);
        if (!servers) return std::unexpected(Failure::dns);
        lines.removeIf([](QStringView line) { return hasKey(line, QLatin1StringView("dns")); });
        // The whole line must be the header: one followed by a comment does not count.
        const auto header = std::find_if(lines.begin(), lines.end(),
            [](QStringView line) { return equalsLower(trimmed(line), QLatin1StringView("[interface]")); });
        if (header == lines.end()) return std::unexpected(Failure::noInterface);
        dnsLine = QStringLiteral("DNS = ") + servers->join(QLatin1StringView(", "));
        lines.insert(header + 1, dnsLine);
    }

    if (options.split == SplitMode::off) return Shaped { ConfigLines::joinLines(lines), {} };

    QList<CIDR> networks = splitNetworks(options.routes, resolved);
    if (options.split == SplitMode::except) {
        QStringList excluded;
        for (const CIDR &network : networks)
            excluded.append(network.description());
        return Shaped { ConfigLines::joinLines(lines), excluded };
    }

    if (networks.isEmpty()) return std::unexpected(Failure::emptySplit);
    for (const CIDR &network : dnsNetworks(lines))
        appendOnce(networks, network);

    const QString allowedLine = QStringLiteral("AllowedIPs = ") + joinedDescriptions(networks);
    QList<QStringView> shaped;
    shaped.reserve(lines.size());
    bool replaced = false;
    for (QStringView line : lines) {
        if (hasKey(line, QLatin1StringView("allowedips"))) {
            if (!replaced) shaped.append(allowedLine);
            replaced = true;
            continue;
        }
        shaped.append(line);
    }
    return Shaped { ConfigLines::joinLines(shaped), {} };
}

} // namespace Tuning
