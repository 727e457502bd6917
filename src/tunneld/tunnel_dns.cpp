// The tunnel's DNS: through resolvectl, or resolv.conf written in place.
#include "tunneld/command.h"
#include "tunneld/failure.h"
#include "tunneld/tunnel.h"
#include "tunneld/tunnel_files.h"

#include <QFile>

using TunnelFiles::isExecutable;
using TunnelFiles::writeFile;

// Hands the configured DNS servers and search domains to the system while the tunnel is up. With
// an executable resolvectl they are set on the tunnel's own link; without one, setResolvConf()
// rewrites the resolver file instead. Both paths first journal an undo and push it on the shared
// undo list, then make the change, so a step that fails halfway can still be taken back. A
// configuration without DNS servers changes nothing, even when it lists search domains.
QCoro::Task<> Tunnel::setDns()
{
    const WgConfig &config = plan.config;
    if (config.dns.isEmpty()) co_return;
    if (!isExecutable(settings.resolvectl)) {
        co_await setResolvConf();
        co_return;
    }
    checkCancelled();
    const QString name = settings.interfaceName;
    QStringList servers;
    for (const QHostAddress &address : config.dns)
        servers << address.toString();
    QStringList domains = config.dnsSearch;
    // To systemd-resolved "~." sends lookups of every domain to this link, so only a tunnel with a
    // default route gets it.
    if (hasDefaultRoute(false) || hasDefaultRoute(true)) domains << QStringLiteral("~.");
    const QStringList dns = QStringList { "dns", name } + servers;
    const QStringList domain = QStringList { "domain", name } + domains;
    log(QStringLiteral("[#] ") + commandText(settings.resolvectl, dns));
    // One revert takes back both commands below.
    Undo revert = Undo::command(settings.resolvectl, { "revert", name });
    remember(revert);
    undos.push_back(std::move(revert));
    co_await run(settings.resolvectl, dns);
    if (!domains.isEmpty()) {
        log(QStringLiteral("[#] ") + commandText(settings.resolvectl, domain));
        co_await run(settings.resolvectl, domain);
    }
}

QCoro::Task<> Tunnel::setResolvConf()
{
    checkCancelled();
    const QString path = settings.resolvConf;
    QFile current(path);
    // Kept beside the bytes, as an absent file and an empty one both leave original empty.
    const bool existed = current.exists();
    QByteArray original;
    if (existed) {
        if (!current.open(QIODevice::ReadOnly))
            throw Failures::stepFailed(QStringLiteral("read %1").arg(path), current.errorString());
        original = current.readAll();
        current.close();
    }
    QByteArray content = "# written by pelno-tunneld while its tunnel is up\n";
    for (const QHostAddress &address : plan.config.dns)
        content += "nameserver " + address.toString().toLatin1() + '\n';
    if (!plan.config.dnsSearch.isEmpty())
        content += "search " + plan.config.dnsSearch.join(u' ').toLatin1() + '\n';
    log(QStringLiteral("[#] write %1").arg(path));
    // Journaled first (and on disk), so a service that dies meanwhile restores it at its next start.
    Undo restore = Undo::restore(Undo::RestoreFile, path, original, existed);
    remember(restore);
    undos.push_back(std::move(restore));
    // In place: resolv.conf is often a link that must stay one.
    if (!writeFile(path, content))
        throw Failures::stepFailed(QStringLiteral("write %1").arg(path), QString());
    co_return;
}
