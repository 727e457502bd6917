/*
 * Checks how one status reply from the tunnel becomes a verdict, and what the VPN then does with
 * the tunnel. The `LivenessVerdict` tests call the rule directly with a reading and a `Moment`,
 * without an event loop. The `LivenessTest` ones script the replies of a fake tunnel, let
 * `watch()` restore a VPN over it and turn the event loop with `settle()` and `idle()`. Published
 * answers gather in `answers`, where `connecting` comes first and the first verdict second. Time
 * since the last handshake is measured on the fixture's clock, which a test moves by hand.
 */
#include "vpn/vpn_fixture.h"

namespace {

using Reply = FakeTunnelConnection::Reply;
const QByteArray statusRequest = ExtensionContract::statusRequest();
const QString silentServer = QStringLiteral("Сервер не отвечает. Выберите другой сервер.");

// A running tunnel of ours, watched by a VPN that records every published answer.
class LivenessTest : public VpnTest {
public:
    // Builds a new saved entry and a new VPN over it, so a loop may call this once for each case.
    // The reply and the connected status are in place before `restore()` is launched: the VPN
    // finds a tunnel that is already up, as after a restart of the program. With `dated` false the
    // tunnel is connected but has no connected date.
    std::shared_ptr<FakeTunnelConnection> watch(
        Reply reply, std::chrono::seconds up = 0s, bool onDemand = false, bool dated = true)
    {
        // Leftovers of an earlier case would shift the positions the tests rely on:
        // `entries.first()` has to be this tunnel and `answers[1]` its first verdict.
        preferences.entries.clear();
        answers.clear();
        // `timing` is handed over here, so a test that needs other pauses changes it before it
        // calls `watch()`.
        vpn = std::make_unique<VPN>(
            VPN::Platform { preferences, activation, system, workspace, clock, language }, timing);
        // Connected before the restore is launched, otherwise the opening `connecting` could be
        // missed and every position in `answers` would be off by one.
        QObject::connect(vpn.get(), &VPN::answerChanged, [this] { answers << vpn->answer(); });

        auto &entry = preferences.addEntry(QString::fromLatin1(ours), QStringLiteral("local:1"));
        entry.onDemandEnabled = onDemand;
        const auto tunnel = entry.connection;
        tunnel->upFor = up;
        tunnel->replies[statusRequest] = reply;
        tunnel->setStatus(TunnelStatus::Connected);
        if (!dated) tunnel->setConnectedDate(std::nullopt);
        restoring = launch(vpn->restore());
        return tunnel;
    }
    // The verdict of the first status reading (the one before it is the
    // `connecting` set when the watch starts).
    std::optional<ConnectionState> firstVerdict()
    {
        // An empty result means the second answer did not come in time; compared with an expected
        // state it fails the test instead of reading past the end of the list.
        if (!settle([&] { return answers.size() >= 2; })) return std::nullopt;
        EXPECT_EQ(answers.first(), ConnectionState::connecting);
        // Taken by position and not as the last one, because a tunnel that is still polled may
        // have published more answers by now.
        return answers[1];
    }

    // One item for each `answerChanged`, repeats included, so the size counts publications and not
    // distinct states. An empty item means there was no verdict at that moment.
    QList<std::optional<ConnectionState>> answers;
    // The end of the launched `restore()`. The loops wait for it before the next `watch()`
    // replaces both the VPN and this pointer.
    std::shared_ptr<TaskEnd> restoring;
    VPN::Timing timing = fast();
};

// Makes a reply that is given at once. `std::nullopt` is a reply without data, which is not the
// same as empty data: the table below has the first still polling and the second confirmed.
Reply now(std::optional<QByteArray> data)
{
    return { Reply::Kind::now, std::move(data) };
}

} // namespace

