#include "app/controller_fixture.h"
#include "core/vault.h"
#include "support/store_helpers.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

namespace {

using Endpoint = SubscriptionService::Endpoint;
using Answer = SubscriptionService::Answer;

QByteArray keyIn(const QString &config)
{
    static const QRegularExpression line(
        QStringLiteral("^PrivateKey = (\\S+)$"), QRegularExpression::MultilineOption);
    return QByteArray::fromBase64(line.match(config).captured(1).toLatin1());
}

// The settle wait in real time: started at any point of a second, it never
// ends before the seconds the service asked for.
TEST_F(ControllerTest, ARealSettleWaitIsNeverShorterThanAsked)
{
    auto subscription = *service.subscription(familyCode);
    subscription.servers[0].wait = 1;
    service.setSubscription(familyCode, subscription);
    start(true);
    add(service.link(familyCode));
    const auto tunnel = nextTunnel();
    for (const auto phase : { 200ms, 700ms }) {
        const auto starts = tunnel->started.size();
        // Timers count on the monotonic clock; start the attempt at this point of its second.
        const auto sinceSecond = [] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                now - std::chrono::duration_cast<std::chrono::seconds>(now));
        };
        while (sinceSecond() < phase || sinceSecond() > phase + 20ms)
            QThread::msleep(1);
        QElapsedTimer elapsed;
        elapsed.start();
        controller->connectServer(rowOf(QStringLiteral("1")));
        ASSERT_TRUE(settle([&] { return tunnel->started.size() > starts; }, 5000));
        EXPECT_GE(elapsed.elapsed(), 1000) << "started at " << phase.count() << " ms past the second";
        ASSERT_TRUE(attemptEnded());
    }
}

TEST_F(ControllerTest, ToggleWithoutASelectionDoesNothing)
{
    start();
    QSignalSpy preparing(controller.get(), &Controller::preparingChanged);
    EXPECT_FALSE(controller->toggle());
    idle();
    EXPECT_FALSE(controller->preparing());
    EXPECT_EQ(preparing.count(), 0);
    EXPECT_EQ(preferences.saveCalls, 0);
}

TEST_F(ControllerTest, ConnectsToASubscriptionServerAfterTheWaitItAskedFor)
{
    auto subscription = *service.subscription(familyCode);
    subscription.servers[0].wait = 3;
    service.setSubscription(familyCode, subscription);
    start();
    add(service.link(familyCode));
    ASSERT_EQ(model().saved().selected, rowOf(QStringLiteral("1")));

    const auto tunnel = nextTunnel();
    ASSERT_TRUE(controller->toggle());
    EXPECT_TRUE(controller->preparing());
    ASSERT_TRUE(settle([&] { return sleeper->pending() == 2; })); // the periodic loop's and ours
    EXPECT_EQ(sleeper->asked.last(), 3s);
    idle();
    EXPECT_TRUE(tunnel->started.isEmpty()); // not before the wait is over
    EXPECT_TRUE(controller->preparing());
    EXPECT_TRUE(controller->toggle()); // an attempt is running: nothing more
    EXPECT_EQ(sleeper->pending(), 2);

    sleeper->released = int(sleeper->asked.size()); // the loop's pass runs too, which is harmless
    ASSERT_TRUE(attemptEnded());
    ASSERT_EQ(tunnel->started.size(), 1);
    const auto secret = startedSecret(*tunnel);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->profileID, rowOf(QStringLiteral("1")));
    EXPECT_EQ(secret->expires, subscription.expiresAt);
    EXPECT_EQ(keyIn(secret->config), model().saved().subscriptions.first().key);
    EXPECT_EQ(service.requests(Endpoint::connect).size(), 1);
    EXPECT_EQ(model().message(), QString());
    EXPECT_EQ(vpn().currentProfile(), rowOf(QStringLiteral("1")));
    // The loop's pass that was let go too ends before the controller does.
    ASSERT_TRUE(settle([&] { return sleeper->asked.size() == 3; }));
}

