// What the service keeps up on its own: the tunnel a user wants, brought back
// while its on-demand flag is on; the kill switch of a configuration that
// includes all networks, held until the user's (or root's) stop; and, at
// start, the undo of whatever an earlier instance left behind.
#include "tunneld/upkeep.h"

#include "async/detach.h"
#include "protocol/tunnel_protocol.h"
#include "tunneld/failure.h"
#include "tunneld/kill_switch.h"
#include "tunneld/service.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

constexpr auto longestPause = 30s;

QString wantedPath(const ServiceSettings &settings)
{
    return settings.tunnel.stateDir + QStringLiteral("/wanted");
}

bool flag(const std::optional<QJsonObject> &configuration, QLatin1StringView name)
{
    return configuration && configuration->value(name).toBool();
}

} // namespace

// Made outside the coroutines: g++ 12 mishandles aggregates built inside them.
TunnelService::Kept TunnelService::keptOf(uid_t uid, const QString &identifier)
{
    Kept made;
    made.uid = uid;
    made.identifier = identifier;
    return made;
}

TunnelService::Kept::Reconnect TunnelService::reconnectOf(Status status)
{
    Kept::Reconnect made;
    made.status = status;
    return made;
}

namespace Upkeep {

std::chrono::milliseconds reconnectPause(int failed)
{
    if (failed <= 0) return 0ms;
    // Doubling stops well before the shift could overflow.
    const int doublings = std::min(failed - 1, 10);
    return std::min<std::chrono::milliseconds>(1000ms * (1 << doublings), longestPause);
}

} // namespace Upkeep

namespace {

} // namespace

QCoro::Task<> TunnelService::recover()
{
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, [this] { detach(reconnect()); });
    networkSettle.setSingleShot(true);
    networkSettle.setInterval(300ms);
    connect(&networkSettle, &QTimer::timeout, this, &TunnelService::networkChanged);
    connect(&network, &NetworkWatch::linkChanged, this, &TunnelService::linkChanged);
    connect(&network, &NetworkWatch::defaultRouteChanged, &networkSettle, qOverload<>(&QTimer::start));
    network.start();

    QFile file(wantedPath(settings));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        const uid_t uid = uid_t(object.value(QStringLiteral("uid")).toInteger(-1));
        const QString identifier = object.value(QStringLiteral("identifier")).toString();
        if (store.find(uid, identifier)) kept = keptOf(uid, identifier);
    }
    const auto configuration = kept ? store.find(kept->uid, kept->identifier) : std::nullopt;
    const bool hold = flag(configuration, TunnelProtocol::Member::includeAllNetworks);
    const uid_t owner = kept ? kept->uid : 0;
    const auto note = [this, owner](const QString &text) {
        std::fprintf(stderr, "pelno-tunneld: %s\n", qPrintable(text));
        actions.add(owner, text);
    };

    const Journal::Contents left = journal.load();
    const bool leftovers = std::any_of(left.undos.begin(), left.undos.end(),
        [hold](const Undo &undo) { return !(hold && undo.kind == Undo::RemoveFirewall); });
    if (leftovers || !left.damaged.isEmpty()) note(QStringLiteral("undoing what was left from before"));
    for (const QString &where : left.damaged)
        note(QStringLiteral("[!] the journal's %1 cannot be read: that change is not undone").arg(where));
    for (auto undo = left.undos.rbegin(); undo != left.undos.rend(); ++undo) {
        if (undo->kind == Undo::RemoveFirewall && hold) continue;
        co_await undoLeftover(*undo, settings.tunnel, note);
        journal.drop(undo->id);
    }
    if (hold) {
        // Put in place again: after a reboot the table is gone while the promise stands.
        note(QStringLiteral("the kill switch holds"));
        try {
            co_await guard(owner, *configuration);
        } catch (const TunnelFailure &failure) {
            note(QStringLiteral("[!] %1").arg(describe(failure, QStringLiteral("en"))));
        }
    }
    if (kept && onDemand()) scheduleReconnect(Status::connecting);
}