// The verdict on the first status reading of a tunnel, from the reply's bytes,
// how long the tunnel has been up and whether automatic connection is on.
TEST(LivenessVerdict, StatusRepliesGiveTheVerdict)
{
    using ConnectionRule::Verdict;
    // Silence needs both parts: a keepalive that is on and no handshake so far. The rows that drop
    // the keepalive or set it to 0 are confirmed after the same 40 s.
    const QByteArray silentUp = "engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n";
    const Verdict polls = { ConnectionState::connecting };
    const Verdict confirmed = { ConnectionState::connected };
    // Unless the saved entry, read again, now has automatic connection on.
    const Verdict stopped = { ConnectionState::stopped, true };
    struct Case {
        const char *what;
        std::optional<QByteArray> reply;
        std::chrono::seconds up;
        bool onDemand;
        Verdict verdict;
        bool dated = true;
    };
    // The grace ends at 35 s exactly: 34 s still polls, 35 s stops. In "handshake" the age is
    // 1797768000 - 1797767990 = 10 s. "handshake long ago" carries two handshake lines, 0 and then
    // 1797767000, and is stopped at an age of 1000 s in spite of `answered=1`; had the 0 counted,
    // it would be confirmed like "answered later".
    const Case cases[] = {
        { "silent, early", silentUp, 10s, false, polls },
        { "silent, just before the grace", silentUp, 34s, false, polls },
        { "silent, no connected date", silentUp, 40s, false, polls, false },
        { "silent, late", silentUp, 40s, false, stopped },
        { "silent at the grace", silentUp, 35s, false, stopped },
        { "silent, late, automatic", silentUp, 40s, true, { ConnectionState::unanswered } },
        { "no keepalive", "engine=up\nlast_handshake_time_sec=0", 40s, false, confirmed },
        { "keepalive 0", "engine=up\npersistent_keepalive_interval=0", 40s, false, confirmed },
        { "answered later", silentUp + "answered=1\n", 40s, false, confirmed },
        // The test clock reads 1797768000.
        { "handshake", "engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=1797767990", 40s,
            false, confirmed },
        { "handshake long ago", silentUp + "last_handshake_time_sec=1797767000\nanswered=1\n", 40s, false,
            stopped },
        { "down, answered", "engine=down\nanswered=1", 40s, false, confirmed },
        { "down", "engine=down", 40s, false, polls },
        { "empty", QByteArray(""), 40s, false, confirmed },
        { "foreign", "version=3\nengine=up", 40s, false, confirmed },
        { "no data", std::nullopt, 40s, false, polls },
        { "not UTF-8", QByteArray("engine=up\n\xff\xfe"), 40s, false, polls },
        // The reply that comes from another thread in the watch below.
        { "from another thread", "engine=up", 0s, false, confirmed },
    };
    for (const auto &c : cases) {
        // A tunnel without a connected date is judged as if it had just come up. That is why the
        // undated row polls at 40 s while the same reply with a date is stopped.
        const ConnectionRule::Moment moment { .up = c.dated ? c.up : 0s,
            .now = 1797768000,
            .last = ConnectionState::connecting,
            .onDemand = c.onDemand };
        // The bytes pass through two steps before they are judged. Missing data and bytes that are
        // not UTF-8 end in the same verdict, so neither can stop a tunnel, even after the grace.
        const auto reading = ConnectionRule::parse(ConnectionRule::replyText(c.reply));
        EXPECT_EQ(ConnectionRule::verdict(reading, moment), c.verdict) << c.what;
    }
}

// Once the server has answered, a reply that is no status report changes nothing.
TEST(LivenessVerdict, AConfirmedServerIsJudgedOnlyByAReport)
{
    using namespace ConnectionRule;
    // Both states have to come back as they were: a foreign reply must not lift `unanswered` to
    // `connected`, and silence must not lower `connected`.
    for (const auto last : { ConnectionState::connected, ConnectionState::unanswered }) {
        const Moment moment { .up = 600s, .now = 1797768000, .confirmed = true, .last = last };
        EXPECT_EQ(verdict(Silent {}, moment).state, last);
        EXPECT_EQ(verdict(Down {}, moment).state, last);
        EXPECT_EQ(verdict(Foreign {}, moment).state, last);
        // A silent report is judged at once: the grace is only for a server not heard yet.
        EXPECT_EQ(
            verdict(Report { .keepalive = true }, moment), (Verdict { ConnectionState::stopped, true }));
    }
}

// The interface's name of each verdict, and None for no verdict at all.
TEST(LivenessVerdict, TheInterfaceNamesEachVerdict)
{
    // The empty verdict needs a name of its own, because the VPN has no answer while the tunnel is
    // not connected.
    const std::pair<std::optional<ConnectionState>, VPN::Answer> cases[] = {
        { std::nullopt, VPN::Answer::None },
        { ConnectionState::connecting, VPN::Answer::Connecting },
        { ConnectionState::connected, VPN::Answer::Connected },
        { ConnectionState::stopped, VPN::Answer::Stopped },
        { ConnectionState::unanswered, VPN::Answer::Unanswered },
    };
    for (const auto &[verdict, answer] : cases)
        EXPECT_EQ(VPN::answerOf(verdict), answer) << int(answer);
}

