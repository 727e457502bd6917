#include "tunneld/kill_switch.h"

#include "tunneld/tunnel.h"

namespace {

// "table … ; delete table …" first: deleting a table that does not exist would fail the transaction.
QByteArray clearTable()
{
    const QByteArray table = KillSwitch::tableName;
    return "table " + table + "\ndelete table " + table + '\n';
}

// Not a braced list inside the coroutines: g++ 12 rejects those.
QStringList fromStandardInput()
{
    return { QStringLiteral("-f"), QStringLiteral("-") };
}

} // namespace

namespace KillSwitch {

QByteArray ruleset(const TunnelSettings &settings, bool localNetworks)
{
    const QByteArray name = settings.interfaceName.toLatin1();
    const QByteArray mark = QByteArray::number(settings.table);
    const QByteArray local4 = "{ 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 }";
    const QByteArray local6 = "{ fc00::/7, fe80::/10 }";
    // Neighbour discovery: without it no IPv6 neighbour, local or router, can be reached.
    const QByteArray discovery = "icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, "
                                 "nd-neighbor-advert } accept\n";
    QByteArray text = QByteArray("table ") + tableName + " {\n";
    text += "chain output {\ntype filter hook output priority filter; policy drop;\n";
    text += "oifname \"lo\" accept\noifname \"" + name + "\" accept\n";
    text += "meta mark " + mark + " meta l4proto udp ct mark set " + mark + " accept\n";
    text += "udp sport 68 udp dport 67 accept\nudp sport 546 udp dport 547 accept\n";
    if (localNetworks)
        text += "ip daddr " + local4 + " accept\nip6 daddr " + local6 + " accept\n" + discovery;
    text += "}\nchain input {\ntype filter hook input priority filter; policy drop;\n";
    text += "iifname \"lo\" accept\niifname \"" + name + "\" accept\n";
    text += "ct mark " + mark + " meta l4proto udp accept\n";
    text += "udp sport 67 udp dport 68 accept\nudp sport 547 udp dport 546 accept\n";
    if (localNetworks)
        text += "ip saddr " + local4 + " accept\nip6 saddr " + local6 + " accept\n" + discovery;
    text += "}\n}\n";
    return text;
}

QCoro::Task<CommandResult> install(const TunnelSettings &settings, bool localNetworks, bool replace)
{
    const QByteArray script = (replace ? clearTable() : QByteArray()) + ruleset(settings, localNetworks);
    co_return co_await runCommand(settings.nft, fromStandardInput(), script);
}

QCoro::Task<CommandResult> remove(const TunnelSettings &settings)
{
    co_return co_await runCommand(settings.nft, fromStandardInput(), clearTable());
}

} // namespace KillSwitch