TEST_F(ControllerTest, AnUnreachableServiceConnectsWithTheCachedConfiguration)
{
    start();
    add(service.link(familyCode));
    const auto tunnel = nextTunnel();
    service.answer(Endpoint::connect, Answer { 200, "{}", Answer::Delivery::drop });
    controller->connectServer(rowOf(QStringLiteral("2")));
    ASSERT_TRUE(attemptEnded());
    ASSERT_EQ(tunnel->started.size(), 1) << qPrintable(model().message());
    const auto secret = startedSecret(*tunnel);
    EXPECT_TRUE(secret->config.contains(QStringLiteral("Endpoint = 203.0.113.1:51820")));
    EXPECT_EQ(keyIn(secret->config), model().saved().subscriptions.first().key);
}

TEST_F(ControllerTest, AFailedAttemptLeavesItsMessageAndEnds)
{
    start();
    add(service.link(familyCode));
    service.answer(Endpoint::connect, Answer::error(503, QStringLiteral("server_full")));
    QSignalSpy preparing(controller.get(), &Controller::preparingChanged);
    controller->connectServer(rowOf(QStringLiteral("1")));
    ASSERT_TRUE(attemptEnded());
    EXPECT_EQ(preparing.count(), 2);
    EXPECT_EQ(
        model().message(), QStringLiteral("На сервере «Амстердам» нет свободных мест. Выберите другой."));
    EXPECT_EQ(preferences.saveCalls, 0);
}

TEST_F(ControllerTest, ALapsedSubscriptionLetsGoOfItsRunningTunnel)
{
    start();
    add(service.link(familyCode));
    const auto tunnel = nextTunnel();
    controller->connectServer(rowOf(QStringLiteral("1")));
    ASSERT_TRUE(attemptEnded());
    ASSERT_TRUE(settle([&] { return vpn().status() == TunnelStatus::Connected; }));
    EXPECT_EQ(tunnel->stops, 0);

    service.setRefusal(familyCode, SubscriptionService::Refusal::expired);
    const auto report = awaitTask(controller->refreshAll());
    ASSERT_TRUE(report.value);
    EXPECT_EQ(report.value->refreshed, 1); // a lapse learned is a refresh
    EXPECT_TRUE(report.value->failures.isEmpty());
    EXPECT_TRUE(model().saved().subscriptions.first().lapsed);
    EXPECT_FALSE(model().busy());
    // The record is looked at on a later turn, not inside the change.
    EXPECT_EQ(vpn().currentProfile(), rowOf(QStringLiteral("1")));
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
    EXPECT_EQ(vpn().currentProfile(), std::nullopt);
    EXPECT_EQ(tunnel->sentCount(ExtensionContract::forgetRequest()), 1);
}

TEST_F(ControllerTest, RemovingTheOwnProfileOfTheTunnelLetsGoOfIt)
{
    std::shared_ptr<FakeTunnelConnection> tunnel;
    ASSERT_NO_FATAL_FAILURE(toggleOwnServerOn(tunnel));
    ASSERT_EQ(vpn().currentProfile(), ownRow());

    // Another own profile stays: the tunnel's is the one that goes.
    add(ownConfig);
    idle();
    EXPECT_EQ(tunnel->stops, 0);
    model().removeDirect(model().saved().direct.first().id);
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
    EXPECT_EQ(vpn().currentProfile(), std::nullopt);
}

