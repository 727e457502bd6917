// VPN, unchanged, over the Linux platform objects and the real pelno-tunneld
// with a real WireGuard peer, in network namespaces the tests create and remove.
#include "platform/linux/vpn_platform.h"
#include "protocol/extension_contract.h"
#include "records/clock.h"
#include "support/amnezia_versions.h"
#include "support/doh_server.h"
#include "support/fake_system_info.h"
#include "support/fake_workspace.h"
#include "support/netns_fixture.h"
#include "text/localized.h"
#include "vpn/async.h"
#include "vpn/domain_follow.h"
#include "vpn/vpn.h"

#include <QCoreApplication>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// The real time, moved on by `ahead`: a tunnel that came up a moment ago looks
// as old as the test needs, so the silence grace need not be waited out.
class AheadClock : public Clock {
public:
    std::chrono::seconds ahead { 0 };
    QDateTime now() const override { return QDateTime::currentDateTimeUtc().addSecs(ahead.count()); }
};

class VpnOverTunneld : public NetnsFixture {
protected:
    void SetUp() override
    {
        NetnsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        language.setChoice(QStringLiteral("en"));
        settings.socketPath = socketPath;
        objects = VpnPlatform::make(settings);
        vpn = std::make_unique<VPN>(
            VPN::Platform { *objects.preferences, *objects.activation, system, workspace, clock, language },
            timing());
    }

    void TearDown() override
    {
        vpn.reset();
        objects = {};
        idle(50);
        NetnsFixture::TearDown();
        // A call still out when the test ended (a slow reply on a busy machine)
        // ends once its connection sees the service go; its client goes with it.
        idle(200);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static VPN::Timing timing()
    {
        return { .statusTimeout = 3000ms, .livenessPause = 200ms, .watchPause = 200ms };
    }

    TunnelSecret tunnelSecret(const QString &extraInterfaceLines = {}) const
    {
        const QJsonObject object = QJsonDocument::fromJson(secret(extraInterfaceLines).toUtf8()).object();
        return { object.value("profileID").toString(), object.value("config").toString(), std::nullopt,
            QStringList { "198.51.100.0/24" } };
    }

    std::shared_ptr<TaskEnd> connect(bool autoConnect, std::optional<TunnelSecret> given = std::nullopt)
    {
        TunnelOptions options;
        options.autoConnect = autoConnect;
        const auto end = launch(
            vpn->connectTunnel(given.value_or(tunnelSecret()), QStringLiteral("Test server"), options));
        EXPECT_TRUE(settle([&] { return end->done; }, 30000));
        EXPECT_TRUE(end->succeeded()) << qPrintable(end->errorText());
        return end;
    }
    std::shared_ptr<TaskEnd> connect(bool autoConnect, const QString &extraInterfaceLines)
    {
        return connect(autoConnect, tunnelSecret(extraInterfaceLines));
    }

    QString serviceStatus() { return call("status").value("status").toString(); }

    VpnPlatform::Settings settings;
    VpnPlatform::Objects objects;
    FakeSystemInfo system;
    FakeWorkspace workspace;
    AheadClock clock;
    // The VPN's language, and so the one the service words its errors in.
    InterfaceLanguage language;
    std::unique_ptr<VPN> vpn;
};

TEST_F(VpnOverTunneld, ConnectCarriesTrafficAndDisconnectRemovesEverything)
{
    const auto before = snapshot();
    connect(false);
    ASSERT_TRUE(settle([&] { return vpn->isOnline(); }, 20000)) << qPrintable(vpn->statusText());
    EXPECT_EQ(vpn->status(), TunnelStatus::Connected);
    EXPECT_EQ(vpn->answer(), ConnectionState::connected); // the liveness answer saw the server
    EXPECT_EQ(vpn->problem(), QString());
    EXPECT_TRUE(pingThroughTunnel());

    const auto connection = vpn->currentManager()->connection();
    ASSERT_TRUE(connection->connectedDate());
    EXPECT_LE(std::abs(connection->connectedDate()->secsTo(QDateTime::currentDateTimeUtc())), 60);

    // A second program of the same user finds the entry and its running tunnel.
    auto other = VpnPlatform::make(settings);
    VPN second({ *other.preferences, *other.activation, system, workspace, clock, language }, timing());
    ASSERT_TRUE(finished(second.restore())->succeeded());
    EXPECT_EQ(second.status(), TunnelStatus::Connected);
    EXPECT_EQ(second.currentProfile(), tunnelSecret().profileID);

    vpn->requestLog();
    ASSERT_TRUE(settle([&] { return !vpn->log().isEmpty(); }));
    EXPECT_TRUE(vpn->log().contains("connected")) << qPrintable(vpn->log());
    EXPECT_FALSE(vpn->log().contains(QString::fromLatin1(clientKey)));

    vpn->disconnect();
    ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }, 20000));
    // The other program hears of it too.
    EXPECT_TRUE(settle([&] { return second.status() == TunnelStatus::Disconnected; }));
    EXPECT_EQ(serviceStatus(), "disconnected");
    expectSameState(before, snapshot());
    idle(500); // a disconnect error, if any, would land now
    EXPECT_EQ(vpn->problem(), QString());
}

