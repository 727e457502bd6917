// The kill switch's lifetime and auto-connect, with the service in this
// process and fakes for the system's programs.
#include "async/spin.h"
#include "protocol/tunnel_protocol.h"
#include "service_fixture.h"
#include "support/service_replies.h"
#include "tunneld/kill_switch.h"
#include "tunneld/upkeep.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <csignal>
#include <limits>

namespace {

QString statusOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("status")).toString();
}

bool waitUntil(const std::function<bool()> &condition, int milliseconds = 10000)
{
    return spinUntil(condition, std::chrono::milliseconds(milliseconds));
}

} // namespace

class UpkeepTest : public ServiceFixture {
protected:
    QString save(bool killSwitch, bool onDemand, const QString &identifier = {})
    {
        QJsonObject configuration { { "providerConfiguration", QJsonObject { { "lang", "en" } } },
            { "excludeLocalNetworks", true }, { "includeAllNetworks", killSwitch },
            { "onDemandEnabled", onDemand } };
        if (!identifier.isEmpty()) configuration.insert("identifier", identifier);
        return savedIdentifier(call("save", { { "configuration", configuration } }));
    }
    qsizetype bringUps() const { return ipCommands().count("link add pelnotest0 type wireguard"); }
    void killEngine()
    {
        const qint64 pid = readFile("pelnotest0.pid").toLongLong();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    }
};

TEST_F(UpkeepTest, TheKillSwitchGoesOnlyWithTheUsersStopForgetOrRemove)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> act;
        bool lifted;
    };
    const Case cases[] = {
        { "user's stop", [this](const QString &) { call("stop"); }, true },
        { "forget", [this](const QString &) { message(TunnelProtocol::forgetMessage); }, true },
        { "removing the configuration",
            [this](const QString &id) {
                call("remove", { { "identifier", id } });
            },
            true },
        { "engine death",
            [this](const QString &) {
                killEngine();
                ASSERT_TRUE(waitUntil([&] { return statusOf(call("status")) == u"disconnected"; }));
            },
            false },
        { "service restart", [this](const QString &) { startService(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("ip.log"));
        const QString identifier = save(true, false);
        ASSERT_TRUE(start(identifier, fullTunnelConfig()).value("ok").toBool());
        const QStringList up = ipCommands();
        ASSERT_GE(up.size(), 2);
        EXPECT_TRUE(up.contains("nft install")) << "in place once the tunnel is up";
        c.act(identifier);
        EXPECT_EQ(ipCommands().mid(up.size()).contains("nft remove"), c.lifted)
            << qPrintable(ipCommands().join('\n'));
        // Held until the user's stop (a forget leaves the tunnel itself to it).
        call("stop");
        EXPECT_EQ(ipCommands().count("nft remove"), 1);
    }
}

TEST_F(UpkeepTest, WithoutNftAKillSwitchTunnelDoesNotStart)
{
    settings.tunnel.nft = path("no-nft");
    startService();
    const QJsonObject reply = start(save(true, false), fullTunnelConfig());
    EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), 45);
    EXPECT_EQ(reply.value("error").toObject().value("description").toString(),
        "Blocking the internet without VPN needs the program nft from the nftables package, and it is not "
        "installed.");
    EXPECT_TRUE(ipCommands().isEmpty());
    EXPECT_EQ(statusOf(call("status")), "disconnected");
}

TEST_F(UpkeepTest, OnDemandBringsTheTunnelBackUntilItIsSwitchedOffAndStopped)
{
    const QString identifier = save(false, true);
    ASSERT_TRUE(start(identifier, fullTunnelConfig()).value("ok").toBool());
    events.clear();
    killEngine();
    ASSERT_TRUE(waitUntil([&] { return bringUps() == 2 && statusOf(call("status")) == u"connected"; }));
    QStringList seen;
    for (const QJsonObject &event : events)
        seen << statusOf(event);
    EXPECT_TRUE(seen.contains("reasserting")) << qPrintable(seen.join(' '));
    EXPECT_EQ(seen.last(), "connected");
    EXPECT_EQ(call("lastError").value("error").toObject().value("code").toInt(), 0)
        << "a successful return clears it";

    // A stop while on-demand is still on is followed by the tunnel coming back.
    call("stop");
    ASSERT_TRUE(waitUntil([&] { return bringUps() == 3 && statusOf(call("status")) == u"connected"; }));

    // Switched off, then stopped: it stays down.
    save(false, false, identifier);
    call("stop");
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(bringUps(), 3);
    EXPECT_EQ(statusOf(call("status")), "disconnected");
}

