/*
 * Brings one tunnel up step by step and takes it down again by replaying a stack of undos, newest
 * first. The ip changes made here are written to the journal before they run and dropped from it
 * once undone, so a service that dies in between can still find them. Bring-up resolves the peers'
 * endpoints first, then creates and configures the interface, adds addresses, routes and DNS; any
 * exception on the way, cancellation included, undoes what was done and is then rethrown. Endpoint
 * addresses are stored only after a complete bring-up and serve as a fallback while a kill switch
 * is wanted.
 */
#include "tunneld/tunnel.h"

#include "records/errors.h"
#include "tunnel/resolution.h"
#include "tunneld/command.h"
#include "tunneld/failure.h"
#include "tunneld/tunnel_files.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <qcoro/qcorofuture.h>

namespace {

QString endpointText(const QHostAddress &address, quint16 port)
{
    // Brackets keep the colons of an IPv6 address apart from the port's: ::1 with port 443 becomes
    // [::1]:443.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return u'[' + address.toString() + QStringLiteral("]:") + QString::number(port);
    return address.toString() + u':' + QString::number(port);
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
    // A missing, unreadable or malformed file counts as nothing known, so callers need no error
    // path.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QString knownAddress(const TunnelSettings &settings, uid_t uid, const QString &host)
{
    // A uid without an entry yields an empty array, so the loop is skipped and the answer is an
    // empty string, which callers take as unknown.
    for (const QJsonValue entry : lastResolved(settings).value(QString::number(uid)).toArray())
        if (entry.toObject().value(QStringLiteral("host")).toString() == host)
            return entry.toObject().value(QStringLiteral("address")).toString();
    return {};
}

// Puts the fresh names first, then fills up with older ones not named again, up to the bound. With
// a, b, c, d stored and e, b fresh, the result is e, b, a, c, and d falls out.
void rememberResolved(
    const TunnelSettings &settings, uid_t uid, const std::vector<std::pair<QString, QString>> &fresh)
{
    // Nothing is fresh when the endpoints were plain addresses or came from this file; the stored
    // entries then stay as they are.
    if (fresh.empty()) return;
    QJsonObject known = lastResolved(settings);
    // keys() returns a list of its own, so removing entries does not disturb the loop.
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
    // Order counts in this comparison, so the file is rewritten when a name merely moves to the
    // front, but not when the same tunnel simply comes up again.
    if (known.value(key).toArray() == own) return;
    known.insert(key, own);
    // QSaveFile replaces the old file only on commit(), so a write that fails midway leaves the
    // earlier addresses readable. Failures go unreported because the bring-up has already
    // succeeded without this file.
    QSaveFile file(lastResolvedPath(settings));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(known).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace

namespace TunnelFiles {

bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    // Directories usually carry the execute bit too, hence the check for a regular file.
    return info.isFile() && info.isExecutable();
}

// True only when the whole content was taken and flushed. The old content is truncated on opening,
// so after false the file may be empty or partial.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(content) == content.size() && file.flush();
}

} // namespace TunnelFiles

// The journal may be null, in which case nothing is recorded; it is not owned and must outlive the
// tunnel.
Tunnel::Tunnel(TunnelSettings tunnelSettings, TunnelPlan tunnelPlan, Log logger, Journal *changes)
    : settings(std::move(tunnelSettings))
    , plan(std::move(tunnelPlan))
    , log(std::move(logger))
    , journal(changes)
{
}

// Ends the child processes but runs no undos, since those need awaiting: down() has to finish
// first if the network changes are to be taken back. Disconnecting before the kill keeps the
// processes' signals from reaching a half-destroyed object.
Tunnel::~Tunnel()
{
    for (QProcess *running : { process.get(), layer.get() }) {
        if (!running) continue;
        running->disconnect(this);
        running->kill();
        running->waitForFinished(2000);
    }
}

bool Tunnel::hasDefaultRoute(bool v6) const
{
    // With routes switched off in the configuration, a peer that allows everything still gives no
    // default route.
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

// Must come before the undo is moved into the stack, since the id used to drop the entry later is
// read from this same object.
void Tunnel::remember(Undo &undo)
{
    if (journal) journal->add(undo);
}

// Records the undo before running the command, so that no moment exists where the change is made
// but unknown to the journal. A failed command leaves neither a journal entry nor a stacked undo.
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

// Like change(), but a first failure is taken as something left in the way: `stale` removes it and
// the command is tried once more. One undo covers both tries, and cancellation is only looked at
// before the first.
QCoro::Task<> Tunnel::replacing(QStringList arguments, Undo undo, QStringList stale)
{
    checkCancelled();
    log(QStringLiteral("[#] ") + commandText(settings.ip, arguments));
    remember(undo);
    const CommandResult first = co_await runCommand(settings.ip, arguments);
    if (!first.ok()) {
        log(QStringLiteral("[!] %1; replacing it").arg(QString::fromUtf8(first.errors).trimmed()));
        log(QStringLiteral("[#] ") + commandText(settings.ip, stale));
        // The result is ignored on purpose: if the removal did not help, the retry below fails and
        // its error is the one thrown.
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
    // undoAll() only drops such an entry from the journal without running it, and batchable()
    // refuses it, so it also ends a batch.
    undo.leftoverOnly = true;
    return undo;
}

QCoro::Task<> Tunnel::up()
{
    // A coroutine cannot co_await inside a catch handler, so the exception is carried out of it
    // and the undoing happens afterwards.
    std::exception_ptr failure;
    try {
        // Names are looked up before this tunnel's own routes and DNS exist, which could otherwise
        // send the lookup into a tunnel that does not work yet.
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
        // The link has to be up before the routes are added, as the kernel refuses routes on a
        // device that is down.
        co_await run(settings.ip, linkUp);
        co_await addRoutes();
        co_await setDns();
        // Catches a cancel that arrived during the last steps, which would otherwise end in a
        // tunnel nobody wants.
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

QCoro::Task<> Tunnel::down()
{
    // Cleared before the first wait, so code that runs during the undoing no longer sees the
    // tunnel as up.
    isUp = false;
    co_await undoAll();
}

namespace {

// Two undos or more go as one program run: a full tunnel's stop has its two
// rules and one for each excluded or local network, some 2 ms of ip each.
constexpr qsizetype shortestBatch = 2;

// `ip -batch` reads words split at blanks, without the family option.
bool batchable(const Undo &undo, const QString &ip, const QString &family)
{
    // At least two words are needed because the family is taken off the line and a command must
    // remain.
    if (undo.kind != Undo::Command || undo.leftoverOnly || undo.program != ip || undo.arguments.size() < 2
        || undo.arguments.first() != family)
        return false;
    // Blanks, quotes, backslashes and # have a meaning of their own in a batch file, and an empty
    // word would vanish; such undos run singly.
    return std::none_of(undo.arguments.begin(), undo.arguments.end(), [](const QString &word) {
        return word.isEmpty() || std::any_of(word.begin(), word.end(), [](QChar c) {
            return c.isSpace() || c == u'"' || c == u'\\' || c == u'#';
        });
    });
}

QStringList batchArguments(const QString &family)
{
    // -force goes on after a failing line, so one rule that is already gone does not keep the rest
    // in place. The last dash reads the lines from standard input.
    return { family, QStringLiteral("-force"), QStringLiteral("-batch"), QStringLiteral("-") };
}

} // namespace

// Counts back from the newest undo while the family stays the same. With two -4 undos under one
// -6, the first call gives 1, which is run alone, and the next gives 2, a batch.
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

// Needs a non-empty run of one family, already in the order to execute. Failures are only logged,
// and the entries leave the journal after the program has ended, not before.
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
            // Entries leave the stack before the wait, so none can be undone twice.
            undos.erase(undos.end() - count, undos.end());
            std::reverse(run.begin(), run.end()); // newest first, as one at a time would go
            co_await undoBatch(std::move(run));
            continue;
        }
        Undo undo = std::move(undos.back());
        undos.pop_back();
        // Layer and engine share one undo kind and are told apart by program. The emptiness check
        // keeps an engine's undo without a program from matching an unset layer path.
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

// Gives one entry for each peer, in the peers' order, empty where a peer has no endpoint, so that
// positions keep matching the configuration.
QCoro::Task<QStringList> Tunnel::resolveEndpoints()
{
    QStringList endpoints;
    for (const WgPeer &peer : plan.config.peers) {
        if (peer.endpointHost.isEmpty()) {
            endpoints << QString();
            continue;
        }
        QHostAddress address(peer.endpointHost);
        // Null means the text is not a literal address and has to be looked up.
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
                // Only addresses from a live lookup are noted here; one taken from the file is not
                // passed off as fresh.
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
