// The real service and a real WireGuard engine between two network namespaces
// that the tests create and remove; nothing outside them is touched.
#include "platform/linux/tunnel_client.h"
#include "protocol/tunnel_protocol.h"
#include "support/netns_fixture.h"
#include "support/unix_address.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a tunnel service through its client and checks what it does to routes, rules, DNS and the
// engine's control socket. A test saves a configuration, starts it by the identifier that save
// returns together with a secret JSON profile, and then reads the result through status, message
// calls and ip commands in the client namespace. Where cleanup matters, a snapshot taken before
// the start is compared with one taken after the stop, the failed start or the service's exit.
// That snapshot must come after the test's own route changes, or these would count as leftovers.
TEST_F(NetnsFixture, TrafficPassesAndStoppingRemovesEveryChange)
{
    const auto before = snapshot();
    const QString identifier = save();
    const QJsonObject reply = start(identifier, secret());
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    EXPECT_EQ(call("status").value("status").toString(), "connected");

    EXPECT_TRUE(pingThroughTunnel());
    const auto during = snapshot();
    // 0xca6c is 51820 in hex, so the mark and the table share one number. Packets without the mark
    // go to the table whose default route is the tunnel. Packets carrying it skip this rule; if
    // the engine's own encrypted packets matched, they would be routed back into the tunnel.
    EXPECT_TRUE(during.at("-4 rule show").contains("not from all fwmark 0xca6c lookup 51820"));
    EXPECT_TRUE(during.at("-4 rule show").contains("from all to 198.51.100.0/24 lookup main"));
    EXPECT_TRUE(
        during.at("-4 route show table all").contains("default dev " + clientIf.toLatin1() + " table 51820"));
    EXPECT_EQ(during.at("resolv.conf"),
        "# written by pelno-tunneld while its tunnel is up\nnameserver 10.232.0.1\n");

    // A missing reply becomes an empty array, which still splits into one empty line, so it shows
    // up as a mismatch on the first line rather than as an empty list.
    const QByteArray status = QCoro::waitFor(client->message(TunnelProtocol::statusMessage)).value_or("");
    const QList<QByteArray> lines = status.split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "engine=up") << status.constData();
    EXPECT_TRUE(lines.contains("persistent_keepalive_interval=25")) << status.constData();
    EXPECT_TRUE(lines.contains("answered=1")) << status.constData();
    const auto handshake = std::find_if(lines.begin(), lines.end(),
        [](const QByteArray &line) { return line.startsWith("last_handshake_time_sec="); });
    ASSERT_NE(handshake, lines.end());
    // The prefix "last_handshake_time_sec=" is 24 characters long, so mid(24) is the number alone.
    // toLongLong gives 0 for text it cannot parse, so an unreadable value fails here just like a
    // handshake time of zero.
    EXPECT_GT(handshake->mid(24).toLongLong(), 0);

    EXPECT_TRUE(call("stop").value("ok").toBool());
    expectSameState(before, snapshot());
    EXPECT_FALSE(QFileInfo::exists("/var/run/wireguard/" + clientIf + ".sock"));
    EXPECT_EQ(call("status").value("status").toString(), "disconnected");

    // Read after the stop, so the log has to outlive the tunnel and covers both bring-up and
    // teardown.
    const QByteArray log = QCoro::waitFor(client->message(TunnelProtocol::logMessage)).value_or("");
    EXPECT_TRUE(log.contains("[#] ip -4 rule add not fwmark 51820 table 51820")) << log.constData();
    for (const QByteArray &key : { clientKey, psk }) {
        EXPECT_FALSE(log.contains(key));
        // The engine's control protocol carries keys in hex while the profile has them in base64,
        // so a leak could take either form.
        EXPECT_FALSE(log.contains(keyFromBase64(key).toHex()));
    }
}

