// The tunnel's addresses, routes and routing rules, and the networks added to
// it or kept out of it while it is up.
#include "tunneld/command.h"
#include "tunneld/failure.h"
#include "tunneld/route_carving.h"
#include "tunneld/tunnel.h"
#include "tunneld/tunnel_files.h"

#include <QFile>

using TunnelFiles::writeFile;

namespace {

// Ranges that never leave the local link or site.
const char *const localRanges[]
    = { "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "fc00::/7", "fe80::/10" };

constexpr int excludePriority = 32760;
constexpr int suppressPriority = 32761;
constexpr int tunnelPriority = 32762;

QString family(bool v6)
{
    return v6 ? QStringLiteral("-6") : QStringLiteral("-4");
}

} // namespace

QCoro::Task<> Tunnel::addRule(QString family, QStringList rule)
{
    const QStringList add = QStringList { family, "rule", "add" } + rule;
    const QStringList remove = QStringList { family, "rule", "delete" } + rule;
    // The same rule can only be one an earlier tunnel of this service left.
    co_await replacing(add, command(remove), remove);
}

QCoro::Task<> Tunnel::addNetworks(QList<WgNetwork> networks)
{
    if (!isUp || plan.config.peers.isEmpty() || !plan.config.routes) co_return;
    if (hasDefaultRoute(false) || hasDefaultRoute(true)) {
        // A full tunnel takes everything already: what a domain adds is what it keeps out.
        QList<WgNetwork> outside;
        for (const WgNetwork &network : networks)
            if (hasDefaultRoute(network.isIPv6())) outside << network;
        co_await excludeNetworks(outside);
        co_return;
    }
    const QString name = settings.interfaceName;
    WgPeer &peer = plan.config.peers.first();
    for (const WgNetwork &network : networks) {
        if (peer.allowedIPs.contains(network)) continue;
        log(QStringLiteral("[#] configure %1: allowed-ips +%2").arg(name, network.text()));
        if (engine == Engine::Kernel) {
            // wg set replaces the list: the whole of it goes.
            QStringList all;
            for (const WgNetwork &allowed : peer.allowedIPs)
                all << allowed.text();
            all << network.text();
            const QStringList replace { "set", name, "peer", QString::fromLatin1(peer.publicKey.toBase64()),
                "allowed-ips", all.join(u',') };
            co_await run(kernelTool, replace);
        } else {
            const QByteArray request = "set=1\npublic_key=" + peer.publicKey.toHex()
                + "\nupdate_only=true\nallowed_ip=" + network.text().toLatin1() + "\n\n";
            const auto answer = co_await uapiExchange(uapiSocket(), request);
            if (!answer || uapiErrno(*answer) != 0)
                throw Failures::stepFailed(QStringLiteral("configure %1").arg(name), QString());
        }
        peer.allowedIPs << network;
        for (const WgNetwork &piece : RouteCarving::carved({ network }, plan.exclude))
            if (!mainRoutes.contains(piece)) co_await addRoute(piece);
    }
}

QCoro::Task<> Tunnel::excludeNetworks(QList<WgNetwork> networks)
{
    if (!isUp || !plan.config.routes) co_return;
    QList<WgNetwork> fresh;
    for (const WgNetwork &network : networks)
        if (!plan.exclude.contains(network) && !fresh.contains(network)) fresh << network;
    if (fresh.isEmpty()) co_return;
    for (const WgNetwork &network : fresh) {
        if (hasDefaultRoute(network.isIPv6())) co_await addExcludeRule(network);
        plan.exclude << network;
    }
    // The narrower pieces go in before the wider route goes, so the rest of it never leaves the tunnel.
    const QList<WgNetwork> before = mainRoutes;
    const QList<WgNetwork> after = RouteCarving::carved(before, fresh);
    for (const WgNetwork &piece : after)
        if (!before.contains(piece)) co_await addRoute(piece);
    for (const WgNetwork &route : before)
        if (!after.contains(route)) co_await removeRoute(route);
}

QCoro::Task<> Tunnel::addAddresses()
{
    const QString name = settings.interfaceName;
    for (const WgNetwork &address : plan.config.addresses) {
        const QString v = family(address.isIPv6());
        const QStringList add { v, "address", "add", address.addressText(), "dev", name };
        const QStringList remove { v, "address", "delete", address.addressText(), "dev", name };
        co_await change(add, withInterface(remove));
    }
}

QCoro::Task<> Tunnel::addRoute(WgNetwork network)
{
    const QString v = family(network.isIPv6());
    const QStringList add { v, "route", "add", network.text(), "dev", settings.interfaceName };
    const QStringList remove { v, "route", "delete", network.text(), "dev", settings.interfaceName };
    co_await change(add, withInterface(remove));
    mainRoutes << network;
}

QCoro::Task<> Tunnel::removeRoute(WgNetwork network)
{
    checkCancelled();
    const QString v = family(network.isIPv6());
    const QStringList remove { v, "route", "delete", network.text(), "dev", settings.interfaceName };
    log(QStringLiteral("[#] ") + commandText(settings.ip, remove));
    co_await run(settings.ip, remove);
    mainRoutes.removeAll(network);
    const auto made = std::find_if(undos.begin(), undos.end(), [&](const Undo &undo) {
        return undo.kind == Undo::Command && undo.program == settings.ip && undo.arguments == remove;
    });
    if (made == undos.end()) co_return;
    if (journal) journal->drop(made->id);
    undos.erase(made);
}

QCoro::Task<> Tunnel::addExcludeRule(WgNetwork network)
{
    const QStringList rule { "to", network.text(), "table", "main", "priority",
        QString::number(excludePriority) };
    co_await addRule(family(network.isIPv6()), rule);
}

QCoro::Task<> Tunnel::addRoutes()
{
    if (!plan.config.routes) co_return;
    const QString name = settings.interfaceName;
    const QString table = QString::number(settings.table);
    QList<WgNetwork> routes;
    for (const WgPeer &peer : plan.config.peers)
        for (const WgNetwork &network : peer.allowedIPs)
            if (!network.isDefault() && !routes.contains(network)) routes << network;
    // The main table never holds a route into the tunnel for an excluded address, whatever the
    // tunnel's networks; longest prefixes first, as the kernel would pick them anyway.
    routes = RouteCarving::carved(routes, plan.exclude);
    std::stable_sort(routes.begin(), routes.end(), [](auto &a, auto &b) { return a.prefix > b.prefix; });
    for (const WgNetwork &network : routes)
        co_await addRoute(network);
    for (const bool v6 : { false, true }) {
        if (!hasDefaultRoute(v6)) continue;
        const QString v = family(v6);
        const QString any = v6 ? QStringLiteral("::/0") : QStringLiteral("0.0.0.0/0");
        // Everything not marked by the engine itself goes to the tunnel's table;
        // the main table still answers for its specific routes.
        const QStringList add { v, "route", "add", any, "dev", name, "table", table };
        const QStringList remove { v, "route", "delete", any, "dev", name, "table", table };
        // The table is the service's own: a default route there is left from before.
        const QStringList flush { v, "route", "flush", "table", table };
        co_await replacing(add, withInterface(remove), flush);
        const QStringList tunnelRule { "not", "fwmark", table, "table", table, "priority",
            QString::number(tunnelPriority) };
        co_await addRule(v, tunnelRule);
        const QStringList suppressRule { "table", "main", "suppress_prefixlength", "0", "priority",
            QString::number(suppressPriority) };
        co_await addRule(v, suppressRule);
        for (const WgNetwork &network : plan.exclude)
            if (network.isIPv6() == v6) co_await addExcludeRule(network);
        if (plan.excludeLocal) {
            for (const char *range : localRanges) {
                const auto network = WgNetwork::parse(QString::fromLatin1(range));
                if (network->isIPv6() != v6) continue;
                // Only the routes the machine really has there, never its default route.
                const QStringList rule { "to", network->text(), "table", "main", "suppress_prefixlength", "0",
                    "priority", QString::number(excludePriority) };
                co_await addRule(v, rule);
            }
        }
        if (!v6) setSysctl(QStringLiteral("net/ipv4/conf/all/src_valid_mark"), "1");
    }
}

void Tunnel::setSysctl(const QString &key, const QByteArray &value)
{
    // Replies to the engine's marked packets must pass the reverse-path check.
    const QString path = settings.sysctlDir + u'/' + key;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray old = file.readAll().trimmed();
    file.close();
    if (old == value) return;
    log(QStringLiteral("[#] %1 = %2").arg(path, QString::fromLatin1(value)));
    Undo undo = Undo::restore(Undo::RestoreSysctl, path, old + '\n', true);
    remember(undo);
    if (writeFile(path, value + '\n'))
        undos.push_back(std::move(undo));
    else if (journal)
        journal->drop(undo.id);
}
