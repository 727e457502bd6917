#include "tunneld/tunnel.h"

#include "formats/config_text.h"
#include "records/errors.h"
#include "tunnel/resolution.h"
#include "tunneld/command.h"
#include "tunneld/failure.h"
#include "tunneld/route_carving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <csignal>
#include <net/if.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

QString endpointText(const QHostAddress &address, quint16 port)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return u'[' + address.toString() + QStringLiteral("]:") + QString::number(port);
    return address.toString() + u':' + QString::number(port);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(content) == content.size() && file.flush();
}

// The process listening on a Unix socket, or 0.
pid_t socketOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (name.size() >= qsizetype(sizeof address.sun_path)) return 0;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.constData(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ucred credentials {};
    socklen_t length = sizeof credentials;
    const bool known = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
    close(fd);
    return known ? credentials.pid : 0;
}

// Whether that process is an engine serving this interface ("… -f NAME").
bool servesInterface(pid_t pid, const QString &name)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly)) return false;
    return cmdline.readAll().endsWith("\0-f\0" + QFile::encodeName(name) + '\0');
}

// The addresses the endpoint names of a tunnel that came up had, kept in the
// state folder: a tunnel brought back while the kill switch holds (after a
// restart too) cannot ask the network for them again. Only names of tunnels
// that came up, and a few for each uid, the newest first: a member's failed
// starts with made-up names cannot grow the file.
constexpr qsizetype resolvedPerUid = 4;

QString lastResolvedPath(const TunnelSettings &settings)
{
    return settings.stateDir + QStringLiteral("/endpoints");
}