TEST_F(UpkeepTest, FailedAttemptsAreRetriedWithGrowingPauses)
{
    settings.tunnel.wireguardGo = QStringLiteral("/bin/false");
    startService();
    const QString identifier = save(false, true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(start(identifier, fullTunnelConfig()).value("error").toObject().value("code").toInt(), 43);
    // Tries after 1 s and then 2 s more; meanwhile the status says it is connecting.
    ASSERT_TRUE(waitUntil([&] { return bringUps() >= 2; }, 5000));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(statusOf(call("status")), "connecting");
    ASSERT_TRUE(waitUntil([&] { return bringUps() >= 3; }, 5000));
    EXPECT_GE(clock.elapsed(), 2800);

    save(false, false, identifier);
    call("stop");
    const qsizetype attempts = bringUps();
    waitUntil([] { return false; }, 2500);
    EXPECT_EQ(bringUps(), attempts);
    EXPECT_EQ(statusOf(call("status")), "disconnected");
}

TEST_F(UpkeepTest, AKillSwitchThatCannotBeMadeTakesTheTunnelDownAgain)
{
    settings.tunnel.nft = QStringLiteral("/bin/false");
    startService();
    const QJsonObject reply = start(save(true, false), fullTunnelConfig());
    EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), 40);
    EXPECT_TRUE(reply.value("error").toObject().value("description").toString().contains("nft -f -"));
    EXPECT_EQ(statusOf(call("status")), "disconnected");
    const QStringList commands = ipCommands();
    const auto count = [&](const char *what) {
        return std::count_if(
            commands.begin(), commands.end(), [&](const QString &c) { return c.contains(what); });
    };
    EXPECT_GT(count(" rule add "), 0);
    EXPECT_EQ(count(" rule add "), count(" rule delete ")) << qPrintable(commands.join('\n'));
    EXPECT_EQ(readFile("resolv.conf"), "nameserver 192.0.2.53\n");
    EXPECT_FALSE(QFileInfo::exists(path("pelnotest0.sock")));
}

TEST(ReconnectPause, NoneFirstThenDoublingFromOneSecondUpToThirty)
{
    using std::chrono::milliseconds;
    const std::pair<int, milliseconds> table[] = {
        { -1, milliseconds(0) },
        { 0, milliseconds(0) },
        { 1, milliseconds(1000) },
        { 2, milliseconds(2000) },
        { 3, milliseconds(4000) },
        { 5, milliseconds(16000) },
        { 6, milliseconds(30000) },
        { 7, milliseconds(30000) },
        { 40, milliseconds(30000) },
        { std::numeric_limits<int>::max(), milliseconds(30000) },
    };
    for (const auto &[failed, pause] : table)
        EXPECT_EQ(Upkeep::reconnectPause(failed), pause) << failed << " failed";
}

// The kill switch as reviewed: a change to what it lets through shows here
// as a change to the stored ruleset.
TEST(KillSwitchRuleset, IsTheStoredOne)
{
    const TunnelSettings settings;
    for (const bool local : { false, true }) {
        SCOPED_TRACE(local ? "with local networks" : "without local networks");
        QFile expected(
            QStringLiteral(TUNNELD_TEST_DATA) + (local ? "/kill_switch_local.nft" : "/kill_switch.nft"));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        EXPECT_EQ(
            QString::fromUtf8(KillSwitch::ruleset(settings, local)), QString::fromUtf8(expected.readAll()));
    }
}
