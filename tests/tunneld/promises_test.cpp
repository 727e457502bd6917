// What the service keeps up on its own, with the real service and engine
// between two network namespaces: the kill switch, the tunnel brought back
// while on-demand is on, and the undo of what a killed service left.
#include "protocol/tunnel_protocol.h"
#include "support/amnezia_versions.h"
#include "support/netns_fixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <csignal>
#include <iostream>

namespace {

// A host outside the tunnel and outside the local networks, behind the veth.
const QString outsideHost = QStringLiteral("198.51.100.1");

} // namespace

class PromisesTest : public NetnsFixture {
protected:
    QString hostsFolder;

    void SetUp() override
    {
        NetnsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!have("nft")) GTEST_SKIP() << "nft is not installed";
        // The outside host answers on the peer's side of the veth; the service's
        // side reaches it through the main table (the tunnel's excluded network).
        const QString id = QString::number(getpid());
        ip({ "-n", serverNs, "address", "add", outsideHost + "/24", "dev", "pvs" + id });
        ip({ "-n", clientNs, "route", "add", "198.51.100.0/24", "dev", "pvc" + id });
        // Counts what reaches the outside host, so a leak shows.
        ASSERT_EQ(run("ip", { "netns", "exec", serverNs, "nft", "-f", "-" },
                      "table inet count {\ncounter dns {}\ncounter web {}\n"
                      "chain input { type filter hook input priority 0; policy accept;\n"
                      "ip daddr 198.51.100.1 udp dport 53 counter name dns\n"
                      "ip daddr 198.51.100.1 tcp dport 80 counter name web\n}\n}\n")
                      .exitCode,
            0);
        // A table and a rule of someone else's, which the service must leave alone.
        ASSERT_EQ(run("ip", { "netns", "exec", clientNs, "nft", "-f", "-" },
                      "table ip other {\nchain filter {\nip daddr 192.0.2.7 drop\n}\n}\n")
                      .exitCode,
            0);
        ip({ "-n", clientNs, "rule", "add", "to", "192.0.2.8", "table", "main", "priority", "100" });
    }

    QString saveWith(bool killSwitch, bool onDemand, const QString &identifier = {})
    {
        QJsonObject configuration {
            { "providerConfiguration", QJsonObject { { "profile", "local:1" }, { "lang", "en" } } },
            { "excludeLocalNetworks", true },
            { "includeAllNetworks", killSwitch },
            { "onDemandEnabled", onDemand },
            { "onDemandRules", QJsonArray { "alwaysConnect" } },
        };
        if (!identifier.isEmpty()) configuration.insert("identifier", identifier);
        return savedIdentifier(call("save", { { "configuration", configuration } }));
    }

    void TearDown() override
    {
        if (!hostsFolder.isEmpty()) QDir(hostsFolder).removeRecursively();
        NetnsFixture::TearDown();
    }

    // The namespace's own hosts file: ip netns exec puts it in place of
    // /etc/hosts for the service. Removed again in TearDown.
    void writeHosts(const QByteArray &names)
    {
        hostsFolder = "/etc/netns/" + clientNs;
        ASSERT_TRUE(QDir().mkpath(hostsFolder));
        QFile hosts(hostsFolder + "/hosts");
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write("127.0.0.1 localhost\n" + names);
    }

    std::map<QString, QByteArray> state()
    {
        auto all = snapshot();
        all["nft"] = inClient({ "nft", "list", "ruleset" }).output;
        return all;
    }

    bool killSwitchThere() { return inClient({ "nft", "list", "table", "inet", "pelno" }).exitCode == 0; }

    qint64 counter(const char *name)
    {
        const QByteArray listing
            = run("ip", { "netns", "exec", serverNs, "nft", "list", "counter", "inet", "count", name })
                  .output;
        const auto match = QRegularExpression("packets (\\d+)").match(QString::fromLatin1(listing));
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }

    // A DNS query's UDP packet and a TCP connection attempt to the outside host;
    // true when either got there.
    bool leaks()
    {
        const qint64 dns = counter("dns"), web = counter("web");
        inClient({ "bash", "-c", "echo query > /dev/udp/" + outsideHost + "/53" });
        inClient({ "timeout", "2", "bash", "-c", "echo > /dev/tcp/" + outsideHost + "/80" });
        return counter("dns") != dns || counter("web") != web;
    }

    // The pid of the engine serving the tunnel interface, or 0.
    qint64 enginePid()
    {
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + entry + "/cmdline");
            if (!cmdline.open(QIODevice::ReadOnly)) continue;
            const QList<QByteArray> words = cmdline.readAll().split('\0');
            if (words.size() >= 3 && words[0].endsWith("wireguard-go") && words[1] == "-f"
                && words[2] == clientIf.toLatin1())
                return entry.toLongLong();
        }
        return 0;
    }

    // Milliseconds until the status reads so, or -1.
    qint64 waitForStatus(const QString &status, int limit = 20000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < limit) {
            if (call("status").value("status").toString() == status) return elapsed.elapsed();
            QThread::msleep(20);
        }
        return -1;
    }

    // Milliseconds until the tunnel is connected again and carries a ping, or -1.
    qint64 backAfter(const QElapsedTimer &since)
    {
        if (waitForStatus("connected") < 0) return -1;
        for (int i = 0; i < 100; ++i) {
            if (inClient({ "ping", "-c", "1", "-W", "1", layout.tunnel + ".1" }).exitCode == 0)
                return since.elapsed();
        }
        return -1;
    }

    void killService()
    {
        client.reset();
        ASSERT_EQ(kill(pid_t(service->processId()), SIGKILL), 0);
        service->waitForFinished();
        service.reset();
    }

    QString journalPath() const { return QDir(dir.path()).filePath("state/journal"); }
};

