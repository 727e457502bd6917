#include "vpn/vpn_fixture.h"

namespace {

using Reply = FakeTunnelConnection::Reply;
const QByteArray statusRequest = ExtensionContract::statusRequest();
const QString silentServer = QStringLiteral("Сервер не отвечает. Выберите другой сервер.");

// A running tunnel of ours, watched by a VPN that records every published answer.
class LivenessTest : public VpnTest {
public:
    std::shared_ptr<FakeTunnelConnection> watch(
        Reply reply, std::chrono::seconds up = 0s, bool onDemand = false, bool dated = true)
    {
        preferences.entries.clear();
        answers.clear();
        vpn = std::make_unique<VPN>(
            VPN::Platform { preferences, activation, system, workspace, clock }, timing);
        QObject::connect(vpn.get(), &VPN::answerChanged, [this] { answers << vpn->answer(); });

        auto &entry = preferences.addEntry(QString::fromLatin1(ours), QStringLiteral("local:1"));
        entry.onDemandEnabled = onDemand;
        const auto tunnel = entry.connection;
        tunnel->upFor = up;
        tunnel->replies[statusRequest] = reply;
        tunnel->setStatus(TunnelStatus::connected);
        if (!dated) tunnel->setConnectedDate(std::nullopt);
        restoring = launch(vpn->restore());
        return tunnel;
    }
    // The verdict of the first status reading (the one before it is the
    // `connecting` set when the watch starts).
    std::optional<ConnectionState> firstVerdict()
    {
        if (!settle([&] { return answers.size() >= 2; })) return std::nullopt;
        EXPECT_EQ(answers.first(), ConnectionState::connecting);
        return answers[1];
    }

    QList<std::optional<ConnectionState>> answers;
    std::shared_ptr<TaskEnd> restoring;
    VPN::Timing timing = fast();
};

Reply now(std::optional<QByteArray> data)
{
    return { Reply::Kind::now, std::move(data) };
}

} // namespace

