// pelnoctl connect and disconnect against the real tunnel service, with a
// real WireGuard peer in a second network namespace. Both namespaces are made
// and removed here; nothing outside them changes.
#include "cli/pelnoctl_support.h"
#include "support/amnezia_versions.h"
#include "support/netns_pair.h"
#include "support/subscription_service.h"
#include "support/test_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace {

class PelnoctlTunnel : public PelnoctlHome, protected NetnsPair {
protected:
    PelnoctlTunnel()
        : NetnsPair({ .namespacePrefix = "pelno-c",
            .interfacePrefix = "pc",
            .underlay = "10.233.0",
            .tunnel = "10.234.0",
            .presharedKey = false })
    {
    }

    void SetUp() override
    {
        PelnoctlHome::SetUp();
        bringUp(home.path());
        if (IsSkipped() || HasFatalFailure()) return;
        socket = socketPath;
        ASSERT_TRUE(waitForFile(socket));
        installCopy();
    }

    // The tunnel is only offered to an installed program: a copy runs from the
    // install prefix, seen only inside a mount namespace of its own. There the
    // system's certificate folder holds only the test authority, so the
    // stand-in subscription services are trusted.
    void installCopy()
    {
        const QString prefix = home.filePath("prefix");
        ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
        ASSERT_TRUE(QFile::copy(PELNOCTL_PATH, prefix + "/bin/pelnoctl"));
        const QString certificates = home.filePath("certs");
        ASSERT_TRUE(QDir().mkpath(certificates));
        QFile authority(certificates + "/pelno-test-authority.pem");
        ASSERT_TRUE(authority.open(QIODevice::WriteOnly));
        authority.write(TestAuthority::instance().caPem);
        authority.close();
        ASSERT_EQ(run("openssl", { "rehash", certificates }).exitCode, 0);
        launcher = { "unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount --bind \"$0\" " PELNO_INSTALL_PREFIX
            " && mount --bind \"$1\" /etc/ssl/certs && shift && exec " PELNO_INSTALL_PREFIX
            "/bin/pelnoctl \"$@\"",
            prefix, certificates };
    }

    // A subscription whose one server is the peer; the configuration the
    // service issues carries no private key, the device's own goes in.
    SubscriptionService::Subscription peerSubscription(const QString &title) const
    {
        SubscriptionService::Subscription subscription;
        subscription.title = title;
        subscription.servers = { { QStringLiteral("1"), QStringLiteral("Пир"), QStringLiteral("nl"),
            QStringLiteral(
                "[Interface]\nAddress = 10.234.0.2/32\n\n[Peer]\nPublicKey = %1\n"
                "Endpoint = 10.233.0.1:51820\nAllowedIPs = 10.234.0.0/24\nPersistentKeepalive = 25\n")
                .arg(QString::fromLatin1(serverPublic)) } };
        return subscription;
    }
    // The peer accepts the key the device registered with.
    void acceptDevice(const SubscriptionService &service)
    {
        const QString key = service.devices().last().details.value(QStringLiteral("public_key"));
        ASSERT_FALSE(key.isEmpty());
        ASSERT_EQ(run("ip",
                      { "netns", "exec", serverNs, "wg", "set", serverIf, "peer", key, "allowed-ips",
                          layout.tunnel + ".2/32" })
                      .exitCode,
            0);
    }

    void TearDown() override { takeDown(); }

    QString config(
        const QString &allowedIPs = QStringLiteral("10.234.0.0/24"), const QString &extra = {}) const
    {
        return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.234.0.2/32\n%4\n"
                              "[Peer]\nPublicKey = %2\nEndpoint = 10.233.0.1:51820\n"
                              "AllowedIPs = %3\nPersistentKeepalive = 25\n")
            .arg(QString::fromLatin1(clientKey), QString::fromLatin1(serverPublic), allowedIPs, extra);
    }
};