// The engine dies under the kill switch with automatic connection off: the
// tunnel is down, the switch rightly holds, and the app's disconnect (the
// home screen's button and the tray item) is what lifts it.
TEST_F(VpnOverTunneld, ADisconnectAfterTheEngineDiedLiftsTheKillSwitch)
{
    if (!have("nft")) GTEST_SKIP() << "nft is not installed";
    const auto tableThere = [&] {
        return inClient({ "nft", "list", "table", "inet", "pelno" }).exitCode == 0;
    };
    const auto before = snapshot();
    TunnelOptions options;
    options.killSwitch = true;
    const auto end = launch(vpn->connectTunnel(tunnelSecret(), QStringLiteral("Test server"), options));
    ASSERT_TRUE(settle([&] { return end->done; }, 30000));
    ASSERT_TRUE(end->succeeded()) << qPrintable(end->errorText());
    ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Connected; }, 20000));
    ASSERT_TRUE(tableThere());
    EXPECT_FALSE(vpn->killSwitchHeld()) << "the tunnel is up: nothing held apart from it";

    const QByteArray engine
        = inClient({ "pgrep", "-f", "wireguard-go -f " + clientIf + "( |$)" }).output.trimmed();
    ASSERT_FALSE(engine.isEmpty());
    ASSERT_EQ(kill(pid_t(engine.split('\n').first().toLongLong()), SIGKILL), 0);
    ASSERT_TRUE(settle([&] { return vpn->killSwitchHeld(); }, 20000)) << qPrintable(vpn->statusText());
    EXPECT_EQ(vpn->status(), TunnelStatus::Disconnected);
    EXPECT_FALSE(vpn->isActive());
    EXPECT_TRUE(tableThere());

    // A second program of the same user learns it from the status it asks for.
    auto other = VpnPlatform::make(settings);
    VPN second({ *other.preferences, *other.activation, system, workspace, clock, language }, timing());
    ASSERT_TRUE(finished(second.restore())->succeeded());
    EXPECT_TRUE(second.killSwitchHeld());

    vpn->disconnect();
    ASSERT_TRUE(settle([&] { return !vpn->killSwitchHeld(); }, 20000));
    EXPECT_FALSE(tableThere());
    EXPECT_TRUE(settle([&] { return !second.killSwitchHeld(); }));
    EXPECT_EQ(vpn->status(), TunnelStatus::Disconnected);
    expectSameState(before, snapshot());
}

// No handshake ever comes back. Automatic connection off: the tunnel is
// stopped with the verdict; on: it stays up, shown as unanswered. The clock
// runs past the grace instead of the test waiting it out.
TEST_F(VpnOverTunneld, ASilentServerIsStoppedOrShownUnanswered)
{
    stopProcess(peer);
    clock.ahead = VPN::silenceGrace + 5s;
    const auto before = snapshot();
    const QString verdict = localized("Сервер не отвечает. Выберите другой сервер.");
    for (const bool autoConnect : { false, true }) {
        SCOPED_TRACE(autoConnect ? "automatic connection on" : "automatic connection off");
        connect(autoConnect);
        if (!autoConnect) {
            ASSERT_TRUE(settle([&] { return vpn->problem() == verdict; }, 20000))
                << qPrintable(vpn->problem());
            ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }, 20000));
            EXPECT_EQ(vpn->verdict(), verdict);
            EXPECT_EQ(serviceStatus(), "disconnected");
            expectSameState(before, snapshot());
            // The service keeps why: a program started afterwards shows the verdict.
            EXPECT_EQ(call("lastError").value("error").toObject().value("code").toInt(),
                ExtensionContract::unansweredCode);
            auto other = VpnPlatform::make(settings);
            VPN later(
                { *other.preferences, *other.activation, system, workspace, clock, language }, timing());
            ASSERT_TRUE(finished(later.restore())->succeeded());
            EXPECT_EQ(later.statusText(), localized("Отключено"));
            EXPECT_EQ(later.problem(), verdict);
            continue;
        }
        ASSERT_TRUE(settle([&] { return vpn->answer() == ConnectionState::unanswered; }, 20000));
        EXPECT_EQ(vpn->status(), TunnelStatus::Connected);
        EXPECT_EQ(vpn->statusText(), localized("Сервер не отвечает"));
        EXPECT_EQ(serviceStatus(), "connected");
        vpn->disconnect();
        ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }, 20000));
        expectSameState(before, snapshot());
    }
}