TEST_F(LivenessTest, StatusRepliesGiveTheVerdict)
{
    const QByteArray silentUp = "engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n";
    enum class Then { polls, confirmed, stopped };
    struct Case {
        const char *what;
        Reply reply;
        std::chrono::seconds up;
        bool onDemand;
        ConnectionState verdict;
        Then then;
        const char *text = "";
        bool dated = true;
    };
    const Case cases[] = {
        { "silent, early", now(silentUp), 10s, false, ConnectionState::connecting, Then::polls,
            "Подключение…" },
        { "silent, just before the grace", now(silentUp), 34s, false, ConnectionState::connecting,
            Then::polls },
        { "silent, no connected date", now(silentUp), 40s, false, ConnectionState::connecting, Then::polls,
            "", false },
        { "silent, late", now(silentUp), 40s, false, ConnectionState::stopped, Then::stopped },
        { "silent at the grace", now(silentUp), 35s, false, ConnectionState::stopped, Then::stopped },
        { "silent, late, automatic", now(silentUp), 40s, true, ConnectionState::unanswered, Then::polls,
            "Сервер не отвечает" },
        { "no keepalive", now("engine=up\nlast_handshake_time_sec=0"), 40s, false, ConnectionState::connected,
            Then::confirmed, "Подключено" },
        { "keepalive 0", now("engine=up\npersistent_keepalive_interval=0"), 40s, false,
            ConnectionState::connected, Then::confirmed },
        { "answered later", now(silentUp + "answered=1\n"), 40s, false, ConnectionState::connected,
            Then::confirmed },
        // The test clock reads 1797768000.
        { "handshake", now("engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=1797767990"),
            40s, false, ConnectionState::connected, Then::confirmed },
        { "handshake long ago", now(silentUp + "last_handshake_time_sec=1797767000\nanswered=1\n"), 40s,
            false, ConnectionState::stopped, Then::stopped },
        { "down, answered", now("engine=down\nanswered=1"), 40s, false, ConnectionState::connected,
            Then::confirmed },
        { "down", now("engine=down"), 40s, false, ConnectionState::connecting, Then::polls },
        { "empty", now(QByteArray("")), 40s, false, ConnectionState::connected, Then::confirmed },
        { "foreign", now("version=3\nengine=up"), 40s, false, ConnectionState::connected, Then::confirmed },
        { "no data", now(std::nullopt), 40s, false, ConnectionState::connecting, Then::polls },
        { "not UTF-8", now(QByteArray("engine=up\n\xff\xfe")), 40s, false, ConnectionState::connecting,
            Then::polls },
        { "from another thread", { Reply::Kind::later, QByteArray("engine=up"), 3ms }, 0s, false,
            ConnectionState::connected, Then::confirmed },
    };
    for (const auto &c : cases) {
        const auto tunnel = watch(c.reply, c.up, c.onDemand, c.dated);
        tunnel->disconnectError
            = SystemError(QStringLiteral("NEVPNConnectionErrorDomain"), 2, QStringLiteral("x"));
        EXPECT_EQ(firstVerdict(), c.verdict) << c.what;
        if (*c.text) {
            EXPECT_EQ(vpn->statusText(), QString::fromUtf8(c.text)) << c.what;
        }
        switch (c.then) {
        case Then::polls:
            // Published again on every reading, also when unchanged.
            EXPECT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) >= 3 && answers.size() >= 4; }))
                << c.what;
            EXPECT_EQ(answers.last(), c.verdict) << c.what;
            EXPECT_EQ(tunnel->stops, 0) << c.what;
            break;
        case Then::confirmed:
            // Still watched, but asked again only after the longer pause.
            idle(30);
            EXPECT_EQ(tunnel->sentCount(statusRequest), 1) << c.what;
            EXPECT_TRUE(vpn->isWatching()) << c.what;
            EXPECT_TRUE(vpn->isOnline()) << c.what;
            break;
        case Then::stopped:
            EXPECT_EQ(tunnel->stops, 1) << c.what;
            // The tunnel is told why, so every program can show it.
            EXPECT_EQ(tunnel->stopReasons, QList { StopReason::unanswered }) << c.what;
            EXPECT_EQ(vpn->verdict(), silentServer) << c.what;
            // The verdict outlives the disconnection and wins over its error.
            EXPECT_TRUE(settle([&] { return vpn->status() == TunnelStatus::disconnected; })) << c.what;
            idle(10);
            EXPECT_EQ(vpn->problem(), silentServer) << c.what;
            EXPECT_EQ(vpn->answer(), std::nullopt) << c.what;
            break;
        }
        EXPECT_TRUE(settle([&] { return restoring->done; })) << c.what;
    }
}

TEST_F(LivenessTest, TheRecheckReadsAutomaticConnectionFromTheSavedEntry)
{
    const QByteArray silentUp = "engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n";
    for (const bool loadFails : { false, true }) {
        const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 40s, false);
        ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) == 1; }));
        // Switched on elsewhere after the entry was loaded.
        preferences.entries.first().onDemandEnabled = true;
        if (loadFails) preferences.loadFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("y"));
        const int loads = preferences.loadCalls;
        tunnel->answerPending(statusRequest, silentUp);
        EXPECT_EQ(firstVerdict(), loadFails ? ConnectionState::stopped : ConnectionState::unanswered)
            << loadFails;
        EXPECT_EQ(preferences.loadCalls, loads + 1);
        preferences.loadFailure.reset();
        settle([&] { return restoring->done; });
    }
}

TEST_F(LivenessTest, NoReplyInTimeCountsAsSilentAndALateReplyIsIgnored)
{
    const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 40s);
    EXPECT_EQ(firstVerdict(), ConnectionState::connecting);
    ASSERT_TRUE(tunnel->answerPending(statusRequest, QByteArray("engine=up")));
    ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) >= 3; }));
    EXPECT_FALSE(answers.contains(ConnectionState::connected));

    tunnel->sendFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("gone"));
    const auto before = answers.size();
    ASSERT_TRUE(settle([&] { return answers.size() >= before + 2; }));
    EXPECT_EQ(answers.last(), ConnectionState::connecting);
}