TEST_F(PelnoctlTunnel, ConnectLeavesAnAnsweringTunnelRunningUntilDisconnect)
{
    ASSERT_EQ(ru({ "add", config() }).status, 0);

    const Ran connected = ru({ "connect" }, 120000);
    ASSERT_EQ(connected.status, 0) << qPrintable(connected.out) << qPrintable(connected.err);
    EXPECT_TRUE(connected.out.startsWith(QStringLiteral("Подключение…\n"))) << qPrintable(connected.out);
    EXPECT_TRUE(connected.out.endsWith(QStringLiteral("Подключено\n"))) << qPrintable(connected.out);
    EXPECT_FALSE(connected.out.contains(QString::fromLatin1(clientKey)));
    EXPECT_FALSE(connected.err.contains(QString::fromLatin1(clientKey)));

    // pelnoctl has ended; the tunnel runs on.
    EXPECT_TRUE(pingThroughTunnel());
    const Ran status = ru({ "status" });
    EXPECT_EQ(status.status, 0) << qPrintable(status.out);
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("Состояние: Подключено\n"))) << qPrintable(status.out);
    static const QRegularExpression handshake(QStringLiteral("\nПоследнее рукопожатие: (\\d+) с назад\\.\n"));
    const auto age = handshake.match(status.out);
    ASSERT_TRUE(age.hasMatch()) << qPrintable(status.out);
    EXPECT_LT(age.captured(1).toInt(), 60);
    static const QRegularExpression engine(
        QStringLiteral("\nДвижок: WireGuard (в ядре Linux|\\(wireguard-go\\))\n"));
    EXPECT_TRUE(engine.match(status.out).hasMatch()) << qPrintable(status.out);

    const Ran disconnected = ru({ "disconnect" });
    EXPECT_EQ(disconnected.status, 0) << qPrintable(disconnected.err);
    EXPECT_EQ(disconnected.out, QStringLiteral("Отключено\n"));
    EXPECT_TRUE(ru({ "status" }).out.startsWith(QStringLiteral("Состояние: Отключено\n")));
    EXPECT_NE(run("ip", { "-n", clientNs, "link", "show", clientIf }).exitCode, 0); // the interface is gone
}

// An AmneziaWG server with no AmneziaWG engine installed: our layer carries it, and status says so.
TEST_F(PelnoctlTunnel, StatusNamesOurLayerForAnAmneziaServer)
{
    if (!haveLayer()) GTEST_SKIP() << "pelno-awg is not built";
    ASSERT_NO_FATAL_FAILURE(startPeerLayer(amnezia20));
    ASSERT_EQ(ru({ "add", config(QStringLiteral("10.234.0.0/24"), amnezia20) }).status, 0);
    const Ran connected = ru({ "connect" }, 120000);
    ASSERT_EQ(connected.status, 0) << qPrintable(connected.out) << qPrintable(connected.err);
    EXPECT_TRUE(pingThroughTunnel());
    const Ran status = ru({ "status" });
    EXPECT_TRUE(status.out.contains(QStringLiteral("\nДвижок: AmneziaWG через слой Pelno, ")))
        << qPrintable(status.out);
    const Ran english = pelnoctl({ "--lang", "en", "status" });
    EXPECT_TRUE(english.out.contains(QStringLiteral("\nEngine: AmneziaWG through Pelno’s layer, ")))
        << qPrintable(english.out);
    EXPECT_EQ(ru({ "disconnect" }).status, 0);
}

// The service decides who may use it: a copy outside the install prefix
// (the build's own, or one reached through a symbolic link) connects too.
TEST_F(PelnoctlTunnel, AnyCopyOfTheProgramMayUseTheService)
{
    ASSERT_EQ(ru({ "add", config() }).status, 0);
    const QString linked = home.filePath("bin/pelnoctl");
    ASSERT_TRUE(QDir().mkpath(home.filePath("bin")));
    ASSERT_TRUE(QFile::link(PELNOCTL_PATH, linked));
    for (const QString &program : { QStringLiteral(PELNOCTL_PATH), linked }) {
        SCOPED_TRACE(program.toStdString());
        launcher = { program };
        const Ran connected = ru({ "connect" }, 120000);
        EXPECT_EQ(connected.status, 0) << qPrintable(connected.out) << qPrintable(connected.err);
        EXPECT_TRUE(pingThroughTunnel());
        EXPECT_EQ(ru({ "disconnect" }).status, 0);
    }
}

