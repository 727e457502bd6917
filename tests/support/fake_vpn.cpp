#include "support/fake_vpn.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// One turn of the event loop, as a round trip to the service would take.
QCoro::Task<> turn()
{
    co_await QCoro::sleepFor(0ms);
}

class FakeManager : public TunnelManager {
public:
    std::shared_ptr<FakeTunnelConnection> tunnel;
    qsizetype entry = -1; // not stored yet
    std::shared_ptr<TunnelConnection> connection() const override { return tunnel; }
};

// What a save stores and a load gives back, either way between a stored
// entry and a manager.
template<typename From, typename To> void copy(const From &from, To &to)
{
    to.protocolConfiguration = from.protocolConfiguration;
    to.localizedDescription = from.localizedDescription;
    to.enabled = from.enabled;
    to.onDemandRules = from.onDemandRules;
    to.onDemandEnabled = from.onDemandEnabled;
}

} // namespace

FakeTunnelConnection::FakeTunnelConnection(const Clock &clock)
    : clock(&clock)
{
}

FakeTunnelConnection::~FakeTunnelConnection()
{
    for (auto &replier : repliers)
        replier.join();
}

int FakeTunnelConnection::sentCount(const QByteArray &message) const
{
    return int(
        std::count_if(sent.cbegin(), sent.cend(), [&](const Sent &s) { return s.message == message; }));
}

bool FakeTunnelConnection::answerPending(const QByteArray &message, std::optional<QByteArray> data)
{
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (pending[i].message != message) continue;
        const auto handler = pending.takeAt(i).handler;
        if (handler) handler(std::move(data));
        return true;
    }
    return false;
}

void FakeTunnelConnection::detach()
{
    clock = nullptr;
    ++script;
}

void FakeTunnelConnection::setStatus(TunnelStatus value)
{
    current = value;
    if (value == TunnelStatus::Connected && clock)
        since = clock->now().addSecs(-upFor.count());
    else if (value != TunnelStatus::Reasserting)
        since.reset();
    emit statusChanged();
}

void FakeTunnelConnection::setKillSwitch(bool on)
{
    holding = on;
    emit statusChanged();
}

void FakeTunnelConnection::run(QList<TunnelStatus> sequence)
{
    step(++script, std::move(sequence));
}

void FakeTunnelConnection::step(quint64 mine, QList<TunnelStatus> rest)
{
    if (rest.isEmpty()) return;
    QTimer::singleShot(stepDelay, this, [this, mine, rest] {
        if (script != mine) return;
        setStatus(rest.first());
        step(mine, rest.mid(1));
    });
}

QCoro::Task<> FakeTunnelConnection::start(QVariantMap options)
{
    co_await turn();
    if (startFailure) throw *startFailure;
    statusAtStart << current;
    started << options;
    run(startSequence);
}

void FakeTunnelConnection::stop(StopReason reason)
{
    ++stops;
    stopReasons << reason;
    if (holding)
        QTimer::singleShot(stepDelay, this, [this] {
            if (holding) setKillSwitch(false);
        });
    run(stopSequence);
}

QCoro::Task<std::optional<SystemError>> FakeTunnelConnection::lastDisconnectError()
{
    if (const auto gate = disconnectErrorGate) co_await *gate;
    co_await turn();
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    co_return std::optional<SystemError>(disconnectError);
}

std::optional<SystemError> FakeTunnelConnection::sendProviderMessage(
    const QByteArray &message, ReplyHandler handler)
{
    if (sendFailure) return sendFailure;
    sent << Sent { message, handler };
    if (!handler) return std::nullopt;
    const auto reply = replies.value(message);
    switch (reply.kind) {
    case Reply::Kind::now:
        QTimer::singleShot(0, this, [handler, data = reply.data] { handler(data); });
        break;
    case Reply::Kind::later:
        repliers.emplace_back([handler, reply] {
            std::this_thread::sleep_for(reply.delay);
            handler(reply.data);
        });
        break;
    case Reply::Kind::never:
        pending << Sent { message, handler };
        break;
    }
    return std::nullopt;
}

FakeEntry &FakeVpnPreferences::addEntry(const QString &providerIdentifier, const QString &profile)
{
    FakeEntry entry;
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = providerIdentifier;
    protocol.serverAddress = QStringLiteral("Saved server");
    protocol.providerConfiguration.insert(QStringLiteral("profile"), profile);
    protocol.providerConfiguration.insert(QStringLiteral("lang"), QStringLiteral("ru"));
    protocol.excludeLocalNetworks = true;
    entry.protocolConfiguration = protocol;
    entry.localizedDescription = QStringLiteral("Pelno");
    entry.enabled = true;
    entry.onDemandRules = { OnDemandRule::alwaysConnect };
    entry.connection = track(std::make_shared<FakeTunnelConnection>(clock));
    entry.connection->setStatus(TunnelStatus::Disconnected);
    entries << entry;
    return entries.last();
}

FakeVpnPreferences::~FakeVpnPreferences()
{
    for (const auto &weak : made)
        if (const auto connection = weak.lock()) connection->detach();
}

std::shared_ptr<FakeTunnelConnection> FakeVpnPreferences::track(
    std::shared_ptr<FakeTunnelConnection> connection)
{
    made.push_back(connection);
    return connection;
}

QCoro::Task<QList<std::shared_ptr<TunnelManager>>> FakeVpnPreferences::loadAll()
{
    ++loadAllCalls;
    co_await turn();
    if (loadAllFailure) throw *loadAllFailure;
    QList<std::shared_ptr<TunnelManager>> all;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto manager = std::make_shared<FakeManager>();
        copy(entries[i], *manager);
        manager->tunnel = entries[i].connection;
        manager->entry = i;
        all << manager;
    }
    co_return all;
}

std::shared_ptr<TunnelManager> FakeVpnPreferences::create()
{
    auto manager = std::make_shared<FakeManager>();
    manager->tunnel
        = track(prepared ? std::exchange(prepared, {}) : std::make_shared<FakeTunnelConnection>(clock));
    return manager;
}

QCoro::Task<> FakeVpnPreferences::save(std::shared_ptr<TunnelManager> manager)
{
    ++saveCalls;
    co_await turn();
    if (saveFailure) throw *saveFailure;
    auto &fake = static_cast<FakeManager &>(*manager);
    if (fake.entry < 0) {
        FakeEntry entry;
        entry.connection = fake.tunnel;
        entries << entry;
        fake.entry = entries.size() - 1;
        // A stored entry has a tunnel that can be started.
        if (fake.tunnel->status() == TunnelStatus::Invalid)
            fake.tunnel->setStatus(TunnelStatus::Disconnected);
    }
    copy(fake, entries[fake.entry]);
}

QCoro::Task<> FakeVpnPreferences::load(std::shared_ptr<TunnelManager> manager)
{
    ++loadCalls;
    co_await turn();
    if (loadFailure) throw *loadFailure;
    auto &fake = static_cast<FakeManager &>(*manager);
    if (fake.entry < 0 || fake.entry >= entries.size())
        throw SystemError(QStringLiteral("VpnPreferences"), 1, QStringLiteral("No such entry"));
    copy(entries[fake.entry], fake);
}