TEST_F(ControllerTest, SelectingReconnectsOnlyAnActiveTunnelToAnotherServer)
{
    start();
    add(service.link(familyCode));
    const QString first = rowOf(QStringLiteral("1"));
    const QString second = rowOf(QStringLiteral("2"));

    // Disconnected: only the selection is stored.
    controller->select(second);
    settled(model());
    EXPECT_EQ(model().saved().selected, second);
    EXPECT_FALSE(controller->preparing());

    const auto tunnel = nextTunnel();
    controller->connectServer(second);
    ASSERT_TRUE(attemptEnded());
    ASSERT_TRUE(settle([&] { return vpn().isActive(); }));

    controller->select(second); // already selected
    EXPECT_FALSE(controller->preparing());
    controller->select(first);
    EXPECT_TRUE(controller->preparing());
    ASSERT_TRUE(attemptEnded());
    ASSERT_TRUE(settle([&] { return tunnel->started.size() == 2; }));
    EXPECT_EQ(startedSecret(*tunnel)->profileID, first);
    EXPECT_EQ(service.requests(Endpoint::connect).size(), 2);
}

TEST_F(ControllerTest, ToggleWhileAwaitingApprovalCancelsTheAttemptSilently)
{
    start();
    add(ownConfig);
    activation.autoComplete = false;
    model().setMessage(QString());
    ASSERT_TRUE(controller->toggle());
    ASSERT_TRUE(settle([&] { return !activation.requests.isEmpty(); }));
    activation.needsApproval();
    ASSERT_TRUE(vpn().tunnelExtension().awaitingApproval());

    EXPECT_TRUE(controller->toggle());
    ASSERT_TRUE(attemptEnded());
    EXPECT_FALSE(vpn().tunnelExtension().awaitingApproval());
    EXPECT_EQ(model().message(), QString());
    EXPECT_EQ(preferences.saveCalls, 0);
}

TEST_F(ControllerTest, ToggleDisconnectsAnActiveTunnel)
{
    std::shared_ptr<FakeTunnelConnection> tunnel;
    ASSERT_NO_FATAL_FAILURE(toggleOwnServerOn(tunnel));
    ASSERT_TRUE(settle([&] { return vpn().isActive(); }));
    EXPECT_TRUE(controller->toggle());
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
    EXPECT_FALSE(controller->preparing());
}

// The home screen's button and the tray item: a tunnel that went down under
// its kill switch is stopped, which lifts the switch; a connect would keep it.
TEST_F(ControllerTest, ToggleStopsATunnelDownUnderItsKillSwitch)
{
    std::shared_ptr<FakeTunnelConnection> tunnel;
    ASSERT_NO_FATAL_FAILURE(toggleOwnServerOn(tunnel));
    ASSERT_TRUE(settle([&] { return vpn().isActive(); }));
    tunnel->setStatus(TunnelStatus::Disconnected);
    tunnel->setKillSwitch(true);
    ASSERT_TRUE(settle([&] { return vpn().killSwitchHeld() && !vpn().isActive(); }));

    EXPECT_TRUE(controller->toggle());
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
    EXPECT_EQ(tunnel->started.size(), 1) << "no new start under the held switch";
    EXPECT_FALSE(controller->preparing());
    ASSERT_TRUE(settle([&] { return !vpn().killSwitchHeld() && !vpn().isActive(); }));
    // Once lifted, the toggle connects again.
    EXPECT_TRUE(controller->toggle());
    ASSERT_TRUE(attemptEnded());
    EXPECT_EQ(tunnel->started.size(), 2);
}