// What the watch does after each kind of verdict, on the event loop.
TEST_F(LivenessTest, TheWatchActsOnItsVerdict)
{
    // The replies here repeat rows of the verdict table on purpose: there the rule is checked
    // alone, here the effect of its verdict on the tunnel, the status text and the later requests.
    const QByteArray silentUp = "engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n";
    // How the watch goes on after the first verdict: it asks again soon, it asks again after the
    // longer pause, or it takes the tunnel down.
    enum class Then { polls, confirmed, stopped };
    struct Case {
        const char *what;
        Reply reply;
        std::chrono::seconds up;
        bool onDemand;
        ConnectionState verdict;
        Then then;
        // Left empty where the status text is not compared.
        const char *text = "";
    };
    const Case cases[] = {
        { "silent, early", now(silentUp), 10s, false, ConnectionState::connecting, Then::polls,
            "Подключение…" },
        { "silent, late", now(silentUp), 40s, false, ConnectionState::stopped, Then::stopped },
        { "silent, late, automatic", now(silentUp), 40s, true, ConnectionState::unanswered, Then::polls,
            "Сервер не отвечает" },
        { "no keepalive", now("engine=up\nlast_handshake_time_sec=0"), 40s, false, ConnectionState::connected,
            Then::confirmed, "Подключено" },
        { "from another thread", { Reply::Kind::later, QByteArray("engine=up"), 3ms }, 0s, false,
            ConnectionState::connected, Then::confirmed },
    };
    for (const auto &c : cases) {
        const auto tunnel = watch(c.reply, c.up, c.onDemand);
        // Gives the tunnel an error of its own to end with, set before the event loop is turned
        // for the verdict. In the stopped case the two then compete for `problem()`.
        tunnel->disconnectError
            = SystemError(QStringLiteral("NEVPNConnectionErrorDomain"), 2, QStringLiteral("x"));
        EXPECT_EQ(firstVerdict(), c.verdict) << c.what;
        if (*c.text) {
            EXPECT_EQ(vpn->statusText(), QString::fromUtf8(c.text)) << c.what;
        }
        switch (c.then) {
        // Four answers are the opening `connecting` plus one for each of three readings. The
        // "automatic" case comes here too: with automatic connection on, the tunnel is left up and
        // polled, since `stops` has to stay 0.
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
            EXPECT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; })) << c.what;
            // Leaves time for the disconnection's error to arrive. Read at once, `problem()` could
            // show the verdict merely because nothing had tried to replace it yet.
            idle(10);
            EXPECT_EQ(vpn->problem(), silentServer) << c.what;
            // The answer goes with the connection, while the text of the verdict stays for the
            // user to read.
            EXPECT_EQ(vpn->answer(), std::nullopt) << c.what;
            break;
        }
        EXPECT_TRUE(settle([&] { return restoring->done; })) << c.what;
    }
}

// A `stopped` verdict carries a flag that asks for the saved entry to be read again before the
// tunnel is taken down. The reply is held back here so that the entry can change between the
// restore and the verdict. If the second reading shows automatic connection on, the verdict
// becomes `unanswered`; if the entry cannot be read, `stopped` stands.
TEST_F(LivenessTest, TheRecheckReadsAutomaticConnectionFromTheSavedEntry)
{
    const QByteArray silentUp = "engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n";
    for (const bool loadFails : { false, true }) {
        const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 40s, false);
        ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) == 1; }));
        // Switched on elsewhere after the entry was loaded.
        preferences.entries.first().onDemandEnabled = true;
        // Set after the first request has gone out, when the restore has already loaded the entry,
        // so the failure meets the reading that follows the verdict.
        if (loadFails) preferences.loadFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("y"));
        const int loads = preferences.loadCalls;
        tunnel->answerPending(statusRequest, silentUp);
        EXPECT_EQ(firstVerdict(), loadFails ? ConnectionState::stopped : ConnectionState::unanswered)
            << loadFails;
        // Exactly one more load: the entry is read again for this verdict, whether or not the
        // reading succeeds.
        EXPECT_EQ(preferences.loadCalls, loads + 1);
        // The preferences belong to the fixture, so a failure left here would also meet whatever
        // is loaded later.
        preferences.loadFailure.reset();
        settle([&] { return restoring->done; });
    }
}

