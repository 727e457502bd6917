/*
 * Connects and disconnects a fake tunnel through the controller and checks what HomePhase shows
 * meanwhile and what LiveFigures counts. HomePhase follows the controller and holds the connecting
 * phase for a while, and LiveFigures follows the HomePhase it is given. The phase runs on the
 * system clock, while the fixture's clock is moved by hand, so the hold takes real time but the
 * figures can be compared exactly.
 */
#include "app/controller_fixture.h"
#include "support/store_helpers.h"
#include "ui/home_phase.h"
#include "ui/live_figures.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

class HomePhaseTest : public ControllerTest {
protected:
    // Starts the controller with one own server selected, its tunnel answering
    // status requests with the counters given.
    std::shared_ptr<FakeTunnelConnection> startWithServer(const QByteArray &status = "engine=up\n")
    {
        start();
        add(ownConfig);
        auto tunnel = nextTunnel();
        // Set before a test connects, so that the first status request already finds an answer.
        tunnel->replies[ExtensionContract::statusRequest()]
            = { FakeTunnelConnection::Reply::Kind::now, status };
        return tunnel;
    }
};

TEST_F(HomePhaseTest, AQuickConnectionShowsConnectingForItsWholeHold)
{
    startWithServer();
    HomePhase phase(controller.get(), Clock::system());
    EXPECT_EQ(phase.text(), QStringLiteral("Отключено"));
    EXPECT_FALSE(phase.on());

    QStringList texts;
    QElapsedTimer sinceConnecting;
    qint64 held = -1;
    // Each change of text is noted, and the hold is timed from the connecting signal to the one
    // for the on phase. `held` stays at -1 if that phase does not come.
    QObject::connect(&phase, &HomePhase::textChanged, [&] {
        texts << phase.text();
        if (phase.shown() == Phase::connecting) sinceConnecting.start();
        if (phase.shown() == Phase::on) held = sinceConnecting.elapsed();
    });
    ASSERT_TRUE(controller->toggle());
    EXPECT_TRUE(phase.busy());
    ASSERT_TRUE(settle([&] { return vpn().isOnline(); }));
    EXPECT_EQ(phase.shown(), Phase::connecting); // the tunnel was quicker than the hold
    ASSERT_TRUE(settle([&] { return phase.shown() == Phase::on; }));
    EXPECT_GE(held, 1150);
    EXPECT_EQ(texts, QStringList({ QStringLiteral("Подключение…"), QStringLiteral("Подключено") }));
    EXPECT_TRUE(phase.on());
    EXPECT_TRUE(phase.connected());
    EXPECT_FALSE(phase.busy());
    EXPECT_FALSE(phase.pacingPending());

    texts.clear();
    vpn().disconnect();
    ASSERT_TRUE(settle([&] { return phase.shown() == Phase::off; }));
    EXPECT_EQ(texts, QStringList({ QStringLiteral("Отключение…"), QStringLiteral("Отключено") }));
}

TEST_F(HomePhaseTest, PhaseTextFollowsTheInterfaceLanguage)
{
    start();
    HomePhase phase(controller.get(), Clock::system());
    QSignalSpy texts(&phase, &HomePhase::textChanged);
    model().setLanguage(QStringLiteral("en"));
    settled(model());
    EXPECT_GE(texts.count(), 1);
    EXPECT_EQ(phase.text(), QStringLiteral("Disconnected"));
}

TEST_F(HomePhaseTest, LiveFiguresTickOnlyWhileConnectedAndVisible)
{
    // Twelve seconds before the fixture's clock, which stands still until it is moved below: hence
    // the 12 in the handshake line.
    const qint64 handshake = clock.current.toSecsSinceEpoch() - 12;
    auto tunnel = startWithServer("engine=up\nlast_handshake_time_sec=" + QByteArray::number(handshake)
        + "\nrx_bytes=2048\ntx_bytes=1024\n");
    // 307 seconds are 5 minutes and 7 seconds, shown as 0:05:07; two seconds added to the clock
    // later make it 0:05:09.
    tunnel->upFor = 307s;
    HomePhase phase(controller.get(), Clock::system());
    LiveFigures figures;
    figures.setPhase(&phase);
    figures.setVisible(true);
    EXPECT_FALSE(figures.counting());
    EXPECT_FALSE(figures.ticking()); // nothing to count while off

    ASSERT_TRUE(controller->toggle());
    ASSERT_TRUE(settle([&] { return phase.shown() == Phase::on; }));
    EXPECT_TRUE(figures.counting());
    EXPECT_EQ(figures.elapsed(), QStringLiteral("0:05:07"));
    ASSERT_TRUE(settle([&] { return !figures.traffic().isEmpty(); }));
    EXPECT_EQ(figures.handshake(), QStringLiteral("Рукопожатие 12 с назад"));
    EXPECT_EQ(figures.traffic(), QStringLiteral("Получено 2 КБ · отправлено 1 КБ"));
    EXPECT_TRUE(figures.ticking());

    clock.current = clock.current.addSecs(2);
    ASSERT_TRUE(settle([&] { return figures.elapsed() == QStringLiteral("0:05:09"); }));

    const int asked = tunnel->sentCount(ExtensionContract::statusRequest());
    figures.setVisible(false);
    EXPECT_FALSE(figures.ticking());
    idle(2200); // longer than a poll interval
    EXPECT_EQ(tunnel->sentCount(ExtensionContract::statusRequest()), asked);
    figures.setVisible(true);
    EXPECT_TRUE(figures.ticking());
    // Checked without waiting: the request has to go out inside setVisible(true), not at the next
    // poll.
    EXPECT_EQ(tunnel->sentCount(ExtensionContract::statusRequest()), asked + 1); // fresh figures at once

    vpn().disconnect();
    ASSERT_TRUE(settle([&] { return !figures.counting(); }));
    // The figures are still visible here, so it is the end of the connection that stops the
    // ticking and empties the texts.
    EXPECT_FALSE(figures.ticking());
    EXPECT_EQ(figures.elapsed(), QString());
    EXPECT_EQ(figures.traffic(), QString());
}

} // namespace