TEST_F(PromisesTest, TheKillSwitchDropsTrafficOutsideTheTunnelUntilTheUsersStop)
{
    const auto before = state();
    ASSERT_TRUE(leaks()) << "the outside host must be reachable without the kill switch";
    const QString identifier = saveWith(true, false);
    // The peer outside the local networks too: only the engine's mark lets its packets pass.
    const QJsonObject reply = start(identifier, secret().replace("10.231.0.1:51820", outsideHost + ":51820"));
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    EXPECT_TRUE(pingThroughTunnel());
    EXPECT_TRUE(killSwitchThere());
    EXPECT_FALSE(leaks());

    // The engine dies: the tunnel is gone, the block is not.
    const qint64 engine = enginePid();
    ASSERT_GT(engine, 0);
    ASSERT_EQ(kill(pid_t(engine), SIGKILL), 0);
    ASSERT_GE(waitForStatus("disconnected"), 0);
    EXPECT_EQ(call("lastError").value("error").toObject().value("code").toInt(), 42);
    EXPECT_TRUE(killSwitchThere());
    EXPECT_FALSE(leaks());
    // The owner is told the switch holds, so its client offers the stop that lifts it.
    const QJsonObject held = call("status");
    EXPECT_EQ(held.value("killSwitch"), QJsonValue(true)) << QJsonDocument(held).toJson().constData();
    EXPECT_EQ(held.value("identifier").toString(), identifier);

    // A restart of the service keeps it too.
    ASSERT_NO_FATAL_FAILURE(startService({}));
    EXPECT_TRUE(killSwitchThere());
    EXPECT_FALSE(leaks());
    EXPECT_EQ(call("status").value("killSwitch"), QJsonValue(true));

    // The user's stop opens everything again and leaves other tables and rules as they were.
    EXPECT_TRUE(call("stop").value("ok").toBool());
    EXPECT_FALSE(killSwitchThere());
    EXPECT_TRUE(leaks());
    const QJsonObject lifted = call("status");
    EXPECT_FALSE(lifted.contains("killSwitch")) << QJsonDocument(lifted).toJson().constData();
    EXPECT_EQ(lifted.value("status").toString(), "disconnected");
    expectSameState(before, state());
}