// A request without a reply is not a silent report. The tunnel has been up for 40 s, past the
// grace, and a report of silence would stop it, yet a missing reply just keeps it at `connecting`.
TEST_F(LivenessTest, NoReplyInTimeCountsAsSilentAndALateReplyIsIgnored)
{
    const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 40s);
    EXPECT_EQ(firstVerdict(), ConnectionState::connecting);
    // The first verdict is out, so the first request has already run out of time. Counted after
    // all, `engine=up` would publish `connected`, which the check after three requests rules out.
    ASSERT_TRUE(tunnel->answerPending(statusRequest, QByteArray("engine=up")));
    ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) >= 3; }));
    EXPECT_FALSE(answers.contains(ConnectionState::connected));

    tunnel->sendFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("gone"));
    const auto before = answers.size();
    // Two more answers, because the first may still belong to a request sent before sending began
    // to fail.
    ASSERT_TRUE(settle([&] { return answers.size() >= before + 2; }));
    EXPECT_EQ(answers.last(), ConnectionState::connecting);
}

// Here the status does leave `Connected`, and that change clears the answer. The reply that
// follows must not bring one back, so the whole history is compared: `connecting`, then nothing.
TEST_F(LivenessTest, StoppingWhileARequestIsOutstandingDropsItsAnswer)
{
    const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 0s);
    ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) == 1; }));
    vpn->disconnect();
    EXPECT_TRUE(vpn->isLeaving());
    ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnecting; }));
    EXPECT_EQ(vpn->answer(), std::nullopt);

    tunnel->answerPending(statusRequest, QByteArray("engine=up"));
    // Time for a reply taken by mistake to be published; without it the checks below would pass
    // too early.
    idle(20);
    EXPECT_EQ(vpn->answer(), std::nullopt);
    EXPECT_EQ(answers, (QList<std::optional<ConnectionState>> { ConnectionState::connecting, std::nullopt }));
    EXPECT_EQ(tunnel->sentCount(statusRequest), 1);
}

// The counterpart of the test above: the tunnel ignores the stop and stays connected, so no status
// change can drop the reply. The request to leave has to be enough by itself, and the answer stays
// at `connecting`.
TEST_F(LivenessTest, AReplyArrivingAfterTheUserAskedToStopIsNotJudged)
{
    const auto tunnel = watch({ Reply::Kind::never, std::nullopt }, 0s);
    tunnel->stopSequence.clear(); // still connected when the reply comes
    ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) == 1; }));
    vpn->disconnect();
    tunnel->answerPending(statusRequest, QByteArray("engine=up"));
    idle(20);
    EXPECT_EQ(vpn->status(), TunnelStatus::Connected);
    EXPECT_EQ(vpn->answer(), ConnectionState::connecting);
    EXPECT_EQ(tunnel->sentCount(statusRequest), 1);
}

// A confirmation holds for one spell of being connected. `Reasserting` clears the answer, and the
// next `Connected` starts again from `connecting` with a second request. The checks right after
// `setStatus()` do not wait, so the VPN has to follow a status change at once.
TEST_F(LivenessTest, AConfirmedTunnelIsWatchedAgainAfterItsStatusChanges)
{
    const auto tunnel = watch(now(QByteArray("engine=up")));
    EXPECT_EQ(firstVerdict(), ConnectionState::connected);
    tunnel->setStatus(TunnelStatus::Reasserting);
    EXPECT_EQ(vpn->answer(), std::nullopt);
    EXPECT_EQ(vpn->statusText(), QStringLiteral("Подключение…"));
    tunnel->setStatus(TunnelStatus::Connected);
    EXPECT_EQ(vpn->answer(), ConnectionState::connecting);
    ASSERT_TRUE(settle([&] { return vpn->isOnline(); }));
    EXPECT_EQ(tunnel->sentCount(statusRequest), 2);
}

TEST_F(LivenessTest, ANewConnectionClearsTheVerdictAndTheLog)
{
    // The reply has no handshake line at all, which counts as silence just as a time of 0 does.
    const auto tunnel = watch(now("engine=up\npersistent_keepalive_interval=25\n"), 40s);
    tunnel->replies[ExtensionContract::diagnosticsRequest()] = now(QByteArray("log"));
    EXPECT_EQ(firstVerdict(), ConnectionState::stopped);
    vpn->requestLog();
    ASSERT_TRUE(settle([&] { return vpn->log() == QStringLiteral("log"); }));
    ASSERT_TRUE(settle([&] { return restoring->done && vpn->status() == TunnelStatus::Disconnected; }));

    // The tunnel still gives the silent reply. With 40 s up it would be stopped again and leave a
    // new verdict; at 0 s it is within the grace, so the connection can succeed.
    tunnel->upFor = 0s;
    const auto outcome = connect();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_TRUE(vpn->verdict().isEmpty());
    EXPECT_TRUE(vpn->problem().isEmpty());
    EXPECT_TRUE(vpn->log().isEmpty());
}