// Puts the kill switch of a configuration that includes all networks in place,
// or replaces its rules when they changed. Only lift() takes it away.
QCoro::Task<> TunnelService::guard(uid_t uid, const QJsonObject &configuration)
{
    if (!configuration.value(TunnelProtocol::Member::includeAllNetworks).toBool() || !kept) co_return;
    if (!killSwitchUsable()) throw Failures::killSwitchMissing();
    const bool local = configuration.value(TunnelProtocol::Member::excludeLocalNetworks).toBool();
    const QByteArray rules = KillSwitch::ruleset(settings.tunnel, local);
    const bool held = killSwitchHeld();
    if (held && rules == kept->rules) co_return; // in force as it is
    if (!held) {
        Undo remove = Undo::of(Undo::RemoveFirewall);
        journal.add(remove);
    }
    actions.add(uid, QStringLiteral("[#] nft -f - (table %1)").arg(KillSwitch::tableName));
    const CommandResult result = co_await KillSwitch::install(settings.tunnel, local, held);
    if (!result.ok()) {
        const QString detail = QString::fromUtf8(result.errors).trimmed();
        throw Failures::stepFailed(QStringLiteral("nft -f -"), detail);
    }
    if (kept) kept->rules = rules;
}

bool TunnelService::killSwitchUsable() const
{
    const QFileInfo nft(settings.tunnel.nft);
    return nft.isFile() && nft.isExecutable();
}

bool TunnelService::killSwitchHeld() const
{
    return journal.holds(Undo::RemoveFirewall);
}

