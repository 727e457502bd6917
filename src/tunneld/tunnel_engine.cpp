// The tunnel's engine: the kernel interface or a userspace engine, the
// AmneziaWG layer in front of it, and their configuration over the UAPI.
#include "formats/config_text.h"
#include "tunneld/command.h"
#include "tunneld/failure.h"
#include "tunneld/tunnel.h"
#include "tunneld/tunnel_files.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <net/if.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using TunnelFiles::isExecutable;

namespace {

// The process listening on a Unix socket, or 0.
pid_t socketOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // The path needs a closing NUL, which the zeroed struct supplies, so a name as long as
    // sun_path is refused too: with Linux's 108 bytes, 107 characters fit and 108 do not.
    if (name.size() >= qsizetype(sizeof address.sun_path)) return 0;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.constData(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ucred credentials {};
    socklen_t length = sizeof credentials;
    // The kernel reports the process that called listen() on the socket. A socket file whose
    // engine has died refuses the connection, and the result is then 0, as for no socket at all.
    const bool known = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
    close(fd);
    return known ? credentials.pid : 0;
}

// Whether that process is an engine serving this interface ("… -f NAME").
bool servesInterface(pid_t pid, const QString &name)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Stops the 0 that socketOwner() returns for "nobody": kill() with pid 0 would signal this
    // service's own process group. The file also can't be opened once the process is gone, which
    // ends the wait in removeStaleInterface().
    if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly)) return false;
    return cmdline.readAll().endsWith("\0-f\0" + QFile::encodeName(name) + '\0');
}

} // namespace

QString Tunnel::uapiSocket() const
{
    return settings.uapiDir + u'/' + settings.interfaceName + QStringLiteral(".sock");
}

QCoro::Task<> Tunnel::stopEngine()
{
    if (process && process->state() != QProcess::NotRunning) {
        log(QStringLiteral("[#] stop %1").arg(QFileInfo(process->program()).fileName()));
        // The finished handler would otherwise see this deliberate kill as an engine that stopped
        // by itself, unless isUp or stopping already kept it quiet.
        process->disconnect(this);
        // Killed, not asked: the engine keeps nothing worth a tidy exit (WireGuard has no
        // goodbye message), and its device goes the moment its file is closed, some 40 ms
        // sooner than after its own shutdown.
        QProcess &engineProcess = *process;
        engineProcess.kill();
        co_await qCoro(engineProcess).waitForFinished(std::chrono::seconds(3));
    }
    process.reset();
    // A killed process has no chance to unlink its socket. This also runs when the engine had
    // ended before, or was never started.
    QFile::remove(uapiSocket());
}

// The plan's own label wins. Without one, the parameters are written out as an [Interface] section
// and ConfigText classifies that text, so createInterface() can compare the result with its
// "AmneziaWG 3+" label.
QString Tunnel::protocolLabel() const
{
    if (!plan.protocol.isEmpty()) return plan.protocol;
    QString text = QStringLiteral("[Interface]\n");
    for (const auto &[key, value] : plan.config.amnezia)
        text += key + QStringLiteral(" = ") + value + u'\n';
    return ConfigText::protocolLabel(text);
}

// Says whether our layer can stand in for an AmneziaWG engine. Keys must match the lower-case list
// exactly, so a single "j1" is enough to refuse. Peers without an endpoint don't count: endpoints
// of "", "host:1" pass, while two filled ones, or none, do not.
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

// Returns false instead of throwing when the link can't be made, so that createInterface() can try
// the next engine. On success the engine is Kernel and the link's removal is on the undo list.
QCoro::Task<bool> Tunnel::createKernelLink(QString type)
{
    const QString name = settings.interfaceName;
    const QStringList kernelLink { "link", "add", name, "type", type };
    log(QStringLiteral("[#] ") + commandText(settings.ip, kernelLink));
    Undo removeLink = command({ "link", "delete", "dev", name });
    // Journaled before the command runs, so a service that dies in between still leaves a record
    // of the link.
    remember(removeLink);
    const CommandResult kernel = co_await runCommand(settings.ip, kernelLink);
    if (!kernel.ok()) {
        // No link was made, so its journal entry must go: a userspace engine may take the same
        // interface name next. The undo was not pushed yet, so the list needs no cleaning.
        if (journal) journal->drop(removeLink.id);
        co_return false;
    }
    engine = Engine::Kernel;
    undos.push_back(std::move(removeLink));
    co_return true;
}