TEST_F(ControllerTest, PeriodicPassFollowsTheSmallestIntervalWithinBounds)
{
    const struct {
        QList<std::optional<qint64>> intervals; // one subscription each
        std::chrono::seconds pause;
    } cases[] = {
        { {}, 3600s },
        { { std::nullopt }, 3600s },
        { { 60, 7200 }, 900s },
        { { std::nullopt, 1800, 2400 }, 1800s },
        // A stored record is not held to what a service profile may ask.
        { { 1'000'000'000'000 }, 604800s },
    };
    for (const auto &c : cases) {
        Saved record;
        for (const auto &interval : c.intervals) {
            SubscriptionEntry entry;
            entry.id = QUuid::createUuid();
            entry.origin = service.origin();
            entry.token = QStringLiteral("token-%1").arg(record.subscriptions.size());
            entry.key = QByteArray(32, 'k');
            entry.refreshedAt = clock.current; // nothing stale at start
            entry.profile = RemoteProfile { SubscriptionInfo { QStringLiteral("S"), 4102444800 }, {} };
            entry.profile->subscription.update_interval = interval;
            record.subscriptions << entry;
        }
        keychain.items = { { { Vault::service, Vault::account }, record.encoded() } };
        sleeper = std::make_shared<Sleeper>();
        sleeper->clock = &clock;
        const int before = profileRequests();
        start();
        ASSERT_EQ(sleeper->asked.size(), 1);
        EXPECT_EQ(sleeper->asked.first(), c.pause) << c.intervals.size();
        EXPECT_EQ(profileRequests(), before);

        // A pass refreshes every subscription, whatever its age, then sleeps again.
        sleeper->released = 1;
        ASSERT_TRUE(settle([&] { return sleeper->asked.size() == 2; }));
        EXPECT_EQ(profileRequests(), before + c.intervals.size());
        sleeper->stopped = true;
        controller.reset();
    }
}

TEST_F(ControllerTest, ActivationRefreshesOnlyWhatIsOlderThanFiveMinutes)
{
    start();
    add(service.link(familyCode));
    const int afterAdd = profileRequests();

    clock.current = clock.current.addSecs(120);
    controller->activated();
    idle(100);
    EXPECT_EQ(profileRequests(), afterAdd);

    clock.current = clock.current.addSecs(240);
    controller->activated();
    ASSERT_TRUE(settle([&] { return profileRequests() == afterAdd + 1; }));
    ASSERT_TRUE(settle([&] { return !model().busy(); }));
    EXPECT_EQ(model().saved().subscriptions.first().refreshedAt, clock.current);
}

TEST_F(ControllerTest, StartUpShowsARestoreFailureAndGoesOn)
{
    preferences.loadAllFailure = SystemError(QStringLiteral("VpnPreferences"), 5, QStringLiteral("Denied"));
    start();
    EXPECT_EQ(model().message(), QStringLiteral("Denied [VpnPreferences 5]"));
    EXPECT_EQ(sleeper->asked, QList<std::chrono::seconds> { 3600s }); // the loop runs all the same
}

TEST_F(ControllerTest, StartUpLetsGoOfATunnelWhoseServerIsGone)
{
    auto &entry = preferences.addEntry(
        QString::fromLatin1("org.example.Pelno.vpntunnel"), QStringLiteral("local:GONE"));
    entry.connection->replies[ExtensionContract::statusRequest()]
        = { FakeTunnelConnection::Reply::Kind::now, QByteArray("engine=up\n") };
    entry.connection->setStatus(TunnelStatus::Connected);
    const auto tunnel = entry.connection;
    start();
    ASSERT_TRUE(settle([&] { return tunnel->stops == 1; }));
}

} // namespace

// One rule for the home screen's button and the tray's connect item.
TEST(ControllerToggle, OfferedUnlessGoingDownOrPreparingATunnelNotUpYet)
{
    using State = Controller::ToggleState;
    const struct {
        const char *what;
        State state;
        bool offered;
    } cases[] = {
        { "idle", {}, true },
        { "connected", { .active = true }, true },
        { "the controller prepares", { .preparing = true }, false },
        { "the VPN prepares", { .vpnPreparing = true }, false },
        { "preparing while a tunnel is up", { .preparing = true, .vpnPreparing = true, .active = true },
            true },
        { "preparing, approval awaited",
            { .preparing = true, .vpnPreparing = true, .awaitingApproval = true }, true },
        { "disconnecting", { .active = true, .disconnecting = true, .awaitingApproval = true }, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Controller::canToggle(c.state), c.offered) << c.what;
}