// The kill switch is made while the tunnel comes up, one program run less to
// wait for; the tunnel counts as up only once it is in place.
QCoro::Task<> TunnelService::upGuarded(std::shared_ptr<Tunnel> tunnel, uid_t uid, QJsonObject configuration)
{
    QCoro::Task<> guarding = guard(uid, configuration);
    std::exception_ptr failure;
    try {
        co_await tunnel->up();
    } catch (...) {
        failure = std::current_exception();
    }
    std::exception_ptr unguarded;
    try {
        co_await guarding;
    } catch (...) {
        unguarded = std::current_exception();
    }
    if (unguarded && !failure) {
        co_await tunnel->down();
        failure = unguarded;
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> TunnelService::keep(uid_t uid, QString identifier, bool killSwitch)
{
    // The same user's kill switch stays through a change of configuration: no gap to leak through.
    if (kept && (kept->uid != uid || (!killSwitch && killSwitchHeld()))) co_await lift(QString());
    if (kept && kept->identifier == identifier) co_return;
    if (kept)
        kept->identifier = identifier;
    else
        kept = keptOf(uid, identifier);
    QSaveFile file(wantedPath(settings));
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QJsonObject object { { QStringLiteral("uid"), qint64(uid) },
            { QStringLiteral("identifier"), identifier } };
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

QCoro::Task<> TunnelService::lift(QString why)
{
    const bool held = killSwitchHeld();
    if (!kept && !held) co_return;
    const uid_t uid = kept ? kept->uid : 0;
    const bool wasTrying = kept && kept->reconnect;
    // Settled before the table goes, so nothing meanwhile sees a promise half ended.
    kept.reset();
    QFile::remove(wantedPath(settings));
    reconnectTimer.stop();
    if (!why.isEmpty()) actions.add(uid, why);
    // Its owner learns the switch is gone: a tunnel that is down then shows nothing to stop.
    if (wasTrying || held) notify(uid);
    if (!held) co_return;
    actions.add(uid, QStringLiteral("[#] nft delete table %1").arg(KillSwitch::tableName));
    const CommandResult result = co_await KillSwitch::remove(settings.tunnel);
    if (!result.ok()) actions.add(uid, QStringLiteral("[!] ") + QString::fromUtf8(result.errors).trimmed());
    journal.dropAll(Undo::RemoveFirewall);
}

bool TunnelService::onDemand() const
{
    if (!kept) return false;
    // A copy: the store's lookup is not const.
    ConfigStore &configurations = const_cast<ConfigStore &>(store);
    return flag(configurations.find(kept->uid, kept->identifier), TunnelProtocol::Member::onDemandEnabled);
}

// A user's stop ends the promise unless on-demand is still on: then the tunnel
// comes back, as an always-connect rule would bring it.
QCoro::Task<> TunnelService::afterStop(uid_t uid)
{
    if (!isKeptBy(uid)) co_return;
    if (onDemand()) {
        if (!kept->reconnect) scheduleReconnect(Status::connecting);
        co_return;
    }
    co_await lift(QString());
}

QCoro::Task<> TunnelService::tunnelLost(QString why)
{
    if (!session || session->status != Status::connected) co_return;
    const uid_t uid = session->uid;
    actions.add(uid, why);
    // The engine ended, or its interface went: either way the engine's tunnel is gone.
    const TunnelFailure failure = Failures::engineStopped();
    lastErrors[uid] = errorObject(failure, session->lang);
    const bool again = isKeptBy(uid) && onDemand();
    if (again) kept->reconnect = reconnectOf(Status::reasserting);
    co_await endSession();
    if (again && reconnecting(uid)) scheduleReconnect(Status::reasserting);
}

void TunnelService::scheduleReconnect(Status status)
{
    if (!kept) return;
    if (!kept->reconnect) kept->reconnect = reconnectOf(status);
    kept->reconnect->trying = false;
    reconnectTimer.start(Upkeep::reconnectPause(kept->reconnect->failed));
    notify(kept->uid);
}

QCoro::Task<> TunnelService::reconnect()
{
    if (!kept || !kept->reconnect || kept->reconnect->trying) co_return;
    if (!onDemand() || session) {
        kept->reconnect.reset();
        notify(kept->uid);
        co_return;
    }
    const uid_t uid = kept->uid;
    kept->reconnect->trying = true;
    actions.add(uid, QStringLiteral("bringing the tunnel back"));
    QJsonObject request;
    request.insert(TunnelProtocol::Member::identifier, kept->identifier);
    const QJsonObject reply = co_await start(uid, request);
    if (!reconnecting(uid) || !kept->reconnect->trying) co_return; // stopped or restarted meanwhile
    if (reply.value(TunnelProtocol::Member::ok).toBool()) {
        kept->reconnect.reset();
        co_return;
    }
    ++kept->reconnect->failed;
    scheduleReconnect(kept->reconnect->status);
}

void TunnelService::networkChanged()
{
    announceNetworkChange();
    // A new network may be the one that lets the next try through: try now.
    if (!kept || !kept->reconnect || kept->reconnect->trying) return;
    actions.add(kept->uid, QStringLiteral("the network changed"));
    kept->reconnect->failed = 0;
    scheduleReconnect(kept->reconnect->status);
}

// The tunnel's owner hears of it: its split domains may resolve to other
// addresses from the new network.
void TunnelService::announceNetworkChange()
{
    if (!session || session->status != Status::connected) return;
    const QJsonObject event { { TunnelProtocol::Member::event, TunnelProtocol::Event::network } };
    for (ClientLink *link : links)
        if (link->uid() == session->uid) send(link, event);
}

void TunnelService::linkChanged(const QString &name, bool running, bool gone)
{
    if (name != settings.tunnel.interfaceName) {
        networkSettle.start();
        return;
    }
    if (gone || !running)
        detach(tunnelLost(QStringLiteral("the tunnel's interface %1").arg(gone ? "is gone" : "went down")));
}

// Networks a running tunnel takes on in place: the new addresses of the
// domains it follows. The first ones stay, so open connections keep working.
QCoro::Task<QByteArray> TunnelService::addRoutes(uid_t uid, QByteArray lines, bool keepOut)
{
    if (!session || session->uid != uid || session->status != Status::connected) co_return QByteArray();
    QList<WgNetwork> networks;
    for (const QByteArray &line : lines.split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const auto network = WgNetwork::parse(QString::fromLatin1(line.trimmed()));
        if (!network) co_return QByteArray();
        networks << *network;
    }
    const std::shared_ptr<Tunnel> tunnel = session->tunnel;
    try {
        if (keepOut)
            co_await tunnel->excludeNetworks(networks);
        else
            co_await tunnel->addNetworks(networks);
        if (session && session->tunnel == tunnel) session->networks += networks.size();
    } catch (const TunnelFailure &failure) {
        actions.add(uid, QStringLiteral("[!] %1").arg(describe(failure, QStringLiteral("en"))));
        co_return QByteArray();
    }
    co_return QByteArray("ok\n");
}