QJsonObject lastResolved(const TunnelSettings &settings)
{
    QFile file(lastResolvedPath(settings));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QString knownAddress(const TunnelSettings &settings, uid_t uid, const QString &host)
{
    for (const QJsonValue entry : lastResolved(settings).value(QString::number(uid)).toArray())
        if (entry.toObject().value(QStringLiteral("host")).toString() == host)
            return entry.toObject().value(QStringLiteral("address")).toString();
    return {};
}

void rememberResolved(
    const TunnelSettings &settings, uid_t uid, const std::vector<std::pair<QString, QString>> &fresh)
{
    if (fresh.empty()) return;
    QJsonObject known = lastResolved(settings);
    for (const QString &key : known.keys())
        if (!known.value(key).isArray()) known.remove(key); // of an older form
    const QString key = QString::number(uid);
    QJsonArray own;
    QStringList hosts;
    for (const auto &[host, address] : fresh) {
        if (hosts.contains(host) || own.size() >= resolvedPerUid) continue;
        hosts << host;
        own.append(QJsonObject { { QStringLiteral("host"), host }, { QStringLiteral("address"), address } });
    }
    for (const QJsonValue entry : known.value(key).toArray()) {
        const QString host = entry.toObject().value(QStringLiteral("host")).toString();
        if (own.size() >= resolvedPerUid) break;
        if (hosts.contains(host)) continue;
        hosts << host;
        own.append(entry);
    }
    if (known.value(key).toArray() == own) return;
    known.insert(key, own);
    QSaveFile file(lastResolvedPath(settings));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(known).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace

Tunnel::Tunnel(TunnelSettings tunnelSettings, TunnelPlan tunnelPlan, Log logger, Journal *changes)
    : settings(std::move(tunnelSettings))
    , plan(std::move(tunnelPlan))
    , log(std::move(logger))
    , journal(changes)
{
}

Tunnel::~Tunnel()
{
    for (QProcess *running : { process.get(), layer.get() }) {
        if (!running) continue;
        running->disconnect(this);
        running->kill();
        running->waitForFinished(2000);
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

void Tunnel::remember(Undo &undo)
{
    if (journal) journal->add(undo);
}

QCoro::Task<> Tunnel::change(QStringList arguments, Undo undo)
{
    checkCancelled();
    log(QStringLiteral("[#] ") + commandText(settings.ip, arguments));
    remember(undo);
    try {
        co_await run(settings.ip, arguments);
    } catch (...) {
        if (journal) journal->drop(undo.id);
        throw;
    }
    undos.push_back(std::move(undo));
}

QCoro::Task<> Tunnel::replacing(QStringList arguments, Undo undo, QStringList stale)
{
    checkCancelled();
    log(QStringLiteral("[#] ") + commandText(settings.ip, arguments));
    remember(undo);
    const CommandResult first = co_await runCommand(settings.ip, arguments);
    if (!first.ok()) {
        log(QStringLiteral("[!] %1; replacing it").arg(QString::fromUtf8(first.errors).trimmed()));
        log(QStringLiteral("[#] ") + commandText(settings.ip, stale));
        co_await runCommand(settings.ip, stale);
        log(QStringLiteral("[#] ") + commandText(settings.ip, arguments));
        try {
            co_await run(settings.ip, arguments);
        } catch (...) {
            if (journal) journal->drop(undo.id);
            throw;
        }
    }
    undos.push_back(std::move(undo));
}

Undo Tunnel::command(const QStringList &arguments) const
{
    return Undo::command(settings.ip, arguments);
}

Undo Tunnel::withInterface(const QStringList &arguments) const
{
    // Addresses and routes on the interface go when it goes: a stop need not
    // take them away one by one, only a service that finds them left does.
    Undo undo = command(arguments);
    undo.leftoverOnly = true;
    return undo;
}

QCoro::Task<> Tunnel::addRule(QString family, QStringList rule)
{
    const QStringList add = QStringList { family, "rule", "add" } + rule;
    const QStringList remove = QStringList { family, "rule", "delete" } + rule;
    // The same rule can only be one an earlier tunnel of this service left.
    co_await replacing(add, command(remove), remove);
}

QCoro::Task<> Tunnel::up()
{
    std::exception_ptr failure;
    try {
        QStringList endpoints = co_await resolveEndpoints();
        co_await createInterface(endpoints);
        // The engine talks to the layer; the layer to the real endpoint.
        if (layer)
            for (QString &endpoint : endpoints)
                if (!endpoint.isEmpty()) endpoint = layerAddress;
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
        // A layer that ended during the bring-up would leave a tunnel that never answers.
        if (layer && layer->state() == QProcess::NotRunning)
            throw Failures::stepFailed(QFileInfo(settings.awgLayer).fileName(), QStringLiteral("ended"));
        isUp = true;
        rememberResolved(settings, plan.owner, resolved);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("[!] bring-up failed, undoing"));
        co_await undoAll();
        std::rethrow_exception(failure);
    }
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

QCoro::Task<> Tunnel::down()
{
    isUp = false;
    co_await undoAll();
}

namespace {

// Shorter runs go one command at a time, as they always did.
constexpr qsizetype shortestBatch = 8;

// `ip -batch` reads words split at blanks, without the family option.
bool batchable(const Undo &undo, const QString &ip, const QString &family)
{
    if (undo.kind != Undo::Command || undo.leftoverOnly || undo.program != ip || undo.arguments.size() < 2
        || undo.arguments.first() != family)
        return false;
    return std::none_of(undo.arguments.begin(), undo.arguments.end(), [](const QString &word) {
        return word.isEmpty() || std::any_of(word.begin(), word.end(), [](QChar c) {
            return c.isSpace() || c == u'"' || c == u'\\' || c == u'#';
        });
    });
}

QStringList batchArguments(const QString &family)
{
    return { family, QStringLiteral("-force"), QStringLiteral("-batch"), QStringLiteral("-") };
}

} // namespace

qsizetype Tunnel::batchableRun() const
{
    if (undos.empty() || undos.back().arguments.isEmpty()) return 0;
    const QString family = undos.back().arguments.first();
    if (family != u"-4" && family != u"-6") return 0;
    qsizetype count = 0;
    for (auto undo = undos.rbegin(); undo != undos.rend() && batchable(*undo, settings.ip, family); ++undo)
        ++count;
    return count;
}

QCoro::Task<> Tunnel::undoBatch(std::vector<Undo> run)
{
    const QString family = run.front().arguments.first();
    QByteArray script;
    for (const Undo &undo : run) {
        log(QStringLiteral("[#] ") + commandText(settings.ip, undo.arguments));
        script += undo.arguments.mid(1).join(u' ').toUtf8() + '\n';
    }
    const CommandResult result = co_await runCommand(settings.ip, batchArguments(family), script);
    if (!result.ok()) log(QStringLiteral("[!] ") + QString::fromUtf8(result.errors).trimmed());
    if (journal)
        for (const Undo &undo : run)
            journal->drop(undo.id);
}

QCoro::Task<> Tunnel::undoAll()
{
    stopping = true;
    while (!undos.empty()) {
        if (const qsizetype count = batchableRun(); count >= shortestBatch) {
            std::vector<Undo> run(
                std::make_move_iterator(undos.end() - count), std::make_move_iterator(undos.end()));
            undos.erase(undos.end() - count, undos.end());
            std::reverse(run.begin(), run.end()); // newest first, as one at a time would go
            co_await undoBatch(std::move(run));
            continue;
        }
        Undo undo = std::move(undos.back());
        undos.pop_back();
        if (undo.kind == Undo::StopEngine && !undo.program.isEmpty() && undo.program == settings.awgLayer)
            co_await stopLayer();
        else if (undo.kind == Undo::StopEngine)
            co_await stopEngine();
        else if (!undo.leftoverOnly)
            co_await undoLeftover(undo, settings, log);
        if (journal) journal->drop(undo.id);
    }
    mainRoutes.clear();
    engine = Engine::None;
    engineName.clear();
    amneziaEngine = false;
}

QCoro::Task<> Tunnel::stopEngine()
{
    if (process && process->state() != QProcess::NotRunning) {
        log(QStringLiteral("[#] stop %1").arg(QFileInfo(process->program()).fileName()));
        process->disconnect(this);
        // Killed, not asked: the engine keeps nothing worth a tidy exit (WireGuard has no
        // goodbye message), and its device goes the moment its file is closed, some 40 ms
        // sooner than after its own shutdown.
        QProcess &engineProcess = *process;
        engineProcess.kill();
        co_await qCoro(engineProcess).waitForFinished(std::chrono::seconds(3));
    }
    process.reset();
    QFile::remove(uapiSocket());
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
            Tuning::Sources sources;
            sources.systemResolver = Tuning::getaddrinfoAnyLookup;
            const QStringList addresses = co_await Tuning::system(host, sources);
            const QString known = knownAddress(settings, plan.owner, host);
            if (!addresses.isEmpty()) {
                resolved.emplace_back(host, addresses.first());
                address = QHostAddress(addresses.first());
            } else if (plan.killSwitch && !known.isEmpty()) {
                log(QStringLiteral("[!] %1 does not resolve now; using its last address").arg(host));
                address = QHostAddress(known);
            } else {
                throw Failures::hostNotFound(host);
            }
        }
        endpoints << endpointText(address, peer.endpointPort);
    }
    co_return endpoints;
}

QString Tunnel::protocolLabel() const
{
    if (!plan.protocol.isEmpty()) return plan.protocol;
    QString text = QStringLiteral("[Interface]\n");
    for (const auto &[key, value] : plan.config.amnezia)
        text += key + QStringLiteral(" = ") + value + u'\n';
    return ConfigText::protocolLabel(text);
}

bool Tunnel::layerCarries(const QStringList &endpoints) const
{
    // The parameters of versions 1.0 to 2.0; J1-J3 and Itime are not among them.
    static const QStringList known { "jc", "jmin", "jmax", "s1", "s2", "s3", "s4", "h1", "h2", "h3", "h4",
        "i1", "i2", "i3", "i4", "i5" };
    for (const auto &[key, value] : plan.config.amnezia)
        if (!known.contains(key)) return false;
    // One layer, one far side: the server a configuration names.
    return std::count_if(endpoints.begin(), endpoints.end(), [](const QString &e) { return !e.isEmpty(); })
        == 1;
}

QCoro::Task<bool> Tunnel::createKernelLink(QString type)
{
    const QString name = settings.interfaceName;
    const QStringList kernelLink { "link", "add", name, "type", type };
    log(QStringLiteral("[#] ") + commandText(settings.ip, kernelLink));
    Undo removeLink = command({ "link", "delete", "dev", name });
    remember(removeLink);
    const CommandResult kernel = co_await runCommand(settings.ip, kernelLink);
    if (!kernel.ok()) {
        if (journal) journal->drop(removeLink.id);
        co_return false;
    }
    engine = Engine::Kernel;
    undos.push_back(std::move(removeLink));
    co_return true;
}

QCoro::Task<> Tunnel::createInterface(QStringList endpoints)
{
    checkCancelled();
    co_await removeStaleInterface();
    kernelTool = settings.wg;
    const QString label = protocolLabel();
    // Newer versions than our layer speaks have parameters of their own, which the reader passes over.
    const bool newer = label == u"AmneziaWG 3+";
    const auto chosen = [&](const QString &name) {
        engineName = name;
        log(QStringLiteral("[#] engine for %1: %2").arg(label, name));
    };
    if (plan.config.needsAmnezia() || newer) {
        // An AmneziaWG engine the user installed carries every version itself.
        bool kernelAmnezia = false;
        if (isExecutable(settings.awg))
            kernelAmnezia = co_await createKernelLink(QStringLiteral("amneziawg"));
        if (kernelAmnezia) {
            kernelTool = settings.awg;
            amneziaEngine = true;
            chosen(QStringLiteral("amneziawg-kernel"));
            co_return;
        }
        if (isExecutable(settings.amneziawgGo)) {
            amneziaEngine = true;
            chosen(QStringLiteral("amneziawg-go"));
            co_await startUserspace(settings.amneziawgGo);
            co_return;
        }
        // Our layer speaks up to 2.0, for one endpoint.
        if (newer || !layerCarries(endpoints)) throw Failures::amneziaMissing();
        if (!isExecutable(settings.awgLayer)) {
            log(QStringLiteral("[!] no AmneziaWG engine, and no %1").arg(settings.awgLayer));
            throw Failures::amneziaMissing();
        }
        const auto endpoint
            = std::find_if(endpoints.begin(), endpoints.end(), [](const QString &e) { return !e.isEmpty(); });
        co_await startLayer(*endpoint);
    }
    const QString over = layer ? QStringLiteral("pelno-awg+") : QString();
    const bool kernel = co_await createKernelLink(QStringLiteral("wireguard"));
    if (kernel) {
        chosen(over + QStringLiteral("kernel"));
        co_return;
    }
    log(QStringLiteral("[!] no kernel WireGuard, using %1").arg(QFileInfo(settings.wireguardGo).fileName()));
    chosen(over + QStringLiteral("wireguard-go"));
    co_await startUserspace(settings.wireguardGo);
}

std::optional<quint32> Tunnel::engineMark() const
{
    // Marked, the engine's packets (or the layer's) bypass the tunnel's routes and pass the kill switch.
    if (hasDefaultRoute(false) || hasDefaultRoute(true) || plan.killSwitch)
        return plan.config.fwmark.value_or(quint32(settings.table));
    return plan.config.fwmark;
}

QCoro::Task<> Tunnel::startLayer(QString endpoint)
{
    const QString program = settings.awgLayer;
    const WgConfig &config = plan.config;
    const WgPeer &peer = *std::find_if(
        config.peers.begin(), config.peers.end(), [](const WgPeer &p) { return !p.endpointHost.isEmpty(); });
    QByteArray ownKey(crypto_scalarmult_curve25519_BYTES, '\0');
    if (config.privateKey.size() != crypto_scalarmult_curve25519_SCALARBYTES
        || crypto_scalarmult_curve25519_base(reinterpret_cast<unsigned char *>(ownKey.data()),
               reinterpret_cast<const unsigned char *>(config.privateKey.constData()))
            != 0)
        throw Failures::stepFailed(QFileInfo(program).fileName(), QStringLiteral("public key"));
    const std::optional<quint32> mark = engineMark();
    // Public keys and obfuscation settings only: the layer never learns a secret.
    QByteArray input = "role = client\nengine = 127.0.0.1:0\nnetwork = " + endpoint.toLatin1() + '\n';
    if (mark) input += "fwmark = " + QByteArray::number(*mark) + '\n';
    input += "engine-key = " + ownKey.toBase64() + "\npeer-key = " + peer.publicKey.toBase64() + '\n';
    input += "mtu = " + QByteArray::number(config.mtu.value_or(1420)) + '\n';
    for (const auto &[key, value] : config.amnezia)
        input += key.toUtf8() + " = " + value.toUtf8() + '\n';
    input += "end\n";
    log(QStringLiteral("[#] %1 towards %2%3")
            .arg(program, endpoint, mark ? QStringLiteral(", fwmark %1").arg(*mark) : QString()));

    layer = std::make_unique<QProcess>();
    layer->setProgram(program);
    layer->setReadChannel(QProcess::StandardOutput);
    connect(layer.get(), &QProcess::readyReadStandardOutput, this, &Tunnel::readLayer);
    // It ends when its standard input closes, so a service that dies takes it along;
    // the journal's line is for the moment in between.
    undos.push_back(Undo::of(Undo::StopEngine));
    undos.back().program = program;
    const bool started = co_await qCoro(*layer).start(QIODevice::ReadWrite, std::chrono::seconds(5));
    if (!started) throw Failures::stepFailed(program, layer->errorString());
    Undo &stop = undos.back();
    stop.pid = layer->processId();
    remember(stop);
    connect(layer.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (!isUp || stopping) return;
        log(status == QProcess::NormalExit ? QStringLiteral("[!] pelno-awg ended (exit code %1)").arg(code)
                                           : QStringLiteral("[!] pelno-awg was killed"));
        emit engineStopped();
    });
    layer->write(input);
    for (int attempt = 0; attempt < 2500 && layerReady.isEmpty(); ++attempt) {
        if (layer->state() == QProcess::NotRunning) break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    const QList<QByteArray> words = layerReady.split(' ');
    if (words.size() != 3) {
        if (layer->state() != QProcess::NotRunning) throw Failures::engineNotReady();
        // Its one line names the setting it refused, never a value.
        const QString why = QString::fromUtf8(layer->readAllStandardError().trimmed().left(200));
        throw Failures::stepFailed(QFileInfo(program).fileName(),
            why.isEmpty() ? QStringLiteral("exit code %1").arg(layer->exitCode()) : why);
    }
    layerAddress = QString::fromLatin1(words[1]);
    log(QStringLiteral("[#] pelno-awg ready: engine side %1").arg(layerAddress));
}

void Tunnel::readLayer()
{
    while (layer && layer->canReadLine()) {
        const QByteArray line = layer->readLine().trimmed();
        if (line.startsWith("ready ")) {
            layerReady = line;
        } else if (line.startsWith("stats ")) {
            layerCounts = line;
            ++layerAnswers;
        }
    }
}

QCoro::Task<QByteArray> Tunnel::layerStats()
{
    if (!layer || layer->state() != QProcess::Running) co_return QByteArray("awg_layer=down\n");
    const quint64 before = layerAnswers;
    layer->write("stats\n");
    for (int attempt = 0; attempt < 250 && layer && layerAnswers == before; ++attempt)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    if (layerAnswers == before) co_return QByteArray();
    // "stats in=N out=N dropped=N": the numbers only, under names of their own.
    QByteArray text;
    for (const QByteArray &word : layerCounts.split(' ').mid(1)) {
        const qsizetype equals = word.indexOf('=');
        if (equals <= 0) continue;
        bool number = false;
        word.mid(equals + 1).toULongLong(&number);
        if (number) text += "awg_" + word + '\n';
    }
    co_return text;
}

QCoro::Task<> Tunnel::stopLayer()
{
    if (layer && layer->state() != QProcess::NotRunning) {
        log(QStringLiteral("[#] stop pelno-awg"));
        layer->disconnect(this);
        QProcess &running = *layer;
        running.kill();
        co_await qCoro(running).waitForFinished(std::chrono::seconds(3));
    }
    layer.reset();
    layerAddress.clear();
    layerReady.clear();
    layerCounts.clear();
}

QCoro::Task<> Tunnel::removeStaleInterface()
{
    // Only this service makes an interface of this name: one there now is left from before.
    if (if_nametoindex(QFile::encodeName(settings.interfaceName).constData()) == 0) co_return;
    const QStringList remove { "link", "delete", "dev", settings.interfaceName };
    log(QStringLiteral("[!] %1 is left from before; replacing it").arg(settings.interfaceName));
    // Its engine, found by its control socket, goes first.
    const pid_t owner = socketOwner(uapiSocket());
    if (servesInterface(owner, settings.interfaceName)) {
        log(QStringLiteral("[#] stop the engine of %1 (pid %2)").arg(settings.interfaceName).arg(owner));
        ::kill(owner, SIGTERM);
        for (int i = 0; i < 100 && servesInterface(owner, settings.interfaceName); ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    log(QStringLiteral("[#] ") + commandText(settings.ip, remove));
    co_await runCommand(settings.ip, remove);
    // A userspace engine that served it leaves once its device is gone.
    for (int i = 0; i < 100 && if_nametoindex(QFile::encodeName(settings.interfaceName).constData()) != 0;
         ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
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
    // Its device goes with it; should this service die first, deleting the device ends the engine.
    Undo removeLink = command({ "link", "delete", "dev", name });
    removeLink.leftoverOnly = true;
    remember(removeLink);
    undos.push_back(removeLink);
    undos.push_back(Undo::of(Undo::StopEngine));
    const bool started = co_await qCoro(*process).start(QIODevice::ReadOnly, std::chrono::seconds(5));
    if (started) {
        Undo &stop = undos.back();
        stop.program = program;
        stop.arguments = QStringList { "-f", name };
        stop.pid = process->processId();
        stop.path = uapiSocket();
        remember(stop);
    }
    if (!started) throw Failures::stepFailed(commandText(program, { "-f", name }), process->errorString());
    connect(process.get(), &QProcess::finished, this, [this] {
        if (isUp && !stopping) emit engineStopped();
    });
    // The engine is ready once its control socket answers.
    for (int attempt = 0; attempt < 2500; ++attempt) {
        if (process->state() == QProcess::NotRunning) break;
        if (QFileInfo::exists(uapiSocket())) {
            if (const auto answer = co_await uapiExchange(uapiSocket(), "get=1\n\n");
                answer && uapiErrno(*answer) == 0)
                co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    throw Failures::engineNotReady();
}

QByteArray Tunnel::uapiSetRequest(const QStringList &endpoints) const
{
    const WgConfig &config = plan.config;
    QByteArray request = "set=1\nprivate_key=" + config.privateKey.toHex() + '\n';
    if (config.listenPort) request += "listen_port=" + QByteArray::number(*config.listenPort) + '\n';
    if (const auto mark = engineMark()) request += "fwmark=" + QByteArray::number(*mark) + '\n';
    if (amneziaEngine)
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
    if (const auto mark = engineMark()) text += "FwMark = " + QByteArray::number(*mark) + '\n';
    // The amneziawg interface's tool takes the parameters as the configuration spells them.
    if (amneziaEngine)
        for (const auto &[key, value] : config.amnezia) {
            QString spelled = key;
            spelled[0] = spelled[0].toUpper();
            text += spelled.toUtf8() + " = " + value.toUtf8() + '\n';
        }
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
        co_await run(kernelTool, setconf, kernelConfig(endpoints));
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

QCoro::Task<std::optional<UapiLines>> Tunnel::engineStatus()
{
    if (engine == Engine::Userspace) {
        const auto answer = co_await uapiExchange(uapiSocket(), "get=1\n\n");
        if (!answer || uapiErrno(*answer) != 0) co_return std::nullopt;
        co_return uapiLines(*answer);
    }
    if (engine == Engine::Kernel) {
        const QStringList show { "show", settings.interfaceName, "dump" };
        const CommandResult dump = co_await runCommand(kernelTool, show);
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
    if (!engineName.isEmpty()) text += "engine_name=" + engineName.toLatin1() + '\n';
    if (layer) {
        const QByteArray counts = co_await layerStats();
        text += counts;
    }
    for (const auto &[key, value] : *lines) {
        if (!shown.contains(key)) continue;
        text += key + '=' + value + '\n';
        if (key == "rx_bytes" && value.toLongLong() > 0) wasAnswered = true;
    }
    if (wasAnswered) text += "answered=1\n";
    co_return text;
}