TEST_F(PelnoctlTunnel, RemovingTheServerOfTheRunningTunnelStopsIt)
{
    ASSERT_EQ(ru({ "add", config() }).status, 0);
    ASSERT_EQ(ru({ "connect" }, 120000).status, 0);
    const QString id = rows().value(0);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(ru({ "remove", id }).status, 0);
    EXPECT_TRUE(ru({ "status" }).out.startsWith(QStringLiteral("Состояние: Отключено\n")));
}

// The bring-up fails half-way (a route of the tunnel clashes with the link to
// the peer): the command says why, and so does the next status.
TEST_F(PelnoctlTunnel, AFailedBringUpIsExplainedByConnectAndStatus)
{
    ASSERT_EQ(ru({ "add", config("10.234.0.0/24, 10.233.0.0/24") }).status, 0);
    const Ran connected = ru({ "connect" }, 120000);
    EXPECT_EQ(connected.status, 1);
    EXPECT_TRUE(connected.out.endsWith(QStringLiteral("Отключено\n"))) << qPrintable(connected.out);
    EXPECT_TRUE(connected.err.startsWith(QStringLiteral("Туннель: "))) << qPrintable(connected.err);
    EXPECT_TRUE(connected.err.contains(QStringLiteral("10.233.0.0/24"))) << qPrintable(connected.err);

    const Ran status = ru({ "status" });
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("Состояние: Отключено\n"))) << qPrintable(status.out);
    EXPECT_TRUE(status.out.contains(QStringLiteral("Проблема: ") + connected.err)) << qPrintable(status.out);
    // One problem, said once.
    EXPECT_EQ(status.out.count(connected.err.trimmed()), 1) << qPrintable(status.out);
    // In the other language, the same reason behind its own words.
    const Ran english = pelnoctl({ "--lang", "en", "status" });
    EXPECT_TRUE(english.out.contains(QStringLiteral("Tunnel: "))) << qPrintable(english.out);
    EXPECT_EQ(english.out.count(QStringLiteral("Tunnel: ")), 1) << qPrintable(english.out);
}

// Moving a running tunnel to a server whose preparation fails: the command
// says why and fails, and the tunnel that ran goes on running.
TEST_F(PelnoctlTunnel, AConnectWhosePreparationFailsLeavesTheRunningTunnel)
{
    ASSERT_EQ(ru({ "add", config() }).status, 0);
    ASSERT_EQ(ru({ "connect" }, 120000).status, 0);
    ASSERT_TRUE(pingThroughTunnel());
    const QString own = rows().value(0);

    SubscriptionService service;
    const QString code = QStringLiteral("lapsedLapsed0001");
    service.setSubscription(code, peerSubscription(QStringLiteral("Пиры")));
    ASSERT_EQ(ru({ "add", service.link(code) }).status, 0);
    const QString row = rows().filter(QStringLiteral("sub:")).value(0);
    ASSERT_FALSE(row.isEmpty());
    service.setRefusal(code, SubscriptionService::Refusal::expired);

    const Ran moved = ru({ "connect", row }, 120000);
    EXPECT_EQ(moved.status, 1) << qPrintable(moved.out);
    EXPECT_FALSE(moved.out.contains(QStringLiteral("Подключено"))) << qPrintable(moved.out);
    EXPECT_FALSE(moved.err.isEmpty());
    EXPECT_TRUE(pingThroughTunnel()) << "the running tunnel went down";
    EXPECT_TRUE(ru({ "status" }).out.startsWith(QStringLiteral("Состояние: Подключено\n")));
    ru({ "disconnect" });
    (void)own;
}