TEST_F(NetnsFixture, AnotherUserCannotSeeStopOrMessageTheTunnel)
{
    const auto before = snapshot();
    const QString identifier = save();
    ASSERT_TRUE(start(identifier, secret()).value("ok").toBool());

    // Everything is built before the fork, which leaves the child little more than socket calls.
    // The ids match replies to requests further down. Request 6 saves "other-1" for the second
    // user so that request 7 has a configuration to start, and its refusal can be put down to the
    // running tunnel. Request 8 names the first user's configuration.
    const QList<QByteArray> requests {
        R"({"id":1,"op":"list"})",
        R"({"id":2,"op":"status"})",
        R"({"id":3,"op":"stop"})",
        R"({"id":4,"op":"message","data":"Ag=="})",
        R"({"id":5,"op":"message","data":"AQ=="})",
        R"({"id":6,"op":"save","configuration":{"identifier":"other-1","providerConfiguration":{"lang":"en"}}})",
        QJsonDocument(QJsonObject { { "id", 7 }, { "op", "start" }, { "identifier", "other-1" },
                          { "options", QJsonObject { { "secret", secret() } } } })
            .toJson(QJsonDocument::Compact),
        QJsonDocument(QJsonObject { { "id", 8 }, { "op", "remove" }, { "identifier", identifier } })
            .toJson(QJsonDocument::Compact),
    };
    QByteArray wire;
    for (const QByteArray &request : requests)
        wire += request + '\n';
    const sockaddr_un address = unixAddress(socketPath);
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: plain system calls only, then leave without running any cleanup.
        close(results[0]);
        // The group goes first: once the user is no longer root, setgid would be refused. Each
        // failing step has its own exit code, and the parent prints the raw wait status, where
        // exit code 3 reads as 768 (3 * 256).
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) _exit(4);
        QByteArray replies = readLine(fd) + '\n'; // the greeting
        // One reply line is read before the next request is written, so the requests are handled
        // strictly in order and the save is finished before the start that depends on it.
        for (const QByteArray &request : requests) {
            if (write(fd, request.constData(), request.size()) < 0 || write(fd, "\n", 1) < 0) _exit(5);
            replies += readLine(fd) + '\n';
        }
        if (write(results[1], replies.constData(), replies.size()) < 0) _exit(6);
        _exit(0);
    }
    // The parent's copy of the write end has to go, or the read loop below would never see end of
    // file. Reading to the end before waitpid also keeps a child with more output than the pipe
    // holds from blocking for good.
    close(results[1]);
    QByteArray output;
    char buffer[4096];
    for (ssize_t n; (n = read(results[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(results[0]);
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    ASSERT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << childStatus;

    std::map<int, QJsonObject> replies;
    // Text that is not JSON parses to an empty object, so the blank pieces around the last newline
    // drop out here along with any line that has no id.
    for (const QByteArray &line : output.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains("id")) replies[object.value("id").toInt()] = object;
    }
    EXPECT_TRUE(replies[1].value("configurations").toArray().isEmpty());
    EXPECT_EQ(replies[2].value("status").toString(), "disconnected");
    EXPECT_FALSE(replies[2].contains("identifier"));
    // Stop succeeds even though this user has no tunnel; that it did not reach the first user's is
    // checked below.
    EXPECT_TRUE(replies[3].value("ok").toBool());
    EXPECT_EQ(QByteArray::fromBase64(replies[4].value("data").toString().toLatin1()), "engine=down\n");
    EXPECT_FALSE(
        QByteArray::fromBase64(replies[5].value("data").toString().toLatin1()).contains("10.232.0.2"));
    EXPECT_TRUE(replies[6].value("ok").toBool());
    EXPECT_EQ(replies[7].value("error").toObject().value("code").toInt(), 21);
    EXPECT_EQ(replies[7].value("error").toObject().value("description").toString(),
        "Another user of this computer already has a tunnel running.");
    EXPECT_EQ(replies[8].value("error").toObject().value("code").toInt(), 20);

    // The first user's tunnel is untouched.
    EXPECT_EQ(call("status").value("status").toString(), "connected");
    // One entry shows two things: the other user's remove took nothing away, and their "other-1"
    // does not appear in this list.
    EXPECT_EQ(call("list").value("configurations").toArray().size(), 1);
    EXPECT_TRUE(pingThroughTunnel());

    // A service told to quit takes its tunnel down first.
    client.reset();
    // No stop was requested in this test, so a clean state afterwards can only come from the
    // service's own shutdown.
    stopProcess(service);
    expectSameState(before, snapshot());
}

TEST_F(NetnsFixture, RefusedOrFailedStartsLeaveNothingBehind)
{
    const auto before = snapshot();
    const QString identifier = save();
    // A hook line in the profile has to fail the whole start with code 31, not be skipped while
    // the rest comes up.
    const QJsonObject hooks = start(identifier, secret("PostUp = ip link add evil type dummy"));
    EXPECT_EQ(hooks.value("error").toObject().value("code").toInt(), 31);
    expectSameState(before, snapshot());

    // A resolvectl that fails makes the last step, DNS, fail after routes and rules are in place.
    startService({ "--resolvectl", "/bin/false" });
    const QJsonObject failed = start(save(), secret());
    EXPECT_FALSE(failed.value("ok").toBool());
    EXPECT_EQ(failed.value("error").toObject().value("code").toInt(), 40);
    // The stored error equals the one in the start's reply, so a client can still ask for the
    // reason later.
    EXPECT_EQ(call("lastError").value("error").toObject(), failed.value("error").toObject());
    // Compared with the snapshot from before the first service, so the restart in between must not
    // leave a trace either.
    expectSameState(before, snapshot());
    EXPECT_FALSE(QFileInfo::exists("/var/run/wireguard/" + clientIf + ".sock"));
}

// wireguard-go makes its control socket in a folder built into it (/var/run/wireguard, where
// wg(8) looks too). A service told of another folder waited there in vain and failed every
// start with code 43; it now refuses the option and leaves at once.
TEST_F(NetnsFixture, TheServiceTakesNoOtherFolderForTheEnginesSocket)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    client.reset();
    // The qualified name picks the base class's version instead of the fixture's own, because this
    // service is expected to exit and not to serve a client.
    ASSERT_NO_FATAL_FAILURE(NetnsPair::startService({ "--uapi-dir", elsewhere.path() }));
    ASSERT_TRUE(service->waitForFinished(10000)) << "the service ran with a folder its engine never uses";
    // An exit code means something only after a normal exit, so a crash is ruled out before the
    // code is checked.
    EXPECT_EQ(service->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(service->exitCode(), 0);

    // The same service without it finds the engine's socket where the engine made it.
    ASSERT_NO_FATAL_FAILURE(startService({}));
    const QJsonObject reply = start(save(), secret());
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    EXPECT_TRUE(QFileInfo::exists("/var/run/wireguard/" + clientIf + ".sock"));
    EXPECT_TRUE(pingThroughTunnel());
    EXPECT_TRUE(call("stop").value("ok").toBool());
}

// A full tunnel with the bound's worth of networks kept out of it, one rule
// each: its stop undoes them all, and the next start finds none left over.
TEST_F(NetnsFixture, AStopWithTheBoundsWorthOfNetworksEndsSoonAndLeavesNothing)
{
    const auto before = snapshot();
    QJsonObject object = QJsonDocument::fromJson(secret().toUtf8()).object();
    QJsonArray exclude;
    for (int i = 0; i < TunnelProtocol::maxNetworks - 1; ++i)
        exclude.append(QStringLiteral("198.%1.%2.0/24").arg(18 + i / 256).arg(i % 256));
    // Insert replaces an exclude list already in the profile, so the number of networks is exactly
    // the size of this array.
    object.insert("exclude", exclude);
    const QJsonObject reply = start(save(), QString::fromUtf8(QJsonDocument(object).toJson()));
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(call("stop").value("ok").toBool());
    // Taken before the printing and the state comparison, so only the stop and its round trip are
    // measured.
    const qint64 took = clock.elapsed();
    std::printf("stop with %lld excluded networks: %lld ms\n", static_cast<long long>(exclude.size()),
        static_cast<long long>(took));
    EXPECT_LT(took, 10000) << "a generous bound; it took minutes before";
    expectSameState(before, snapshot());
}

namespace {

// The fixture's profile with other allowed IPs and excluded networks.
QString reshaped(const QString &secretText, const QString &allowed, const QStringList &exclude)
{
    QJsonObject object = QJsonDocument::fromJson(secretText.toUtf8()).object();
    // Works on the exact text of the fixture's AllowedIPs line. If that text changed, replace
    // would find nothing and the profile would silently keep its full tunnel.
    object["config"]
        = object["config"].toString().replace("AllowedIPs = 0.0.0.0/0", "AllowedIPs = " + allowed);
    object["exclude"] = QJsonArray::fromStringList(exclude);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// An excluded address leaves beside the tunnel whatever the tunnel's networks,
// those given at the start and those a followed domain adds while it runs.
TEST_F(NetnsFixture, ExcludedNetworksStayOutOfTheTunnelWhateverItsNetworks)
{
    const QString veth = "pvc" + QString::number(getpid());
    // Gives excluded addresses a way out beside the tunnel; without a default route the lookups
    // below would have no outside gateway to show. Added before the snapshot so that it belongs to
    // the expected state.
    ip({ "-n", clientNs, "route", "add", "default", "via", layout.underlay + ".1", "dev", veth });
    const auto before = snapshot();
    // Asks the kernel which route it would choose without sending a packet, so the addresses need
    // no host behind them.
    const auto routeOf = [&](const QString &address) {
        return inClient({ "ip", "-4", "route", "get", address }).output;
    };
    struct Case {
        const char *name;
        QString allowed;
    };
    // In the second case the tunnel's /24 is more specific than the default route and contains the
    // excluded address, so an exclusion that only beat the default route would not be enough.
    const Case cases[] = {
        { "chosen networks", "10.232.0.0/24" },
        { "a default route and a network of its own", "0.0.0.0/0, 10.232.0.0/24" },
    };
    const QString identifier = save();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = start(identifier, reshaped(secret(), c.allowed, { "10.232.0.7/32" }));
        ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
        EXPECT_TRUE(pingThroughTunnel());
        // The trailing space ends the interface name, so that "dev pvc12 " cannot match a device
        // called pvc123.
        const QByteArray outside = "via " + layout.underlay.toLatin1() + ".1 dev " + veth.toLatin1() + ' ';
        const QByteArray inside = "dev " + clientIf.toLatin1() + ' ';
        EXPECT_TRUE(routeOf("10.232.0.7").contains(outside)) << routeOf("10.232.0.7").constData();
        EXPECT_TRUE(routeOf("10.232.0.6").contains(inside)) << routeOf("10.232.0.6").constData();

        // More while it runs: cut out in place, the rest of the network stays in the tunnel.
        const auto answer = QCoro::waitFor(
            client->message(TunnelProtocol::excludeMessage + "10.232.0.9/32\n10.232.0.64/26\n"));
        // The fallback "(none)" keeps a missing reply apart from an empty one in the failure
        // message.
        EXPECT_EQ(answer.value_or("(none)"), "ok\n");
        for (const char *address : { "10.232.0.7", "10.232.0.9", "10.232.0.100" })
            EXPECT_TRUE(routeOf(address).contains(outside))
                << address << ": " << routeOf(address).constData();
        // .8 and .10 are direct neighbours of the single excluded addresses and .200 lies above
        // the /26, so a cut that is too wide shows here.
        for (const char *address : { "10.232.0.8", "10.232.0.10", "10.232.0.200" })
            EXPECT_TRUE(routeOf(address).contains(inside)) << address << ": " << routeOf(address).constData();
        EXPECT_TRUE(pingThroughTunnel());
        EXPECT_EQ(call("status").value("status").toString(), "connected");

        EXPECT_TRUE(call("stop").value("ok").toBool());
        // Checked in each round, so the second case also starts from the original state.
        expectSameState(before, snapshot());
    }
}

// The service tells the tunnel's owner when the machine's networks change
// under it: a link down and up, a default route that comes or goes.
TEST_F(NetnsFixture, TheTunnelsOwnerHearsOfNetworkChanges)
{
    int heard = 0;
    QObject::connect(client.get(), &TunnelClient::networkEvent, [&] { ++heard; });
    QList<QJsonObject> statuses;
    QObject::connect(
        client.get(), &TunnelClient::statusEvent, [&](const QJsonObject &event) { statuses << event; });
    // Pumps the event loop until a signal arrives or the limit passes; a plain sleep would leave
    // the client's signals undelivered. The count is cleared on the way out, so each call answers
    // only for changes since the previous one.
    const auto heardOne = [&](int limit = 10000) {
        QDeadlineTimer deadline(limit);
        while (heard == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const bool any = heard > 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 500); // the rest of a burst
        heard = 0;
        return any;
    };
    const QString veth = "pvc" + QString::number(getpid());

    // Nobody's tunnel runs: nobody to tell.
    ip({ "-n", clientNs, "route", "add", "default", "via", layout.underlay + ".1", "dev", veth });
    // Expecting silence costs the full wait, hence a limit shorter than the default ten seconds.
    EXPECT_FALSE(heardOne(2000));

    ASSERT_TRUE(start(save(), secret()).value("ok").toBool());
    // The bring-up changes links and routes itself. Its events and the statuses from connecting
    // are dropped here, or the first check below could pass without the link going down.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    heard = 0;
    statuses.clear();
    ip({ "-n", clientNs, "link", "set", veth, "down" });
    EXPECT_TRUE(heardOne()) << "a link went down";
    ip({ "-n", clientNs, "link", "set", veth, "up" });
    EXPECT_TRUE(heardOne()) << "a link came up";
    // The kernel removed the default route when the link went down, and bringing the link up does
    // not restore it. Replace adds the route if it is absent, so this counts as a route that
    // comes.
    ip({ "-n", clientNs, "route", "replace", "default", "via", layout.underlay + ".1", "dev", veth });
    EXPECT_TRUE(heardOne()) << "a default route came";
    ip({ "-n", clientNs, "route", "delete", "default" });
    EXPECT_TRUE(heardOne()) << "a default route went";
    // None of it is a status change, nor taken for one.
    for (const QJsonObject &event : statuses)
        EXPECT_EQ(event.value("status").toString(), "connected") << QJsonDocument(event).toJson().constData();
    EXPECT_EQ(call("status").value("status").toString(), "connected");
    // The default route is gone by now, but the peer is on the veth's own network, so the tunnel
    // still carries traffic.
    EXPECT_TRUE(pingThroughTunnel());
    EXPECT_TRUE(call("stop").value("ok").toBool());
}