TEST_F(LivenessTest, StoppingWhileARequestIsOutstandingDropsItsAnswer)
{
    const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 0s);
    ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) == 1; }));
    vpn->disconnect();
    EXPECT_TRUE(vpn->isLeaving());
    ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::disconnecting; }));
    EXPECT_EQ(vpn->answer(), std::nullopt);

    tunnel->answerPending(statusRequest, QByteArray("engine=up"));
    idle(20);
    EXPECT_EQ(vpn->answer(), std::nullopt);
    EXPECT_EQ(answers, (QList<std::optional<ConnectionState>> { ConnectionState::connecting, std::nullopt }));
    EXPECT_EQ(tunnel->sentCount(statusRequest), 1);
}

TEST_F(LivenessTest, AReplyArrivingAfterTheUserAskedToStopIsNotJudged)
{
    const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 0s);
    tunnel->stopSequence.clear(); // still connected when the reply comes
    ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) == 1; }));
    vpn->disconnect();
    tunnel->answerPending(statusRequest, QByteArray("engine=up"));
    idle(20);
    EXPECT_EQ(vpn->status(), TunnelStatus::connected);
    EXPECT_EQ(vpn->answer(), ConnectionState::connecting);
    EXPECT_EQ(tunnel->sentCount(statusRequest), 1);
}

TEST_F(LivenessTest, AConfirmedTunnelIsWatchedAgainAfterItsStatusChanges)
{
    const auto tunnel = watch(now(QByteArray("engine=up")));
    EXPECT_EQ(firstVerdict(), ConnectionState::connected);
    tunnel->setStatus(TunnelStatus::reasserting);
    EXPECT_EQ(vpn->answer(), std::nullopt);
    EXPECT_EQ(vpn->statusText(), QStringLiteral("Подключение…"));
    tunnel->setStatus(TunnelStatus::connected);
    EXPECT_EQ(vpn->answer(), ConnectionState::connecting);
    ASSERT_TRUE(settle([&] { return vpn->isOnline(); }));
    EXPECT_EQ(tunnel->sentCount(statusRequest), 2);
}

TEST_F(LivenessTest, ANewConnectionClearsTheVerdictAndTheLog)
{
    const auto tunnel = watch(now("engine=up\npersistent_keepalive_interval=25\n"), 40s);
    tunnel->replies[ExtensionContract::diagnosticsRequest()] = now(QByteArray("log"));
    EXPECT_EQ(firstVerdict(), ConnectionState::stopped);
    vpn->requestLog();
    ASSERT_TRUE(settle([&] { return vpn->log() == QStringLiteral("log"); }));
    ASSERT_TRUE(settle([&] { return restoring->done && vpn->status() == TunnelStatus::disconnected; }));

    tunnel->upFor = 0s;
    const auto outcome = connect();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_TRUE(vpn->verdict().isEmpty());
    EXPECT_TRUE(vpn->problem().isEmpty());
    EXPECT_TRUE(vpn->log().isEmpty());
}

TEST_F(LivenessTest, ATunnelStartedElsewhereDropsTheOldVerdict)
{
    const auto tunnel = watch(now("engine=up\npersistent_keepalive_interval=25\n"), 40s);
    EXPECT_EQ(firstVerdict(), ConnectionState::stopped);
    ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::disconnected; }));

    // Brought up again by the system or another client, then failing on its own.
    tunnel->setStatus(TunnelStatus::connecting);
    EXPECT_TRUE(vpn->verdict().isEmpty());
    tunnel->disconnectError = SystemError(ExtensionContract::errorDomain, 3, QStringLiteral("Нет ключа"));
    tunnel->setStatus(TunnelStatus::disconnected);
    EXPECT_TRUE(settle([&] { return vpn->problem() == QStringLiteral("Туннель: Нет ключа"); }))
        << qPrintable(vpn->problem());
}

