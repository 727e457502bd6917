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
    // The tunnel service watches the links and routes itself; Qt's reachability
    // stays silent without NetworkManager and between two online networks.
    connect(&vpn, &VPN::networkChanged, this, [this] {
        if (following()) detach(refresh());
    });
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)
        && QNetworkInformation::instance())
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this, [this] {
            if (following()) detach(refresh());
        });
}

void DomainFollow::follow(QStringList followed, QStringList first)
{
    names = std::move(followed);
    routed = QSet<QString>(first.begin(), first.end());
    if (names.isEmpty()) {
        timer.stop();
        return;
    }
    timer.start();
}

void DomainFollow::stop()
{
    names.clear();
    routed.clear();
    timer.stop();
}

QCoro::Task<> DomainFollow::refresh()
{
    QPointer self(this);
    if (busy || names.isEmpty()) co_return;
    busy = true;
    const QStringList asked = names;
    const Tuning::ResolvedAddresses resolved = co_await Tuning::resolve(asked, sources);
    if (!self) co_return;
    busy = false;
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
    QByteArray message = TunnelProtocol::routesMessage;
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