// The server answers, then falls silent: the watch goes on while the tunnel is
// up, and once the handshake is older than the limit the verdict rules apply.
// The clock jumps ahead instead of the test waiting minutes.
TEST_F(VpnOverTunneld, AServerThatFallsSilentLaterIsJudgedAgain)
{
    const QString verdict = localized("Сервер не отвечает. Выберите другой сервер.");
    for (const bool autoConnect : { false, true }) {
        SCOPED_TRACE(autoConnect ? "automatic connection on" : "automatic connection off");
        if (!peer) {
            ASSERT_NO_FATAL_FAILURE(startPeer());
        }
        clock.ahead = 0s;
        connect(autoConnect);
        ASSERT_TRUE(settle([&] { return vpn->isOnline(); }, 20000)) << qPrintable(vpn->statusText());
        ASSERT_TRUE(settle([&] { return vpn->lastHandshake().has_value(); }, 5000));
        EXPECT_LE(std::abs(vpn->lastHandshake()->secsTo(QDateTime::currentDateTimeUtc())), 60);

        stopProcess(peer);
        clock.ahead = VPN::handshakeLimit + 20s;
        if (!autoConnect) {
            ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }, 20000));
            EXPECT_EQ(vpn->problem(), verdict);
            EXPECT_EQ(serviceStatus(), "disconnected");
            EXPECT_EQ(call("lastError").value("error").toObject().value("code").toInt(),
                ExtensionContract::unansweredCode);
            continue;
        }
        ASSERT_TRUE(settle([&] { return vpn->answer() == ConnectionState::unanswered; }, 20000));
        EXPECT_EQ(serviceStatus(), "connected");
        vpn->disconnect();
        ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }, 20000));
    }
}

// The service takes the start on and then fails half-way: the tunnel's own
// error reaches the user, and nothing of the attempt is left.
TEST_F(VpnOverTunneld, ABringUpFailureShowsAsTheTunnelsOwnProblem)
{
    const auto before = snapshot();
    startService({ "--resolvectl", "/bin/false" }); // DNS, the last step, fails
    connect(false);
    ASSERT_TRUE(settle([&] { return !vpn->problem().isEmpty(); }, 20000));
    const QJsonObject error = call("lastError").value("error").toObject();
    EXPECT_EQ(error.value("code").toInt(), 40);
    EXPECT_EQ(vpn->problem(), localizedIn(language, "Туннель: %@", error.value("description").toString()));
    EXPECT_EQ(vpn->status(), TunnelStatus::Disconnected);
    expectSameState(before, snapshot());
}

TEST_F(VpnOverTunneld, AStoppedServiceFailsTheNextConnectAndActivation)
{
    client.reset();
    stopProcess(service);
    const auto end = launch(vpn->connectTunnel(tunnelSecret(), QStringLiteral("Test server"), {}));
    ASSERT_TRUE(settle([&] { return end->done; }, 10000));
    EXPECT_FALSE(end->succeeded());
    EXPECT_FALSE(end->cancelled());
    EXPECT_TRUE(end->errorText().contains("pelno-tunneld")) << qPrintable(end->errorText());
    EXPECT_FALSE(vpn->tunnelExtension().active());
}