// Nobody calls `connect()` here: the change of status alone has to drop the verdict. A verdict
// that was kept would hide the later error, because it wins over one in `problem()`.
TEST_F(LivenessTest, ATunnelStartedElsewhereDropsTheOldVerdict)
{
    const auto tunnel = watch(now("engine=up\npersistent_keepalive_interval=25\n"), 40s);
    EXPECT_EQ(firstVerdict(), ConnectionState::stopped);
    ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }));

    // Brought up again by the system or another client, then failing on its own.
    tunnel->setStatus(TunnelStatus::Connecting);
    EXPECT_TRUE(vpn->verdict().isEmpty());
    tunnel->disconnectError = SystemError(ExtensionContract::errorDomain, 3, QStringLiteral("Нет ключа"));
    tunnel->setStatus(TunnelStatus::Disconnected);
    EXPECT_TRUE(settle([&] { return vpn->problem() == QStringLiteral("Туннель: Нет ключа"); }))
        << qPrintable(vpn->problem());
}

TEST_F(LivenessTest, DiagnosticsTextComesFromTheTunnel)
{
    const QString noReply = QStringLiteral("Расширение не ответило.");
    // `\xc3` opens a two-byte UTF-8 sequence and `\x28` cannot continue it, so that text cannot be
    // read and is reported like a reply without data. A failure to send shows the system's own
    // words instead.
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
        // The status request has been answered by now, so the failure set below meets the request
        // for the log and not the restore.
        ASSERT_TRUE(settle([&] { return restoring->done; }));
        tunnel->replies[ExtensionContract::diagnosticsRequest()] = c.reply;
        if (c.sendFails)
            tunnel->sendFailure = SystemError(QStringLiteral("x"), 1, QStringLiteral("Нет связи"));
        vpn->requestLog();
        EXPECT_TRUE(settle([&] { return vpn->log() == c.log; })) << c.what << ": " << qPrintable(vpn->log());
    }

    // Without an entry there is nobody to ask.
    VPN empty(VPN::Platform { preferences, activation, system, workspace, clock, language }, fast());
    // The preferences do hold an entry, but this VPN was never restored and so has not taken it
    // up.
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
    // Shortens the pause between readings of a confirmed tunnel, so that several of them fit into
    // the test.
    timing.watchPause = 20ms;
    for (const auto &c : cases) {
        // The handshake time is fixed when the reply is made, so it ages as the clock moves on.
        // `answered=1` stays in the reply throughout and must not protect a server whose handshake
        // has grown old.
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
            ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; })) << c.what;
            // The third answer, right after `connecting` and `connected`. Those after it come from
            // the disconnection and are not compared.
            EXPECT_EQ(
                answers.mid(2, 1), (QList<std::optional<ConnectionState>> { ConnectionState::stopped }));
            EXPECT_EQ(tunnel->stopReasons, QList { StopReason::unanswered });
            EXPECT_EQ(vpn->problem(), silentServer);
            EXPECT_EQ(vpn->lastHandshake(), std::nullopt);
            break;
        // The tunnel stays up and is still asked, so a fresh handshake, 1 s old, is enough to
        // return to `connected` without a new connection.
        case Then::unansweredThenBack:
            ASSERT_TRUE(settle([&] { return vpn->answer() == ConnectionState::unanswered; })) << c.what;
            EXPECT_EQ(vpn->statusText(), QStringLiteral("Сервер не отвечает"));
            EXPECT_EQ(tunnel->stops, 0);
            // A handshake comes back.
            tunnel->replies[statusRequest] = reply(clock.current.toSecsSinceEpoch() - 1);
            ASSERT_TRUE(settle([&] { return vpn->answer() == ConnectionState::connected; })) << c.what;
            EXPECT_TRUE(vpn->isOnline());
            break;
        // Without a keepalive an idle tunnel has no traffic that would renew its handshake, so an
        // age of 185 s proves nothing. Three more requests make sure it was read again after the
        // clock moved.
        case Then::stays: {
            const int asked = tunnel->sentCount(statusRequest);
            ASSERT_TRUE(settle([&] { return tunnel->sentCount(statusRequest) >= asked + 3; }));
            EXPECT_EQ(vpn->answer(), ConnectionState::connected);
            EXPECT_EQ(tunnel->stops, 0);
            break;
        }
        }
        vpn->disconnect();
        ASSERT_TRUE(settle([&] { return restoring->done && vpn->status() == TunnelStatus::Disconnected; }));
        // The clock is shared by all cases; putting it back starts each of them at the same time.
        clock.current = clock.current.addSecs(-180);
    }
}
