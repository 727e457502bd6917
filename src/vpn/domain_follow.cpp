#include "vpn/domain_follow.h"

#include "async/detach.h"
#include "async/one_shot.h"
#include "protocol/tunnel_protocol.h"
#include "vpn/vpn.h"

#include <QNetworkInformation>
#include <QPointer>

DomainFollow::DomainFollow(VPN &owner, Tuning::Sources lookups)
    : vpn(owner)
    , sources(std::move(lookups))
{
    timer.setInterval(interval);
    connect(&timer, &QTimer::timeout, this, [this] { detach(refresh()); });
    connect(&vpn, &VPN::statusChanged, this, [this] {
        if (!vpn.isActive()) stop();
    });
    // A new network may see other addresses (resolvers answer by where one asks from).
    // The tunnel service tells of every change it sees; the system's reachability
    // only where a backend gives it, and never between two online networks.
    connect(&vpn, &VPN::networksChanged, this, &DomainFollow::networkChanged);
}

void DomainFollow::networkChanged()
{
    if (!following()) return;
    if (busy) again = true;
    detach(refresh());
}

void DomainFollow::watchReachability()
{
    // Loaded on the first names followed, not with the program: the backend
    // (a plugin, its libraries and a thread of its own) serves only this.
    if (reachabilityWatched) return;
    reachabilityWatched = true;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)
        && QNetworkInformation::instance())
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &DomainFollow::networkChanged);
}

void DomainFollow::follow(QStringList followed, QStringList first, Handover how)
{
    names = std::move(followed);
    handover = how;
    routed = QSet<QString>(first.begin(), first.end());
    if (names.isEmpty()) {
        timer.stop();
        return;
    }
    watchReachability();
    timer.start();
}

void DomainFollow::stop()
{
    names.clear();
    routed.clear();
    again = false;
    timer.stop();
}

QCoro::Task<> DomainFollow::refresh()
{
    QPointer self(this);
    if (busy || names.isEmpty()) co_return;
    busy = true;
    // A round asked from the network before a change asks again from the new one.
    do {
        again = false;
        co_await round();
        if (!self) co_return;
    } while (again && !names.isEmpty());
    busy = false;
}

QCoro::Task<> DomainFollow::round()
{
    QPointer self(this);
    const QStringList asked = names;
    const Tuning::ResolvedAddresses resolved = co_await Tuning::resolve(asked, sources);
    if (!self) co_return;
    if (names != asked) co_return; // stopped or followed anew meanwhile
    QStringList fresh;
    for (const QString &name : asked)
        for (const QString &address : resolved.value(name)) {
            const QString network = address + QStringLiteral("/32");
            if (!routed.contains(network) && !fresh.contains(network)) fresh << network;
        }
    const auto manager = vpn.currentManager();
    const auto connection = manager ? manager->connection() : nullptr;
    if (fresh.isEmpty() || !connection || !vpn.isOnline()) co_return;
    QByteArray message
        = handover == Handover::keptOut ? TunnelProtocol::excludeMessage : TunnelProtocol::routesMessage;
    for (const QString &network : fresh)
        message += network.toLatin1() + '\n';
    auto answered = std::make_shared<OneShot<std::optional<QByteArray>>>();
    if (connection->sendProviderMessage(
            message, [answered](std::optional<QByteArray> reply) { answered->finish(std::move(reply)); }))
        co_return;
    const std::optional<QByteArray> reply = co_await *answered;
    if (!self || names != asked) co_return;
    // Refused (the tunnel went meanwhile): the next round offers them again.
    if (reply && *reply == "ok\n")
        for (const QString &network : fresh)
            routed.insert(network);
}