// Split domains follow their addresses when the machine's network changes: the
// service sees the change (no network manager tells the app here) and the
// app asks the names again, through the tunnel or kept out of it.
TEST_F(VpnOverTunneld, FollowedDomainsFollowALinkDownAndUpAndANewDefaultRoute)
{
    DohStandIn doh;
    const QString name = QStringLiteral("cdn.pelno.test");
    doh.answer(name, { { 1, QStringLiteral("203.0.113.8") } });
    const Tuning::Sources sources = doh.onlySources();
    DomainFollow follow(*vpn, sources);
    const QString veth = "pvc" + QString::number(getpid());
    const auto inTunnel = [&](const QString &address) {
        return inClient({ "ip", "-4", "route", "get", address })
            .output.contains("dev " + clientIf.toLatin1() + ' ');
    };
    // Checked a few times a second, for at most the bound a user would still call prompt.
    const auto within30s = [&](auto condition) {
        QDeadlineTimer deadline(30000);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            idle(200);
        }
        return true;
    };

    struct Case {
        const char *name;
        DomainFollow::Handover how;
        QString allowed; // as the split shapes the configuration
        QStringList exclude;
    };
    const Case cases[] = {
        { "only these", DomainFollow::Handover::through, "10.232.0.0/24, 203.0.113.8/32", {} },
        { "all but these", DomainFollow::Handover::keptOut, "10.232.0.0/24, 203.0.113.0/24",
            { "203.0.113.8/32" } },
    };
    int next = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool through = c.how == DomainFollow::Handover::through;
        TunnelSecret secret = tunnelSecret();
        secret.config.replace("AllowedIPs = 0.0.0.0/0", "AllowedIPs = " + c.allowed);
        secret.exclude = c.exclude;
        doh.answer(name, { { 1, QStringLiteral("203.0.113.8") } });
        connect(false, secret);
        ASSERT_TRUE(settle([&] { return vpn->isOnline(); }, 20000)) << qPrintable(vpn->statusText());
        follow.follow({ name }, { QStringLiteral("203.0.113.8/32") }, c.how);
        EXPECT_EQ(inTunnel("203.0.113.8"), through);

        const auto moveTo = [&] {
            const QString address = "203.0.113." + QString::number(next++);
            doh.answer(name, { { 1, address } });
            EXPECT_NE(inTunnel(address), through) << "the new address is not handled before the change";
            return address;
        };
        const QString afterLink = moveTo();
        ip({ "-n", clientNs, "link", "set", veth, "down" });
        ip({ "-n", clientNs, "link", "set", veth, "up" });
        EXPECT_TRUE(within30s([&] { return inTunnel(afterLink) == through; })) << "after a link down and up";

        const QString afterRoute = moveTo();
        ip({ "-n", clientNs, "route", "replace", "default", "via", layout.underlay + ".1", "dev", veth });
        EXPECT_TRUE(within30s([&] { return inTunnel(afterRoute) == through; }))
            << "after a new default route";

        EXPECT_TRUE(pingThroughTunnel());
        EXPECT_EQ(vpn->status(), TunnelStatus::Connected);
        vpn->disconnect();
        ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }, 20000));
        ip({ "-n", clientNs, "route", "delete", "default" });
    }
}

} // namespace

// AmneziaWG through our layer on both sides, with one parameter different
// between them: the server's layer drops every packet, the tunnel is never
// shown connected, and the liveness verdict ends it.
TEST_F(VpnOverTunneld, MismatchedAmneziaParametersNeverConnectAndEndInTheVerdict)
{
    if (!haveLayer()) GTEST_SKIP() << "pelno-awg is not built";
    const QString verdict = localized("Сервер не отвечает. Выберите другой сервер.");
    const struct {
        const char *name;
        QString server;
    } cases[] = {
        { "H1", QString(amnezia20).replace("H1 = 100000-100800", "H1 = 110000-110800") },
        { "S1", QString(amnezia20).replace("S1 = 15", "S1 = 16") },
    };
    clock.ahead = VPN::silenceGrace + 5s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startPeerLayer(c.server));
        const auto before = snapshot();
        connect(false, amnezia20);
        bool shownConnected = false;
        const bool judged = settle(
            [&] {
                shownConnected = shownConnected || vpn->answer() == ConnectionState::connected
                    || vpn->isOnline() || vpn->statusText() == localized("Подключено");
                return vpn->problem() == verdict;
            },
            30000);
        EXPECT_TRUE(judged) << qPrintable(vpn->problem());
        EXPECT_FALSE(shownConnected);
        ASSERT_TRUE(settle([&] { return vpn->status() == TunnelStatus::Disconnected; }, 20000));
        EXPECT_EQ(call("lastError").value("error").toObject().value("code").toInt(),
            ExtensionContract::unansweredCode);
        expectSameState(before, snapshot());
    }
}