// Names of the split list that did not resolve: connect says so, and a later
// status still does while that connection runs.
TEST_F(PelnoctlTunnel, TheUnresolvedNamesWarningReachesConnectAndStatus)
{
    ASSERT_EQ(ru({ "add", config() }).status, 0);
    ASSERT_EQ(ru({ "options", "set", "split", "only" }).status, 0);
    ASSERT_EQ(ru({ "routes", "add", "10.234.0.0/24" }).status, 0);
    ASSERT_EQ(ru({ "routes", "add", "nowhere.invalid" }).status, 0);
    const QString warning = QStringLiteral("Не удалось определить адреса: nowhere.invalid");

    const Ran connected = ru({ "connect" }, 180000);
    ASSERT_EQ(connected.status, 0) << qPrintable(connected.out) << qPrintable(connected.err);
    EXPECT_TRUE(connected.err.contains(warning)) << qPrintable(connected.err);
    const Ran status = ru({ "status" });
    EXPECT_TRUE(status.out.contains(QStringLiteral("Сообщение: ") + warning)) << qPrintable(status.out);

    ASSERT_EQ(ru({ "disconnect" }).status, 0);
    EXPECT_FALSE(ru({ "status" }).out.contains(warning)) << "the warning outlived its connection";
}

// A server that never answers: after the grace (real time, about 35 s) the
// command ends with the verdict, and only once the tunnel is down.
TEST_F(PelnoctlTunnel, ASilentServerIsStoppedBeforeConnectEnds)
{
    stopProcess(peer);
    ASSERT_EQ(ru({ "add", config() }).status, 0);
    const Ran connected = ru({ "connect" }, 120000);
    EXPECT_EQ(connected.status, 1);
    const QString verdict = QStringLiteral("Сервер не отвечает. Выберите другой сервер.");
    EXPECT_EQ(connected.err, verdict + u'\n');
    EXPECT_TRUE(connected.out.endsWith(QStringLiteral("Отключено\n"))) << qPrintable(connected.out);

    // Straight after: the tunnel is gone and every program knows why.
    EXPECT_NE(run("ip", { "-n", clientNs, "link", "show", clientIf }).exitCode, 0);
    const Ran status = ru({ "status" });
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("Состояние: Отключено\n"))) << qPrintable(status.out);
    EXPECT_TRUE(status.out.contains(QStringLiteral("Проблема: ") + verdict)) << qPrintable(status.out);
}

// The service revokes the device, or the subscription runs out: the next
// refresh lets go of the tunnel on its server, and the command ends once it is down.
TEST_F(PelnoctlTunnel, ARefreshThatMakesTheServerUnusableStopsItsTunnel)
{
    SubscriptionService service;
    enum class Change { revoked, expired, exhausted };
    const std::pair<Change, const char *> changes[] = { { Change::revoked, "revoked" },
        { Change::expired, "expired" }, { Change::exhausted, "traffic used up" } };
    int round = 0;
    for (const auto &[change, what] : changes) {
        SCOPED_TRACE(what);
        const QString code = QStringLiteral("peerPeerPeer%1").arg(++round, 4, 10, QChar(u'0'));
        service.setSubscription(code, peerSubscription(QStringLiteral("Пиры")));
        const Ran added = ru({ "add", service.link(code) });
        ASSERT_EQ(added.status, 0) << qPrintable(added.err);
        ASSERT_NO_FATAL_FAILURE(acceptDevice(service));
        const Ran connected = ru({ "connect" }, 120000);
        ASSERT_EQ(connected.status, 0) << qPrintable(connected.out) << qPrintable(connected.err);
        ASSERT_TRUE(pingThroughTunnel());

        if (change == Change::revoked) service.revoke(service.devices().last().token);
        if (change == Change::expired) service.setRefusal(code, SubscriptionService::Refusal::expired);
        if (change == Change::exhausted) service.setRefusal(code, SubscriptionService::Refusal::exhausted);
        ru({ "refresh" });

        EXPECT_NE(run("ip", { "-n", clientNs, "link", "show", clientIf }).exitCode, 0); // the tunnel is gone
        const Ran status = ru({ "status" });
        EXPECT_TRUE(status.out.startsWith(QStringLiteral("Состояние: Отключено\n")))
            << qPrintable(status.out);
        if (change != Change::revoked) {
            const QString row = rows().value(0);
            ASSERT_TRUE(row.startsWith(u"sub:")) << qPrintable(row);
            ASSERT_EQ(ru({ "remove", row.section(u':', 0, 1) }).status, 0); // the subscription of the row
        }
    }
}