TEST_F(PromisesTest, AKillSwitchWithoutNftRefusesToStartUnprotected)
{
    const auto before = state();
    ASSERT_NO_FATAL_FAILURE(startService({ "--nft", QDir(dir.path()).filePath("no-nft") }));
    const QJsonObject reply = start(saveWith(true, false), secret());
    EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), 45);
    EXPECT_TRUE(reply.value("error").toObject().value("description").toString().contains("nftables"));
    EXPECT_EQ(call("status").value("status").toString(), "disconnected");
    expectSameState(before, state());
}

TEST_F(PromisesTest, AutoConnectBringsTheTunnelBackUntilTheClientSwitchesItOffAndStops)
{
    const auto before = state();
    const QString identifier = saveWith(false, true);
    ASSERT_TRUE(start(identifier, secret()).value("ok").toBool());
    ASSERT_TRUE(pingThroughTunnel());

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(kill(pid_t(enginePid()), SIGKILL), 0);
    const qint64 afterEngine = backAfter(clock);
    EXPECT_GE(afterEngine, 0) << "after the engine died";

    clock.restart();
    const QString veth = "pvc" + QString::number(getpid());
    ip({ "-n", clientNs, "link", "set", veth, "down" });
    QThread::msleep(500);
    ip({ "-n", clientNs, "link", "set", veth, "up" });
    ip({ "-n", clientNs, "route", "replace", "198.51.100.0/24", "dev", veth }); // went with the link
    const qint64 afterLink = backAfter(clock);
    EXPECT_GE(afterLink, 0) << "after the link went down and up";

    clock.restart();
    ip({ "-n", clientNs, "link", "delete", clientIf });
    const qint64 afterInterface = backAfter(clock);
    EXPECT_GE(afterInterface, 0) << "after its interface was deleted";

    clock.restart();
    ASSERT_NO_FATAL_FAILURE(startService({}));
    const qint64 afterRestart = backAfter(clock);
    EXPECT_GE(afterRestart, 0) << "after the service restarted";

    clock.restart();
    ASSERT_NO_FATAL_FAILURE(killService());
    ASSERT_NO_FATAL_FAILURE(startService({}));
    const qint64 afterKill = backAfter(clock);
    EXPECT_GE(afterKill, 0) << "after the service was killed";
    std::cout << "back after (ms): engine death " << afterEngine << ", link down and up " << afterLink
              << ", interface deleted " << afterInterface << ", service restart " << afterRestart
              << ", service killed " << afterKill << std::endl;

    // As the app stops: on-demand off first, then the stop. It stays down.
    saveWith(false, false, identifier);
    EXPECT_TRUE(call("stop").value("ok").toBool());
    QThread::msleep(2500);
    EXPECT_EQ(call("status").value("status").toString(), "disconnected");
    EXPECT_EQ(enginePid(), 0);
    expectSameState(before, state());
}

TEST_F(PromisesTest, AServiceKilledWhileUpLeavesNothingARestartDoesNotRemove)
{
    struct Case {
        const char *name;
        bool killSwitch;
        bool resolverFile; // the managed resolver file exists before
        bool damageJournal;
    };
    const Case cases[] = {
        { "plain", false, true, false },
        { "no resolver file before", false, false, false },
        { "damaged journal", false, true, true },
        { "kill switch", true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.resolverFile) QFile::remove(QDir(dir.path()).filePath("resolv.conf"));
        const auto before = state();
        const QString identifier = saveWith(c.killSwitch, false);
        ASSERT_TRUE(start(identifier, secret()).value("ok").toBool());
        ASSERT_TRUE(pingThroughTunnel());
        ASSERT_NO_FATAL_FAILURE(killService());
        EXPECT_GT(enginePid(), 0) << "the engine outlives a killed service";
        if (c.damageJournal) {
            QFile journal(journalPath());
            ASSERT_TRUE(journal.open(QIODevice::Append));
            journal.write("{\"undo\":\"command\",\"program\":\n");
        }

        ASSERT_NO_FATAL_FAILURE(startService({}));
        EXPECT_EQ(call("status").value("status").toString(), "disconnected");
        EXPECT_EQ(enginePid(), 0);
        if (c.damageJournal) {
            const QByteArray log = QCoro::waitFor(client->message(TunnelProtocol::logMessage)).value_or("");
            EXPECT_TRUE(log.contains("cannot be read")) << log.constData();
        }
        if (c.killSwitch) {
            EXPECT_TRUE(killSwitchThere()) << "the kill switch holds until the user's stop";
            EXPECT_FALSE(leaks());
            EXPECT_TRUE(call("stop").value("ok").toBool());
        }
        expectSameState(before, state());
        // And the next connect works as if nothing had happened.
        ASSERT_TRUE(start(identifier, secret()).value("ok").toBool());
        EXPECT_TRUE(pingThroughTunnel());
        EXPECT_TRUE(call("stop").value("ok").toBool());
        expectSameState(before, state());
        writeResolvConf("nameserver 10.231.0.1\n");
    }
}