// Picks the engine in a fixed order. AmneziaWG tries the kernel type, then amneziawg-go, then our
// layer in front of a plain WireGuard engine; plain WireGuard tries the kernel, then wireguard-go.
// A kernel link is only created here, and configure() gives it its keys and peers later through
// kernelTool.
QCoro::Task<> Tunnel::createInterface(QStringList endpoints)
{
    checkCancelled();
    // Has to come before any link is added, since the kernel refuses a second interface of the
    // same name and the refusal would look like a missing kernel module.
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
        // The kernel type is tried only when its tool is there, because configure() and
        // engineStatus() both need that tool to reach the interface.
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
    // The layer exists here only if startLayer() ran above, which gives names such as
    // "pelno-awg+kernel". amneziaEngine stays false in that case, so the WireGuard engine is not
    // sent the AmneziaWG parameters.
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

// Gives the firewall mark for outgoing packets. A full tunnel or a kill switch needs one, so a
// configuration without a mark falls back to the table number: 51820 by default, or 7 if the
// configuration says 7. A tunnel of chosen networks without kill switch or configured mark gets
// none, and no mark is written.
std::optional<quint32> Tunnel::engineMark() const
{
    // Marked, the engine's packets (or the layer's) bypass the tunnel's routes and pass the kill switch.
    if (hasDefaultRoute(false) || hasDefaultRoute(true) || plan.killSwitch)
        return plan.config.fwmark.value_or(quint32(settings.table));
    return plan.config.fwmark;
}

// Starts the layer, sends it its settings on standard input and waits for its "ready" line, which
// readLayer() stores. On return layerAddress holds the loopback address for the engine. Standard
// input stays open afterwards, since layerStats() sends its requests over it.
QCoro::Task<> Tunnel::startLayer(QString endpoint)
{
    const QString program = settings.awgLayer;
    const WgConfig &config = plan.config;
    // Dereferenced without a check, so some peer must name a host. createInterface() calls this
    // only after layerCarries() has found exactly one filled endpoint.
    const WgPeer &peer = *std::find_if(
        config.peers.begin(), config.peers.end(), [](const WgPeer &p) { return !p.endpointHost.isEmpty(); });
    // The configuration holds only the private key, so the public one is computed from it. The
    // size is checked first because libsodium reads a fixed 32 bytes from the pointer.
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
    // The undo is on the list before this await, so a start that fails or is cut short is covered
    // as well. Its pid exists only afterwards, which is why the journal entry is written below and
    // not above.
    const bool started = co_await qCoro(*layer).start(QIODevice::ReadWrite, std::chrono::seconds(5));
    if (!started) throw Failures::stepFailed(program, layer->errorString());
    // Taken after the await, and still the layer's own entry only as long as nothing else pushes
    // an undo meanwhile.
    Undo &stop = undos.back();
    stop.pid = layer->processId();
    remember(stop);
    // Reports only an end while the tunnel is up. An exit during the bring-up is noticed by the
    // loop below, and one during the teardown is expected.
    connect(layer.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (!isUp || stopping) return;
        log(status == QProcess::NormalExit ? QStringLiteral("[!] pelno-awg ended (exit code %1)").arg(code)
                                           : QStringLiteral("[!] pelno-awg was killed"));
        emit engineStopped();
    });
    layer->write(input);
    // Waits about five seconds at most (2500 times 2 ms). The sleeps return to the event loop,
    // which lets readLayer() run and fill layerReady.
    for (int attempt = 0; attempt < 2500 && layerReady.isEmpty(); ++attempt) {
        if (layer->state() == QProcess::NotRunning) break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    // Three words are needed, "ready", the address and one more. An empty layerReady splits into a
    // single empty word, so silence fails the same test as a malformed line.
    const QList<QByteArray> words = layerReady.split(' ');
    if (words.size() != 3) {
        // A layer still running was too slow or answered in another form; one that has ended gets
        // its own error text reported, or its exit code if it wrote nothing.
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
    // Takes whole lines only. Half a line stays in the process's buffer until the signal that
    // brings its end.
    while (layer && layer->canReadLine()) {
        const QByteArray line = layer->readLine().trimmed();
        if (line.startsWith("ready ")) {
            layerReady = line;
        } else if (line.startsWith("stats ")) {
            layerCounts = line;
            // Counted because two answers can have the same text: layerStats() recognises a fresh
            // one by this number, not by the content.
            ++layerAnswers;
        }
    }
}

// Asks the running layer for its packet counts and turns the answer into status lines. An ended
// layer gives "awg_layer=down", while one that stays silent for about half a second (250 times 2
// ms) gives an empty text, so the status goes out without counts.
QCoro::Task<QByteArray> Tunnel::layerStats()
{
    if (!layer || layer->state() != QProcess::Running) co_return QByteArray("awg_layer=down\n");
    const quint64 before = layerAnswers;
    layer->write("stats\n");
    // The layer is tested again in each round because stopLayer() may reset it during the sleep.
    for (int attempt = 0; attempt < 250 && layer && layerAnswers == before; ++attempt)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    if (layerAnswers == before) co_return QByteArray();
    // "stats in=N out=N dropped=N": the numbers only, under names of their own.
    QByteArray text;
    // For example, "stats in=12 out=9 dropped=0" loses its first word and becomes "awg_in=12",
    // "awg_out=9" and "awg_dropped=0", a line each. Words without a name before "=" or without a
    // whole number after it are left out.
    for (const QByteArray &word : layerCounts.split(' ').mid(1)) {
        const qsizetype equals = word.indexOf('=');
        if (equals <= 0) continue;
        bool number = false;
        word.mid(equals + 1).toULongLong(&number);
        if (number) text += "awg_" + word + '\n';
    }
    co_return text;
}

// Kills the layer and forgets what it said. layerReady must be emptied, or the next startLayer()
// would take the old line for its own and use a dead address. layerAnswers can keep its value, as
// it is only compared for change.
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
        // Up to two seconds (100 times 20 ms) for the engine to leave on SIGTERM; after that the
        // link is deleted anyway.
        for (int i = 0; i < 100 && servesInterface(owner, settings.interfaceName); ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    log(QStringLiteral("[#] ") + commandText(settings.ip, remove));
    // The result is not looked at: the engine's exit may have removed the device already, and then
    // the delete fails with nothing left to do.
    co_await runCommand(settings.ip, remove);
    // A userspace engine that served it leaves once its device is gone.
    for (int i = 0; i < 100 && if_nametoindex(QFile::encodeName(settings.interfaceName).constData()) != 0;
         ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

// Runs a userspace engine in the foreground as our child process and returns once it answers on
// its control socket. Both undos are on the list before the start, so a failure at a later point
// here finds them there.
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
    // Readiness is read from the control socket and not from any output, so the output goes to the
    // null device instead of piling up in QProcess's buffers.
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
    // Must stay the newest entry until the start has returned, because the pid, program and socket
    // path are filled in through undos.back().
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
    // Connected only after a successful start. An engine that ends before the tunnel is up is
    // caught by the state check in the loop below.
    connect(process.get(), &QProcess::finished, this, [this] {
        if (isUp && !stopping) emit engineStopped();
    });
    // The engine is ready once its control socket answers.
    for (int attempt = 0; attempt < 2500; ++attempt) {
        // An engine that has died will not answer, so this skips the rest of the roughly five
        // seconds; both cases end in the same failure.
        if (process->state() == QProcess::NotRunning) break;
        if (QFileInfo::exists(uapiSocket())) {
            // The file alone proves little, as it can appear before the engine serves requests. An
            // answer with errno 0 shows that configure() can send its settings.
            if (const auto answer = co_await uapiExchange(uapiSocket(), "get=1\n\n");
                answer && uapiErrno(*answer) == 0)
                co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    throw Failures::engineNotReady();
}

// Builds the "set" request for a userspace engine, with keys in hex as the UAPI wants them. Order
// matters: interface settings come before the first public_key, since each line after one belongs
// to that peer. endpoints runs parallel to the peers and needs an entry for each, empty where
// there is none.
QByteArray Tunnel::uapiSetRequest(const QStringList &endpoints) const
{
    const WgConfig &config = plan.config;
    QByteArray request = "set=1\nprivate_key=" + config.privateKey.toHex() + '\n';
    if (config.listenPort) request += "listen_port=" + QByteArray::number(*config.listenPort) + '\n';
    if (const auto mark = engineMark()) request += "fwmark=" + QByteArray::number(*mark) + '\n';
    if (amneziaEngine)
        for (const auto &[key, value] : config.amnezia)
            request += key.toLatin1() + '=' + value.toUtf8() + '\n';
    // Drops peers the engine already has, so that the request describes the complete set and not
    // an addition.
    request += "replace_peers=true\n";
    for (qsizetype i = 0; i < config.peers.size(); ++i) {
        const WgPeer &peer = config.peers[i];
        request += "public_key=" + peer.publicKey.toHex() + '\n';
        if (!peer.presharedKey.isEmpty()) request += "preshared_key=" + peer.presharedKey.toHex() + '\n';
        if (!endpoints[i].isEmpty()) request += "endpoint=" + endpoints[i].toLatin1() + '\n';
        // Sent even when 0, which switches keepalive off.
        request += "persistent_keepalive_interval=" + QByteArray::number(peer.keepalive) + '\n';
        request += "replace_allowed_ips=true\n";
        for (const WgNetwork &network : peer.allowedIPs)
            request += "allowed_ip=" + network.text().toLatin1() + '\n';
    }
    // The request already ends in a newline, so this one makes the blank line that closes it.
    // Without it the engine would go on waiting for more.
    return request + '\n';
}

// Holds the same settings as uapiSetRequest(), but in the configuration format that "setconf"
// reads, with keys in base64. A keepalive of 0 and an empty list of allowed IPs are left out here.
// The endpoints must again match the peers by index.
QByteArray Tunnel::kernelConfig(const QStringList &endpoints) const
{
    const WgConfig &config = plan.config;
    QByteArray text = "[Interface]\nPrivateKey = " + config.privateKey.toBase64() + '\n';
    if (config.listenPort) text += "ListenPort = " + QByteArray::number(*config.listenPort) + '\n';
    if (const auto mark = engineMark()) text += "FwMark = " + QByteArray::number(*mark) + '\n';
    // The amneziawg interface's tool takes the parameters as the configuration spells them.
    if (amneziaEngine)
        for (const auto &[key, value] : config.amnezia) {
            // Turns the stored "jc" into "Jc" and "h1" into "H1". The key must not be empty, as
            // its first character is accessed directly.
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

// Gives the interface its keys and peers, through the kernel tool or the engine's socket, so
// createInterface() must have set the engine before. The log line is put together separately and
// names only endpoints, allowed IPs and keepalive, which keeps keys out of the log.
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
    // No answer and a refusal both fail the step; only a refusal has an errno to report.
    if (!answer || uapiErrno(*answer) != 0) {
        const QString detail = answer ? QStringLiteral("errno=%1").arg(uapiErrno(*answer)) : QString();
        throw Failures::stepFailed(QStringLiteral("configure %1").arg(settings.interfaceName), detail);
    }
}

// Brings both engines to one form, the UAPI's keys and values, so statusLines() needn't know which
// one runs. With several peers the same keys repeat, one set per peer, and nothing is added up. No
// engine, or one that doesn't answer, gives nullopt.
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
            // Also skips the empty row that follows the output's last newline.
            if (fields.size() < 8) continue;
            lines.append({ "last_handshake_time_sec", fields[4] });
            lines.append({ "rx_bytes", fields[5] });
            lines.append({ "tx_bytes", fields[6] });
            // The tool prints "off" where the UAPI has 0.
            lines.append(
                { "persistent_keepalive_interval", fields[7] == "off" ? QByteArray("0") : fields[7] });
        }
        co_return lines;
    }
    co_return std::nullopt;
}

// Reports "engine=down" both before the tunnel is up and when the engine fails to answer.
// wasAnswered is set here once a peer has received bytes and is not cleared here, so "answered=1"
// is still reported after the engine has gone.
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
        // Set inside the loop, before the "answered" line is added, so the first status that shows
        // received bytes already carries it. A value that isn't a number reads as 0 and sets
        // nothing.
        if (key == "rx_bytes" && value.toLongLong() > 0) wasAnswered = true;
    }
    if (wasAnswered) text += "answered=1\n";
    co_return text;
}