// A refresh the user asked for names each subscription it could not refresh,
// with why, counts only the others, and fails.
TEST_F(PelnoctlTunnel, ARefreshNamesTheSubscriptionsItCouldNotRefresh)
{
    SubscriptionService reachable;
    auto unreachable = std::make_unique<SubscriptionService>();
    reachable.setSubscription(QStringLiteral("reachableCode0001"), peerSubscription(QStringLiteral("Дом")));
    unreachable->setSubscription(
        QStringLiteral("silentCodeCode001"), peerSubscription(QStringLiteral("Дача")));
    ASSERT_EQ(ru({ "add", reachable.link(QStringLiteral("reachableCode0001")) }).status, 0);
    ASSERT_EQ(ru({ "add", unreachable->link(QStringLiteral("silentCodeCode001")) }).status, 0);
    const Ran both = ru({ "refresh" });
    EXPECT_EQ(both.status, 0) << qPrintable(both.err);
    EXPECT_EQ(both.out, QStringLiteral("Подписки обновлены: 2.\n"));

    unreachable.reset(); // the service goes away: nothing answers on its port
    const Ran refreshed = ru({ "refresh" });
    EXPECT_EQ(refreshed.status, 1);
    EXPECT_EQ(refreshed.out, QStringLiteral("Подписки обновлены: 1.\n"));
    EXPECT_TRUE(refreshed.err.startsWith(
        QStringLiteral("Не удалось обновить подписку «Дача»: Нет связи с сервисом подписки. (")))
        << qPrintable(refreshed.err);
    EXPECT_EQ(refreshed.err.count(u'\n'), 1) << qPrintable(refreshed.err);

    const Ran english = pelnoctl({ "--lang", "en", "refresh" });
    EXPECT_EQ(english.status, 1);
    EXPECT_TRUE(english.err.startsWith(QStringLiteral(
        "Could not refresh the subscription “Дача”: No connection to the subscription service. (")))
        << qPrintable(english.err);
    // Nothing stored changed: both are still there.
    EXPECT_EQ(rows().size(), 2);
}

} // namespace

// The tunnel dropped under the kill switch, which rightly holds: the user's
// disconnect is the way out, and it lifts the switch though the tunnel is down.
TEST_F(PelnoctlTunnel, DisconnectAfterTheTunnelDroppedLiftsTheKillSwitch)
{
    if (run("nft", { "--version" }).exitCode != 0) GTEST_SKIP() << "nft is not installed";
    ASSERT_EQ(ru({ "add", config() }).status, 0);
    ASSERT_EQ(ru({ "options", "set", "kill-switch", "on" }).status, 0);
    const Ran connected = ru({ "connect" }, 120000);
    ASSERT_EQ(connected.status, 0) << qPrintable(connected.out) << qPrintable(connected.err);
    const auto held = [&] { return inClient({ "nft", "list", "table", "inet", "pelno" }).exitCode == 0; };
    ASSERT_TRUE(held());

    // The engine's interface goes: the tunnel is down, the kill switch stays.
    ASSERT_EQ(run("ip", { "-n", clientNs, "link", "delete", "dev", clientIf }).exitCode, 0);
    QDeadlineTimer down(15000);
    while (!ru({ "status" }).out.startsWith(QStringLiteral("Состояние: Отключено\n")) && !down.hasExpired())
        QThread::msleep(200);
    ASSERT_TRUE(held());

    const Ran disconnected = ru({ "disconnect" });
    EXPECT_EQ(disconnected.status, 0) << qPrintable(disconnected.err);
    EXPECT_EQ(disconnected.out, QStringLiteral("Отключено\n"));
    QDeadlineTimer lifted(10000);
    while (held() && !lifted.hasExpired())
        QThread::msleep(100);
    EXPECT_FALSE(held());
}