TEST_F(PromisesTest, AServiceKilledInTheMiddleOfABringUpLeavesNothingARestartDoesNotRemove)
{
    const auto before = state();
    // An ip that lingers on one step, so the service can be caught there.
    const QString slowIp = QDir(dir.path()).filePath("slow-ip");
    QFile script(slowIp);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    const QString lingering = QDir(dir.path()).filePath("lingering.pid");
    script.write("#!/bin/sh\ncase \"$*\" in *\"rule add table main\"*) echo $$ > " + lingering.toUtf8()
        + "; exec sleep 30 ;; esac\nexec ip \"$@\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    ASSERT_NO_FATAL_FAILURE(startService({ "--ip", slowIp }));
    const QString identifier = saveWith(false, false);
    auto pendingStart = client->call("start",
        { { "identifier", identifier }, { "options", QJsonObject { { "secret", secret() } } } },
        std::chrono::seconds(60));
    QDeadlineTimer deadline(10000);
    while (!snapshot().at("-4 rule show").contains("fwmark 0xca6c") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(deadline.hasExpired()) << "the bring-up did not reach its rules";
    ASSERT_EQ(kill(pid_t(service->processId()), SIGKILL), 0);
    service->waitForFinished();
    EXPECT_FALSE(QCoro::waitFor(pendingStart).has_value()) << "the start has no reply from a killed service";
    client.reset();
    service.reset();
    QFile lingeringPid(lingering);
    if (lingeringPid.open(QIODevice::ReadOnly))
        kill(pid_t(lingeringPid.readAll().trimmed().toLongLong()), SIGKILL);

    ASSERT_NO_FATAL_FAILURE(startService({}));
    EXPECT_EQ(call("status").value("status").toString(), "disconnected");
    EXPECT_EQ(enginePid(), 0);
    expectSameState(before, state());
}

TEST_F(PromisesTest, ABringUpReplacesARuleAndAnInterfaceOfItsOwnLeftFromBefore)
{
    const auto before = state();
    // What a service that died without its journal left: its rules and its interface with its engine.
    ip({ "-n", clientNs, "-4", "rule", "add", "not", "fwmark", "51820", "table", "51820", "priority",
        "32762" });
    ip({ "-n", clientNs, "-4", "rule", "add", "table", "main", "suppress_prefixlength", "0", "priority",
        "32761" });
    QProcess stale;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD", "1");
    stale.setProcessEnvironment(environment);
    stale.start("ip", { "netns", "exec", clientNs, "wireguard-go", "-f", clientIf });
    ASSERT_TRUE(stale.waitForStarted());
    for (int i = 0; i < 250 && inClient({ "ip", "link", "show", clientIf }).exitCode != 0; ++i)
        QThread::msleep(20);

    const QJsonObject reply = start(saveWith(false, false), secret());
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    EXPECT_TRUE(pingThroughTunnel());
    EXPECT_TRUE(call("stop").value("ok").toBool());
    expectSameState(before, state());
    EXPECT_TRUE(stale.state() == QProcess::NotRunning || stale.waitForFinished(5000))
        << "the stale engine went with its interface";
}

TEST_F(PromisesTest, AnEndpointNameWithOnlyIPv6AddressesResolves)
{
    const QString id = QString::number(getpid());
    ip({ "-n", serverNs, "address", "add", "fd77::1/64", "dev", "pvs" + id, "nodad" });
    ip({ "-n", clientNs, "address", "add", "fd77::2/64", "dev", "pvc" + id, "nodad" });
    ASSERT_NO_FATAL_FAILURE(writeHosts("fd77::1 peer6.pelno.test\n"));
    ASSERT_NO_FATAL_FAILURE(startService({}));

    const QString config = secret().replace("10.231.0.1:51820", "peer6.pelno.test:51820");
    const QJsonObject reply = start(saveWith(false, false), config);
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    EXPECT_TRUE(pingThroughTunnel());
    const QByteArray log = QCoro::waitFor(client->message(TunnelProtocol::logMessage)).value_or("");
    EXPECT_TRUE(log.contains("peer endpoint [fd77::1]:51820")) << log.constData();
    EXPECT_TRUE(call("stop").value("ok").toBool());
}

TEST_F(PromisesTest, NewAddressesOfFollowedDomainsJoinTheRunningTunnelInPlace)
{
    const auto before = state();
    const QString identifier = saveWith(false, false);
    // Chosen networks only: the tunnel's own /24 and the first address of a domain.
    QString split = secret().replace("AllowedIPs = 0.0.0.0/0", "AllowedIPs = 10.232.0.0/24, 203.0.113.8/32");
    ASSERT_TRUE(start(identifier, split).value("ok").toBool());
    const QString since = call("status").value("connectedDate").toString();
    ASSERT_FALSE(since.isEmpty());

    const auto answer = QCoro::waitFor(client->message(TunnelProtocol::routesMessage + "203.0.113.9/32\n"));
    EXPECT_EQ(answer.value_or("(none)"), "ok\n");
    const QByteArray routes = inClient({ "ip", "-4", "route", "show", "dev", clientIf }).output;
    EXPECT_TRUE(routes.contains("203.0.113.9 ")) << routes.constData();
    EXPECT_TRUE(routes.contains("203.0.113.8 ")) << "the first address stays routed: " << routes.constData();
    const QByteArray allowed = inClient({ "wg", "show", clientIf, "allowed-ips" }).output;
    EXPECT_TRUE(allowed.contains("203.0.113.9/32")) << allowed.constData();
    EXPECT_TRUE(allowed.contains("203.0.113.8/32")) << allowed.constData();
    // Not dropped meanwhile.
    EXPECT_EQ(call("status").value("connectedDate").toString(), since);
    EXPECT_TRUE(pingThroughTunnel());
    // A line that is no network is refused whole.
    EXPECT_EQ(
        QCoro::waitFor(client->message(TunnelProtocol::routesMessage + "not a network\n")).value_or("(none)"),
        "");
    EXPECT_TRUE(call("stop").value("ok").toBool());
    expectSameState(before, state());

    // A full tunnel keeps a followed domain's new address out, as it does its first.
    ASSERT_TRUE(start(identifier, secret()).value("ok").toBool());
    EXPECT_EQ(QCoro::waitFor(client->message(TunnelProtocol::routesMessage + "203.0.113.9/32\n"))
                  .value_or("(none)"),
        "ok\n");
    EXPECT_TRUE(snapshot().at("-4 rule show").contains("from all to 203.0.113.9 lookup main"));
    EXPECT_EQ(call("status").value("status").toString(), "connected");
    EXPECT_TRUE(call("stop").value("ok").toBool());
    expectSameState(before, state());
}

TEST_F(PromisesTest, AHeldKillSwitchBringsTheTunnelBackToTheEndpointsLastAddress)
{
    ASSERT_NO_FATAL_FAILURE(writeHosts(outsideHost.toLatin1() + " peer.pelno.test\n"));
    ASSERT_NO_FATAL_FAILURE(startService({}));
    const QString config = secret().replace("10.231.0.1:51820", "peer.pelno.test:51820");
    ASSERT_TRUE(start(saveWith(true, true), config).value("ok").toBool());
    ASSERT_TRUE(pingThroughTunnel());

    // The name no longer resolves (the kill switch would block the asking anyway).
    // Rewritten in place (QFile truncates, it does not replace): the bind mount keeps the file.
    ASSERT_NO_FATAL_FAILURE(writeHosts({}));
    ASSERT_NO_FATAL_FAILURE(killService());
    ASSERT_NO_FATAL_FAILURE(startService({}));
    EXPECT_GE(waitForStatus("connected"), 0);
    EXPECT_TRUE(pingThroughTunnel());
    EXPECT_FALSE(leaks());
    const QByteArray log = QCoro::waitFor(client->message(TunnelProtocol::logMessage)).value_or("");
    EXPECT_TRUE(log.contains("peer.pelno.test does not resolve now; using its last address"))
        << log.constData();
    saveWith(true, false, call("status").value("identifier").toString());
    EXPECT_TRUE(call("stop").value("ok").toBool());
}

// Our AmneziaWG layer ends like an engine does: the tunnel goes down with the
// engine's error and the kill switch holds, or with on-demand it comes back;
// a killed service takes its layer along, and a restart leaves none behind.
TEST_F(PromisesTest, TheAmneziaLayersDeathIsTheEnginesAndNoLayerOutlivesItsService)
{
    if (!haveLayer()) GTEST_SKIP() << "pelno-awg is not built";
    ASSERT_NO_FATAL_FAILURE(startPeerLayer(amnezia20, outsideHost));
    const auto before = state();
    // Outside the local networks: only the layer's mark gets its packets past the kill switch.
    const QString config = secret(amnezia20).replace("10.231.0.1:51820", outsideHost + ":51820");
    const QString identifier = saveWith(true, false);
    ASSERT_TRUE(start(identifier, config).value("ok").toBool());
    ASSERT_TRUE(pingThroughTunnel());
    EXPECT_FALSE(leaks());
    ASSERT_EQ(layersIn(clientNs).size(), 1);

    ASSERT_EQ(kill(pid_t(layersIn(clientNs).first()), SIGKILL), 0);
    ASSERT_GE(waitForStatus("disconnected"), 0);
    EXPECT_EQ(call("lastError").value("error").toObject().value("code").toInt(), 42);
    EXPECT_TRUE(killSwitchThere());
    EXPECT_FALSE(leaks());
    EXPECT_EQ(enginePid(), 0) << "the engine went with its layer";
    const QByteArray log = QCoro::waitFor(client->message(TunnelProtocol::logMessage)).value_or("");
    EXPECT_TRUE(log.contains("[!] pelno-awg was killed")) << log.constData();

    saveWith(true, true, identifier);
    ASSERT_TRUE(start(identifier, config).value("ok").toBool());
    ASSERT_TRUE(pingThroughTunnel());
    const qint64 first = layersIn(clientNs).value(0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(kill(pid_t(first), SIGKILL), 0);
    const qint64 back = backAfter(clock);
    EXPECT_GE(back, 0) << "auto-connect after the layer died";
    EXPECT_EQ(layersIn(clientNs).size(), 1);
    EXPECT_NE(layersIn(clientNs).value(0), first);
    EXPECT_FALSE(leaks());

    // Its standard input closed, the layer ends with the service.
    ASSERT_NO_FATAL_FAILURE(killService());
    QDeadlineTimer deadline(5000);
    while (!layersIn(clientNs).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(layersIn(clientNs).isEmpty()) << "a layer outlived its service";
    EXPECT_TRUE(killSwitchThere());
    EXPECT_FALSE(leaks());

    ASSERT_NO_FATAL_FAILURE(startService({}));
    clock.restart();
    EXPECT_GE(backAfter(clock), 0) << "after the service was killed";
    EXPECT_EQ(layersIn(clientNs).size(), 1);
    saveWith(true, false, identifier);
    EXPECT_TRUE(call("stop").value("ok").toBool());
    EXPECT_TRUE(layersIn(clientNs).isEmpty());
    EXPECT_EQ(enginePid(), 0);
    expectSameState(before, state());
}
