// What the service keeps up on its own: the tunnel a user wants, brought back
// while its on-demand flag is on; the kill switch of a configuration that
// includes all networks, held until the user's stop; and, at start, the undo of
// whatever an earlier instance left behind.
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
        const Wanted found { uid_t(object.value(QStringLiteral("uid")).toInteger(-1)),
            object.value(QStringLiteral("identifier")).toString() };
        if (store.find(found.uid, found.identifier)) wanted = found;
    }
    const auto configuration = wanted ? store.find(wanted->uid, wanted->identifier) : std::nullopt;
    const bool hold = flag(configuration, TunnelProtocol::Member::includeAllNetworks);
    const uid_t owner = wanted ? wanted->uid : 0;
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
    if (wanted && onDemand()) scheduleReconnect(Status::connecting);
}

QCoro::Task<> TunnelService::guard(uid_t uid, const QJsonObject &configuration)
{
    if (!configuration.value(TunnelProtocol::Member::includeAllNetworks).toBool()) {
        if (!journal.holds(Undo::RemoveFirewall)) co_return;
        actions.add(uid, QStringLiteral("[#] nft delete table %1").arg(KillSwitch::tableName));
        co_await KillSwitch::remove(settings.tunnel);
        journal.dropAll(Undo::RemoveFirewall);
        firewallRules.clear();
        co_return;
    }
    if (!killSwitchUsable()) throw Failures::killSwitchMissing();
    const bool local = configuration.value(TunnelProtocol::Member::excludeLocalNetworks).toBool();
    const QByteArray rules = KillSwitch::ruleset(settings.tunnel, local);
    const bool held = journal.holds(Undo::RemoveFirewall);
    if (held && rules == firewallRules) co_return; // in force as it is
    if (!held) {
        Undo remove = Undo::of(Undo::RemoveFirewall);
        journal.add(remove);
    }
    actions.add(uid, QStringLiteral("[#] nft -f - (table %1)").arg(KillSwitch::tableName));
    const CommandResult result = co_await KillSwitch::install(settings.tunnel, local, held);
    if (result.ok()) firewallRules = rules;
    if (!result.ok()) {
        const QString detail = QString::fromUtf8(result.errors).trimmed();
        throw Failures::stepFailed(QStringLiteral("nft -f -"), detail);
    }
}

bool TunnelService::killSwitchUsable() const
{
    const QFileInfo nft(settings.tunnel.nft);
    return nft.isFile() && nft.isExecutable();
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

void TunnelService::want(uid_t uid, const QString &identifier)
{
    if (wanted && wanted->uid == uid && wanted->identifier == identifier) return;
    wanted = Wanted { uid, identifier };
    QSaveFile file(wantedPath(settings));
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QJsonObject object { { QStringLiteral("uid"), qint64(uid) },
            { QStringLiteral("identifier"), identifier } };
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

QCoro::Task<> TunnelService::unwant()
{
    const uid_t uid = wanted ? wanted->uid : 0;
    wanted.reset();
    QFile::remove(wantedPath(settings));
    reconnectTimer.stop();
    if (pending) {
        pending.reset();
        notify(uid);
    }
    if (journal.holds(Undo::RemoveFirewall)) {
        actions.add(uid, QStringLiteral("[#] nft delete table %1").arg(KillSwitch::tableName));
        co_await KillSwitch::remove(settings.tunnel);
        journal.dropAll(Undo::RemoveFirewall);
        firewallRules.clear();
    }
}

bool TunnelService::onDemand() const
{
    if (!wanted) return false;
    // A copy: the store's lookup is not const.
    ConfigStore &configurations = const_cast<ConfigStore &>(store);
    return flag(
        configurations.find(wanted->uid, wanted->identifier), TunnelProtocol::Member::onDemandEnabled);
}

// A user's stop ends the promise unless on-demand is still on: then the tunnel
// comes back, as an always-connect rule would bring it.
QCoro::Task<> TunnelService::afterStop(uid_t uid)
{
    if (!isWantedBy(uid)) co_return;
    if (onDemand()) {
        if (!pending) scheduleReconnect(Status::connecting);
        co_return;
    }
    co_await unwant();
}

QCoro::Task<> TunnelService::tunnelLost(QString why)
{
    if (!session || session->status != Status::connected) co_return;
    const uid_t uid = session->uid;
    actions.add(uid, why);
    // The engine ended, or its interface went: either way the engine's tunnel is gone.
    const TunnelFailure failure = Failures::engineStopped();
    lastErrors[uid] = errorObject(failure, session->lang);
    const bool again = isWantedBy(uid) && onDemand();
    if (again) pending = Reconnect { Status::reasserting };
    co_await endSession();
    if (again && pending) scheduleReconnect(Status::reasserting);
}

void TunnelService::scheduleReconnect(Status status)
{
    if (!wanted) return;
    if (!pending) pending = Reconnect { status };
    pending->trying = false;
    // The first try at once, then pauses of 1 s doubling up to 30 s.
    if (!pending->tried) {
        reconnectTimer.start(0ms);
    } else {
        reconnectTimer.start(pending->delay);
        pending->delay = std::min<std::chrono::milliseconds>(pending->delay * 2, longestPause);
    }
    notify(wanted->uid);
}

QCoro::Task<> TunnelService::reconnect()
{
    if (!pending || pending->trying) co_return;
    if (!wanted || !onDemand() || session) {
        const uid_t uid = wanted ? wanted->uid : 0;
        pending.reset();
        notify(uid);
        co_return;
    }
    const Wanted target = *wanted;
    pending->trying = true;
    pending->tried = true;
    actions.add(target.uid, QStringLiteral("bringing the tunnel back"));
    QJsonObject request;
    request.insert(TunnelProtocol::Member::identifier, target.identifier);
    startingAs = pending->status;
    const QJsonObject reply = co_await start(target.uid, request);
    startingAs = Status::connecting;
    if (!pending || !pending->trying) co_return; // stopped or restarted meanwhile
    if (reply.value(TunnelProtocol::Member::ok).toBool()) {
        pending.reset();
        co_return;
    }
    scheduleReconnect(pending->status);
}

void TunnelService::networkChanged()
{
    announceNetworkChange();
    // A new network may be the one that lets the next try through: try now.
    if (!pending || pending->trying) return;
    if (wanted) actions.add(wanted->uid, QStringLiteral("the network changed"));
    pending->delay = 1000ms;
    pending->tried = false;
    scheduleReconnect(pending->status);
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
    } catch (const TunnelFailure &failure) {
        actions.add(uid, QStringLiteral("[!] %1").arg(describe(failure, QStringLiteral("en"))));
        co_return QByteArray();
    }
    co_return QByteArray("ok\n");
}