TEST_F(LivenessTest, DiagnosticsTextComesFromTheTunnel)
{
    const QString noReply = QStringLiteral("Расширение не ответило.");
    const struct {
        const char *what;
        Reply reply;
        bool sendFails;
        QString log;
    } cases[] = {
        { "text", now(QByteArray("12:00 start\n12:01 handshake")), false,
            QStringLiteral("12:00 start\n12:01 handshake") },
        { "other thread", { Reply::Kind::later, QByteArray("журнал"), 2ms }, false,
            QStringLiteral("журнал") },
        { "no data", now(std::nullopt), false, noReply },
        { "not UTF-8", now(QByteArray("\xc3\x28")), false, noReply },
        { "send fails", now(QByteArray("x")), true, QStringLiteral("Диагностика: Нет связи") },
    };
    for (const auto &c : cases) {
        const auto tunnel = watch(now(QByteArray("engine=up")));
        ASSERT_TRUE(settle([&] { return restoring->done; }));
        tunnel->replies[ExtensionContract::diagnosticsRequest()] = c.reply;
        if (c.sendFails)
            tunnel->sendFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("Нет связи"));
        vpn->requestLog();
        EXPECT_TRUE(settle([&] { return vpn->log() == c.log; })) << c.what << ": " << qPrintable(vpn->log());
    }

    // Without an entry there is nobody to ask.
    VPN empty(VPN::Platform { preferences, activation, system, workspace, clock }, fast());
    empty.requestLog();
    idle(5);
    EXPECT_TRUE(empty.log().isEmpty());
}

// Once the server has answered, the tunnel is still asked about (less often)
// for as long as it is up. The test's clock moves on instead of minutes passing.
TEST_F(LivenessTest, AnAnsweredServerIsWatchedOnUntilItsHandshakeGrowsOld)
{
    enum class Then { stopped, unansweredThenBack, stays };
    const struct {
        const char *what;
        bool keepalive;
        bool onDemand;
        Then then;
    } cases[] = {
        { "automatic connection off", true, false, Then::stopped },
        { "automatic connection on", true, true, Then::unansweredThenBack },
        { "no keepalive: nothing to judge by", false, false, Then::stays },
    };
    timing.watchPause = 20ms;
    for (const auto &c : cases) {
        const auto reply = [&](qint64 handshakeAt) {
            return now(QByteArray("engine=up\n") + (c.keepalive ? "persistent_keepalive_interval=25\n" : "")
                + "last_handshake_time_sec=" + QByteArray::number(handshakeAt) + "\nanswered=1\n");
        };
        const qint64 handshakeAt = clock.current.toSecsSinceEpoch() - 5;
        const auto tunnel = watch(reply(handshakeAt), 60s, c.onDemand);
        EXPECT_EQ(firstVerdict(), ConnectionState::connected) << c.what;
        EXPECT_EQ(vpn->lastHandshake(), QDateTime::fromSecsSinceEpoch(handshakeAt, QTimeZone::utc()));
        // Asked again after each pause; a reading that changes nothing is not published.
        ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) >= 3; })) << c.what;
        EXPECT_EQ(answers.size(), 2) << c.what;

        // The server falls silent: three minutes on, its handshake is 185 s old.
        clock.current = clock.current.addSecs(180);
        switch (c.then) {
        case Then::stopped:
            ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::disconnected; })) << c.what;
            EXPECT_EQ(
                answers.mid(2, 1), (QList<std::optional<ConnectionState>> { ConnectionState::stopped }));
            EXPECT_EQ(tunnel->stopReasons, QList { StopReason::unanswered });
            EXPECT_EQ(vpn->problem(), silentServer);
            EXPECT_EQ(vpn->lastHandshake(), std::nullopt);
            break;
        case Then::unansweredThenBack:
            ASSERT_TRUE(settle([&] { return vpn->answer() == ConnectionState::unanswered; })) << c.what;
            EXPECT_EQ(vpn->statusText(), QStringLiteral("Сервер не отвечает"));
            EXPECT_EQ(tunnel->stops, 0);
            // A handshake comes back.
            tunnel->replies[statusRequest] = reply(clock.current.toSecsSinceEpoch() - 1);
            ASSERT_TRUE(settle([&] { return vpn->answer() == ConnectionState::connected; })) << c.what;
            EXPECT_TRUE(vpn->isOnline());
            break;
        case Then::stays: {
            const int asked = tunnel->sentCount(statusRequest);
            ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) >= asked + 3; }));
            EXPECT_EQ(vpn->answer(), ConnectionState::connected);
            EXPECT_EQ(tunnel->stops, 0);
            break;
        }
        }
        vpn->disconnect();
        ASSERT_TRUE(settle([&] { return restoring->done && vpn->status() == TunnelStatus::disconnected; }));
        clock.current = clock.current.addSecs(-180);
    }
}
