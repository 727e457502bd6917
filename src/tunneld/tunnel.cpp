#include "tunneld/tunnel.h"

#include "records/errors.h"
#include "tunnel/resolution.h"
#include "tunneld/command.h"
#include "tunneld/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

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

bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString backupPath(const TunnelSettings &settings)
{
    return settings.stateDir + QStringLiteral("/resolv.conf.saved");
}

QString endpointText(const QHostAddress &address, quint16 port)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return u'[' + address.toString() + QStringLiteral("]:") + QString::number(port);
    return address.toString() + u':' + QString::number(port);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // Written in place: resolv.conf is often a link that must stay one.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(content) == content.size() && file.flush();
}

} // namespace

Tunnel::Tunnel(TunnelSettings tunnelSettings, TunnelPlan tunnelPlan, Log logger)
    : settings(std::move(tunnelSettings))
    , plan(std::move(tunnelPlan))
    , log(std::move(logger))
{
}

Tunnel::~Tunnel()
{
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

QString Tunnel::uapiSocket() const
{
    return settings.uapiDir + u'/' + settings.interfaceName + QStringLiteral(".sock");
}

bool Tunnel::hasDefaultRoute(bool v6) const
{
    if (!plan.config.routes) return false;
    for (const WgPeer &peer : plan.config.peers)
        for (const WgNetwork &network : peer.allowedIPs)
            if (network.isDefault() && network.isIPv6() == v6) return true;
    return false;
}

void Tunnel::checkCancelled() const
{
    if (cancellation.cancelled()) throw Cancelled();
}

QCoro::Task<> Tunnel::run(QString program, QStringList arguments, QByteArray input)
{
    const CommandResult result = co_await runCommand(program, arguments, input);
    // A tool fed secrets may quote its input back; then only its exit code is told.
    const QString detail = input.isEmpty() ? QString::fromUtf8(result.errors).trimmed()
                                           : QStringLiteral("exit code %1").arg(result.exitCode);
    if (!result.ok()) throw Failures::stepFailed(commandText(program, arguments), detail);
}

QCoro::Task<> Tunnel::change(QStringList arguments, Undo undo)
{
    checkCancelled();
    log(QStringLiteral("[#] ") + commandText(settings.ip, arguments));
    co_await run(settings.ip, arguments);
    undos.push_back(std::move(undo));
}

Tunnel::Undo Tunnel::command(const QStringList &arguments) const
{
    return { Undo::Command, settings.ip, arguments };
}

QCoro::Task<> Tunnel::addRule(QString family, QStringList rule)
{
    const QStringList add = QStringList { family, "rule", "add" } + rule;
    const QStringList remove = QStringList { family, "rule", "delete" } + rule;
    co_await change(add, command(remove));
}

QCoro::Task<> Tunnel::up()
{
    std::exception_ptr failure;
    try {
        const QStringList endpoints = co_await resolveEndpoints();
        co_await createInterface();
        co_await configure(endpoints);
        co_await addAddresses();
        checkCancelled();
        const QString mtu = QString::number(plan.config.mtu.value_or(1420));
        const QStringList linkUp { "link", "set", "mtu", mtu, "up", "dev", settings.interfaceName };
        log(QStringLiteral("[#] ") + commandText(settings.ip, linkUp));
        co_await run(settings.ip, linkUp);
        co_await addRoutes();
        co_await setDns();
        checkCancelled();
        isUp = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[!] bring-up failed, undoing"));
        co_await undoAll();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> Tunnel::down()
{
    isUp = false;
    co_await undoAll();
}

QCoro::Task<> Tunnel::undoAll()
{
    stopping = true;
    while (!undos.empty()) {
        Undo undo = std::move(undos.back());
        undos.pop_back();
        co_await runUndo(std::move(undo));
    }
    engine = Engine::None;
}

QCoro::Task<> Tunnel::runUndo(Undo undo)
{
    switch (undo.kind) {
    case Undo::Command: {
        log(QStringLiteral("[#] ") + commandText(undo.program, undo.arguments));
        const CommandResult result = co_await runCommand(undo.program, undo.arguments);
        if (!result.ok()) log(QStringLiteral("[!] ") + QString::fromUtf8(result.errors).trimmed());
        break;
    }
    case Undo::StopEngine:
        if (process && process->state() != QProcess::NotRunning) {
            log(QStringLiteral("[#] stop %1").arg(QFileInfo(process->program()).fileName()));
            process->disconnect(this);
            process->terminate();
            if (!co_await qCoro(*process).waitForFinished(std::chrono::seconds(3))) process->kill();
            co_await qCoro(*process).waitForFinished(std::chrono::seconds(1));
        }
        process.reset();
        QFile::remove(uapiSocket());
        break;
    case Undo::RestoreFile:
        log(QStringLiteral("[#] restore %1").arg(undo.path));
        if (!writeFile(undo.path, undo.content)) log(QStringLiteral("[!] cannot write %1").arg(undo.path));
        QFile::remove(backupPath(settings));
        break;
    case Undo::RestoreSysctl:
        log(QStringLiteral("[#] restore %1").arg(undo.path));
        writeFile(undo.path, undo.content);
        break;
    }
}

QCoro::Task<QStringList> Tunnel::resolveEndpoints()
{
    QStringList endpoints;
    for (const WgPeer &peer : plan.config.peers) {
        if (peer.endpointHost.isEmpty()) {
            endpoints << QString();
            continue;
        }
        QHostAddress address(peer.endpointHost);
        if (address.isNull()) {
            const QString host = peer.endpointHost;
            log(QStringLiteral("[#] resolve %1").arg(host));
            // The app's own bounded system lookup: getaddrinfo on a worker pool
            // with a time limit. (QHostInfo from worker threads corrupts its
            // cache when the application shuts down.)
            const QStringList addresses = co_await Tuning::system(host);
            if (addresses.isEmpty())
                throw Failures::hostNotFound(host);
            address = QHostAddress(addresses.first());
        }
        endpoints << endpointText(address, peer.endpointPort);
    }
    co_return endpoints;
}

QCoro::Task<> Tunnel::createInterface()
{
    checkCancelled();
    const QString name = settings.interfaceName;
    if (plan.config.needsAmnezia()) {
        if (!isExecutable(settings.amneziawgGo))
            throw Failures::amneziaMissing();
        co_await startUserspace(settings.amneziawgGo);
        co_return;
    }
    const QStringList kernelLink { "link", "add", name, "type", "wireguard" };
    log(QStringLiteral("[#] ") + commandText(settings.ip, kernelLink));
    const CommandResult kernel = co_await runCommand(settings.ip, kernelLink);
    if (kernel.ok()) {
        engine = Engine::Kernel;
        undos.push_back({ Undo::Command, settings.ip, { "link", "delete", "dev", name } });
        co_return;
    }
    log(QStringLiteral("[!] no kernel WireGuard, using %1").arg(QFileInfo(settings.wireguardGo).fileName()));
    co_await startUserspace(settings.wireguardGo);
}

QCoro::Task<> Tunnel::startUserspace(QString program)
{
    const QString name = settings.interfaceName;
    // A socket left by an engine that died would take the place of the new one.
    QFile::remove(uapiSocket());
    log(QStringLiteral("[#] ") + commandText(program, { "-f", name }));
    process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(program);
    process->setArguments({ "-f", name });
    engine = Engine::Userspace;
    undos.push_back({ Undo::StopEngine });
    if (!co_await qCoro(*process).start(QIODevice::ReadOnly, std::chrono::seconds(5)))
        throw Failures::stepFailed(commandText(program, { "-f", name }), process->errorString());
    connect(process.get(), &QProcess::finished, this, [this] {
        if (isUp && !stopping) emit engineStopped();
    });
    // The engine is ready once its control socket answers.
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (process->state() == QProcess::NotRunning) break;
        if (QFileInfo::exists(uapiSocket())) {
            if (const auto answer = co_await uapiExchange(uapiSocket(), "get=1\n\n");
                answer && uapiErrno(*answer) == 0)
                co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    throw Failures::engineNotReady();
}

QByteArray Tunnel::uapiSetRequest(const QStringList &endpoints) const
{
    const WgConfig &config = plan.config;
    QByteArray request = "set=1\nprivate_key=" + config.privateKey.toHex() + '\n';
    if (config.listenPort) request += "listen_port=" + QByteArray::number(*config.listenPort) + '\n';
    if (hasDefaultRoute(false) || hasDefaultRoute(true))
        request += "fwmark=" + QByteArray::number(config.fwmark.value_or(settings.table)) + '\n';
    else if (config.fwmark)
        request += "fwmark=" + QByteArray::number(*config.fwmark) + '\n';
    for (const auto &[key, value] : config.amnezia)
        request += key.toLatin1() + '=' + value.toUtf8() + '\n';
    request += "replace_peers=true\n";
    for (qsizetype i = 0; i < config.peers.size(); ++i) {
        const WgPeer &peer = config.peers[i];
        request += "public_key=" + peer.publicKey.toHex() + '\n';
        if (!peer.presharedKey.isEmpty()) request += "preshared_key=" + peer.presharedKey.toHex() + '\n';
        if (!endpoints[i].isEmpty()) request += "endpoint=" + endpoints[i].toLatin1() + '\n';
        request += "persistent_keepalive_interval=" + QByteArray::number(peer.keepalive) + '\n';
        request += "replace_allowed_ips=true\n";
        for (const WgNetwork &network : peer.allowedIPs)
            request += "allowed_ip=" + network.text().toLatin1() + '\n';
    }
    return request + '\n';
}

QByteArray Tunnel::kernelConfig(const QStringList &endpoints) const
{
    const WgConfig &config = plan.config;
    QByteArray text = "[Interface]\nPrivateKey = " + config.privateKey.toBase64() + '\n';
    if (config.listenPort) text += "ListenPort = " + QByteArray::number(*config.listenPort) + '\n';
    if (hasDefaultRoute(false) || hasDefaultRoute(true))
        text += "FwMark = " + QByteArray::number(config.fwmark.value_or(settings.table)) + '\n';
    else if (config.fwmark)
        text += "FwMark = " + QByteArray::number(*config.fwmark) + '\n';
    for (qsizetype i = 0; i < config.peers.size(); ++i) {
        const WgPeer &peer = config.peers[i];
        text += "[Peer]\nPublicKey = " + peer.publicKey.toBase64() + '\n';
        if (!peer.presharedKey.isEmpty()) text += "PresharedKey = " + peer.presharedKey.toBase64() + '\n';
        if (!endpoints[i].isEmpty()) text += "Endpoint = " + endpoints[i].toLatin1() + '\n';
        if (peer.keepalive) text += "PersistentKeepalive = " + QByteArray::number(peer.keepalive) + '\n';
        QStringList allowed;
        for (const WgNetwork &network : peer.allowedIPs)
            allowed << network.text();
        if (!allowed.isEmpty()) text += "AllowedIPs = " + allowed.join(u',').toLatin1() + '\n';
    }
    return text;
}

QCoro::Task<> Tunnel::configure(QStringList endpoints)
{
    checkCancelled();
    QStringList described;
    for (qsizetype i = 0; i < plan.config.peers.size(); ++i) {
        QStringList allowed;
        for (const WgNetwork &network : plan.config.peers[i].allowedIPs)
            allowed << network.text();
        described << QStringLiteral("peer endpoint %1 allowed-ips %2 keepalive %3")
                         .arg(endpoints[i].isEmpty() ? QStringLiteral("(none)") : endpoints[i],
                             allowed.isEmpty() ? QStringLiteral("(none)") : allowed.join(u','))
                         .arg(plan.config.peers[i].keepalive);
    }
    log(QStringLiteral("[#] configure %1: %2")
            .arg(settings.interfaceName, described.join(QStringLiteral("; "))));
    if (engine == Engine::Kernel) {
        // The keys go through a pipe, never the argument list.
        const QStringList setconf { "setconf", settings.interfaceName, "/dev/stdin" };
        co_await run(settings.wg, setconf, kernelConfig(endpoints));
        co_return;
    }
    const auto answer = co_await uapiExchange(uapiSocket(), uapiSetRequest(endpoints));
    if (!answer || uapiErrno(*answer) != 0) {
        const QString detail = answer ? QStringLiteral("errno=%1").arg(uapiErrno(*answer)) : QString();
        throw Failures::stepFailed(QStringLiteral("configure %1").arg(settings.interfaceName), detail);
    }
}

QCoro::Task<> Tunnel::addAddresses()
{
    const QString name = settings.interfaceName;
    for (const WgNetwork &address : plan.config.addresses) {
        const QString v = family(address.isIPv6());
        const QStringList add { v, "address", "add", address.addressText(), "dev", name };
        const QStringList remove { v, "address", "delete", address.addressText(), "dev", name };
        co_await change(add, command(remove));
    }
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
    // Longest prefixes first, as the kernel would pick them anyway.
    std::stable_sort(routes.begin(), routes.end(), [](auto &a, auto &b) { return a.prefix > b.prefix; });
    for (const WgNetwork &network : routes) {
        const QString v = family(network.isIPv6());
        const QStringList add { v, "route", "add", network.text(), "dev", name };
        const QStringList remove { v, "route", "delete", network.text(), "dev", name };
        co_await change(add, command(remove));
    }
    for (const bool v6 : { false, true }) {
        if (!hasDefaultRoute(v6)) continue;
        const QString v = family(v6);
        const QString any = v6 ? QStringLiteral("::/0") : QStringLiteral("0.0.0.0/0");
        // Everything not marked by the engine itself goes to the tunnel's table;
        // the main table still answers for its specific routes.
        const QStringList add { v, "route", "add", any, "dev", name, "table", table };
        const QStringList remove { v, "route", "delete", any, "dev", name, "table", table };
        co_await change(add, command(remove));
        const QStringList tunnelRule { "not", "fwmark", table, "table", table, "priority",
            QString::number(tunnelPriority) };
        co_await addRule(v, tunnelRule);
        const QStringList suppressRule { "table", "main", "suppress_prefixlength", "0", "priority",
            QString::number(suppressPriority) };
        co_await addRule(v, suppressRule);
        for (const WgNetwork &network : plan.exclude) {
            if (network.isIPv6() != v6) continue;
            const QStringList rule { "to", network.text(), "table", "main", "priority",
                QString::number(excludePriority) };
            co_await addRule(v, rule);
        }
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
    if (writeFile(path, value + '\n')) undos.push_back({ Undo::RestoreSysctl, {}, {}, path, old + '\n' });
}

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
    if (hasDefaultRoute(false) || hasDefaultRoute(true)) domains << QStringLiteral("~.");
    const QStringList dns = QStringList { "dns", name } + servers;
    const QStringList domain = QStringList { "domain", name } + domains;
    log(QStringLiteral("[#] ") + commandText(settings.resolvectl, dns));
    undos.push_back({ Undo::Command, settings.resolvectl, { "revert", name } });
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
    const bool existed = current.exists();
    QByteArray original;
    if (existed) {
        if (!current.open(QIODevice::ReadOnly))
            throw Failures::stepFailed(QStringLiteral("read %1").arg(path), current.errorString());
        original = current.readAll();
        current.close();
    }
    // Kept in the state folder too, so a service that dies meanwhile restores it at its next start.
    QSaveFile backup(backupPath(settings));
    if (!backup.open(QIODevice::WriteOnly) || backup.write(path.toUtf8() + '\n' + original) < 0
        || !backup.commit())
        throw Failures::stepFailed(QStringLiteral("save %1").arg(path), backup.errorString());
    QByteArray content = "# written by pelno-tunneld while its tunnel is up\n";
    for (const QHostAddress &address : plan.config.dns)
        content += "nameserver " + address.toString().toLatin1() + '\n';
    if (!plan.config.dnsSearch.isEmpty())
        content += "search " + plan.config.dnsSearch.join(u' ').toLatin1() + '\n';
    log(QStringLiteral("[#] write %1").arg(path));
    undos.push_back({ Undo::RestoreFile, {}, {}, path, original, existed });
    if (!writeFile(path, content)) throw Failures::stepFailed(QStringLiteral("write %1").arg(path), QString());
    co_return;
}

void Tunnel::recoverResolvConf(const TunnelSettings &settings)
{
    QFile backup(backupPath(settings));
    if (!backup.open(QIODevice::ReadOnly)) return;
    const QByteArray data = backup.readAll();
    backup.close();
    const qsizetype newline = data.indexOf('\n');
    if (newline > 0) writeFile(QString::fromUtf8(data.left(newline)), data.mid(newline + 1));
    QFile::remove(backupPath(settings));
}

QCoro::Task<std::optional<UapiLines>> Tunnel::engineStatus()
{
    if (engine == Engine::Userspace) {
        const auto answer = co_await uapiExchange(uapiSocket(), "get=1\n\n");
        if (!answer || uapiErrno(*answer) != 0) co_return std::nullopt;
        co_return uapiLines(*answer);
    }
    if (engine == Engine::Kernel) {
        const QStringList show { "show", settings.interfaceName, "dump" };
        const CommandResult dump = co_await runCommand(settings.wg, show);
        if (!dump.ok()) co_return std::nullopt;
        UapiLines lines;
        const QList<QByteArray> rows = dump.output.split('\n');
        // Rows after the first are peers: key, psk, endpoint, allowed, handshake, rx, tx, keepalive.
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> fields = rows[i].split('\t');
            if (fields.size() < 8) continue;
            lines.append({ "last_handshake_time_sec", fields[4] });
            lines.append({ "rx_bytes", fields[5] });
            lines.append({ "tx_bytes", fields[6] });
            lines.append(
                { "persistent_keepalive_interval", fields[7] == "off" ? QByteArray("0") : fields[7] });
        }
        co_return lines;
    }
    co_return std::nullopt;
}

QCoro::Task<QByteArray> Tunnel::statusLines()
{
    std::optional<UapiLines> lines;
    if (isUp) lines = co_await engineStatus();
    if (!lines) co_return wasAnswered ? QByteArray("engine=down\nanswered=1\n") : QByteArray("engine=down\n");
    // Only figures leave the service; the answer also holds the private key.
    static const QList<QByteArray> shown { "persistent_keepalive_interval", "last_handshake_time_sec",
        "last_handshake_time_nsec", "rx_bytes", "tx_bytes" };
    QByteArray text = "engine=up\n";
    for (const auto &[key, value] : *lines) {
        if (!shown.contains(key)) continue;
        text += key + '=' + value + '\n';
        if (key == "rx_bytes" && value.toLongLong() > 0) wasAnswered = true;
    }
    if (wasAnswered) text += "answered=1\n";
    co_return text;
}
