// The real service and a real WireGuard engine between two network namespaces
// that the tests create and remove; nothing outside them is touched.
#include "tunneld/protocol.h"
#include "tunneld/tunnel_client.h"

#include <QDir>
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

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray output;
};

Outcome run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput() };
}

bool have(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty()
        || !QStandardPaths::findExecutable(program, { "/usr/sbin", "/sbin" }).isEmpty();
}

QByteArray keyFromBase64(const QByteArray &base64)
{
    return QByteArray::fromBase64(base64.trimmed());
}

// One line after the other from a blocking socket, for a child process that
// cannot use the event loop.
QByteArray readLine(int fd)
{
    QByteArray line;
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

class NetnsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
        for (const char *tool : { "ip", "wg", "wireguard-go", "ping" })
            if (!have(QString::fromLatin1(tool))) GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(dir.isValid());
        // The second user of the isolation test must reach the socket inside.
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString id = QString::number(getpid());
        serverNs = "pelno-s" + id;
        clientNs = "pelno-c" + id;
        serverIf = "pws" + id;
        clientIf = "pwc" + id;
        created = true;
        ip({ "netns", "add", serverNs });
        ip({ "netns", "add", clientNs });
        ip({ "-n", serverNs, "link", "add", "pvs" + id, "type", "veth", "peer", "name", "pvc" + id, "netns",
            clientNs });
        ip({ "-n", serverNs, "address", "add", "10.231.0.1/24", "dev", "pvs" + id });
        ip({ "-n", clientNs, "address", "add", "10.231.0.2/24", "dev", "pvc" + id });
        for (const QString &ns : { serverNs, clientNs }) {
            ip({ "-n", ns, "link", "set", "lo", "up" });
            ip({ "-n", ns, "link", "set", ns == serverNs ? "pvs" + id : "pvc" + id, "up" });
        }
        startPeer();
        writeResolvConf("nameserver 10.231.0.1\n");
        startService({});
    }

    void TearDown() override
    {
        client.reset();
        stopProcess(service);
        stopProcess(peer);
        if (!created) return;
        ip({ "netns", "delete", clientNs }, false);
        ip({ "netns", "delete", serverNs }, false);
        QFile::remove("/var/run/wireguard/" + serverIf + ".sock");
        QFile::remove("/var/run/wireguard/" + clientIf + ".sock");
    }

    void ip(const QStringList &arguments, bool mustWork = true)
    {
        const Outcome result = run("ip", arguments);
        if (mustWork) {
            ASSERT_EQ(result.exitCode, 0) << qPrintable(arguments.join(u' '));
        }
    }

    Outcome inClient(const QStringList &command)
    {
        return run("ip", QStringList { "netns", "exec", clientNs } + command);
    }

    static void stopProcess(std::unique_ptr<QProcess> &process)
    {
        if (!process) return;
        process->terminate();
        if (!process->waitForFinished(10000)) process->kill();
        process->waitForFinished();
        process.reset();
    }

    void startPeer()
    {
        serverKey = run("wg", { "genkey" }).output.trimmed();
        clientKey = run("wg", { "genkey" }).output.trimmed();
        psk = run("wg", { "genpsk" }).output.trimmed();
        serverPublic = run("wg", { "pubkey" }, serverKey + '\n').output.trimmed();
        clientPublic = run("wg", { "pubkey" }, clientKey + '\n').output.trimmed();
        ASSERT_EQ(keyFromBase64(serverPublic).size(), 32);
        QFile::remove("/var/run/wireguard/" + serverIf + ".sock");
        peer = std::make_unique<QProcess>();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD", "1");
        peer->setProcessEnvironment(environment);
        peer->start("ip", { "netns", "exec", serverNs, "wireguard-go", "-f", serverIf });
        ASSERT_TRUE(peer->waitForStarted());
        for (int i = 0; i < 250 && !QFileInfo::exists("/var/run/wireguard/" + serverIf + ".sock"); ++i)
            QThread::msleep(20);
        const QStringList wg { "netns", "exec", serverNs, "wg", "set", serverIf };
        // Keys go through standard input, as the service does it.
        ASSERT_EQ(
            run("ip", wg + QStringList { "listen-port", "51820", "private-key", "/dev/stdin" }, serverKey)
                .exitCode,
            0);
        ASSERT_EQ(run("ip",
                      wg
                          + QStringList { "peer", QString::fromLatin1(clientPublic), "preshared-key",
                              "/dev/stdin", "allowed-ips", "10.232.0.2/32" },
                      psk)
                      .exitCode,
            0);
        ip({ "-n", serverNs, "address", "add", "10.232.0.1/24", "dev", serverIf });
        ip({ "-n", serverNs, "link", "set", serverIf, "up" });
    }

    void startService(const QStringList &extra)
    {
        client.reset();
        stopProcess(service);
        socketPath = dir.filePath("run/tunneld.sock");
        service = std::make_unique<QProcess>();
        service->setProcessChannelMode(QProcess::ForwardedChannels);
        service->start("ip",
            QStringList { "netns", "exec", clientNs, TUNNELD_PATH, "--socket", socketPath, "--state",
                dir.filePath("state"), "--resolv-conf", dir.filePath("resolv.conf"), "--resolvectl",
                dir.filePath("no-resolvectl"), "--interface", clientIf }
                + extra);
        ASSERT_TRUE(service->waitForStarted());
        client = std::make_unique<TunnelClient>();
        for (int i = 0; i < 100 && !QCoro::waitFor(client->open(socketPath)); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(client->isOpen());
    }

    void writeResolvConf(const QByteArray &content)
    {
        QFile file(dir.filePath("resolv.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QJsonObject call(const QString &op, const QJsonObject &arguments = {})
    {
        return QCoro::waitFor(client->call(op, arguments)).value_or(QJsonObject {});
    }

    QString save()
    {
        const QJsonObject configuration {
            { "providerConfiguration", QJsonObject { { "profile", "local:1" }, { "lang", "en" } } },
            { "excludeLocalNetworks", true },
        };
        return call("save", { { "configuration", configuration } })
            .value("configuration")
            .toObject()
            .value("identifier")
            .toString();
    }

    QString secret(const QString &extraInterfaceLines = {}) const
    {
        const QString config
            = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.232.0.2/32\nDNS = 10.232.0.1\n%2\n"
                             "[Peer]\nPublicKey = %3\nPresharedKey = %4\nEndpoint = 10.231.0.1:51820\n"
                             "AllowedIPs = 0.0.0.0/0\nPersistentKeepalive = 25\n")
                  .arg(QString::fromLatin1(clientKey), extraInterfaceLines, QString::fromLatin1(serverPublic),
                      QString::fromLatin1(psk));
        const QJsonObject object { { "profileID", "local:1" }, { "config", config },
            { "exclude", QJsonArray { "198.51.100.0/24" } } };
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    QJsonObject start(const QString &identifier, const QString &secretText)
    {
        return call("start",
            { { "identifier", identifier }, { "options", QJsonObject { { "secret", secretText } } } });
    }

    // Everything of the client namespace a tunnel may change.
    std::map<QString, QByteArray> snapshot()
    {
        std::map<QString, QByteArray> state;
        for (const QStringList &what : QList<QStringList> { { "-o", "link", "show" },
                 { "-4", "-o", "address", "show" }, { "-4", "route", "show", "table", "all" },
                 { "-4", "rule", "show" }, { "-6", "rule", "show" } })
            state[what.join(u' ')] = run("ip", QStringList { "-n", clientNs } + what).output;
        state["src_valid_mark"] = inClient({ "cat", "/proc/sys/net/ipv4/conf/all/src_valid_mark" }).output;
        QFile resolv(dir.filePath("resolv.conf"));
        state["resolv.conf"] = resolv.open(QIODevice::ReadOnly) ? resolv.readAll() : QByteArray("(missing)");
        return state;
    }

    bool pingThroughTunnel()
    {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (inClient({ "ping", "-c", "1", "-W", "2", "10.232.0.1" }).exitCode == 0) return true;
        return false;
    }

    QTemporaryDir dir;
    bool created = false;
    QString serverNs, clientNs, serverIf, clientIf, socketPath;
    QByteArray serverKey, clientKey, psk, serverPublic, clientPublic;
    std::unique_ptr<QProcess> peer, service;
    std::unique_ptr<TunnelClient> client;
};

void expectSameState(const std::map<QString, QByteArray> &before, const std::map<QString, QByteArray> &after)
{
    for (const auto &[what, text] : before)
        EXPECT_EQ(after.at(what), text) << qPrintable(what);
}

} // namespace

TEST_F(NetnsFixture, TrafficPassesAndStoppingRemovesEveryChange)
{
    const auto before = snapshot();
    const QString identifier = save();
    const QJsonObject reply = start(identifier, secret());
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    EXPECT_EQ(call("status").value("status").toString(), "connected");

    EXPECT_TRUE(pingThroughTunnel());
    const auto during = snapshot();
    EXPECT_TRUE(during.at("-4 rule show").contains("not from all fwmark 0xca6c lookup 51820"));
    EXPECT_TRUE(during.at("-4 rule show").contains("from all to 198.51.100.0/24 lookup main"));
    EXPECT_TRUE(
        during.at("-4 route show table all").contains("default dev " + clientIf.toLatin1() + " table 51820"));
    EXPECT_EQ(during.at("resolv.conf"),
        "# written by pelno-tunneld while its tunnel is up\nnameserver 10.232.0.1\n");

    const QByteArray status = QCoro::waitFor(client->message(TunnelProtocol::statusMessage)).value_or("");
    const QList<QByteArray> lines = status.split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "engine=up") << status.constData();
    EXPECT_TRUE(lines.contains("persistent_keepalive_interval=25")) << status.constData();
    EXPECT_TRUE(lines.contains("answered=1")) << status.constData();
    const auto handshake = std::find_if(lines.begin(), lines.end(),
        [](const QByteArray &line) { return line.startsWith("last_handshake_time_sec="); });
    ASSERT_NE(handshake, lines.end());
    EXPECT_GT(handshake->mid(24).toLongLong(), 0);

    EXPECT_TRUE(call("stop").value("ok").toBool());
    expectSameState(before, snapshot());
    EXPECT_FALSE(QFileInfo::exists("/var/run/wireguard/" + clientIf + ".sock"));
    EXPECT_EQ(call("status").value("status").toString(), "disconnected");

    const QByteArray log = QCoro::waitFor(client->message(TunnelProtocol::logMessage)).value_or("");
    EXPECT_TRUE(log.contains("[#] ip -4 rule add not fwmark 51820 table 51820")) << log.constData();
    for (const QByteArray &key : { clientKey, psk }) {
        EXPECT_FALSE(log.contains(key));
        EXPECT_FALSE(log.contains(keyFromBase64(key).toHex()));
    }
}

TEST_F(NetnsFixture, AnotherUserCannotSeeStopOrMessageTheTunnel)
{
    const auto before = snapshot();
    const QString identifier = save();
    ASSERT_TRUE(start(identifier, secret()).value("ok").toBool());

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
    const QByteArray path = QFile::encodeName(socketPath);
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: plain system calls only, then leave without running any cleanup.
        close(results[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        memcpy(
            address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) _exit(4);
        QByteArray replies = readLine(fd) + '\n'; // the greeting
        for (const QByteArray &request : requests) {
            if (write(fd, request.constData(), request.size()) < 0 || write(fd, "\n", 1) < 0) _exit(5);
            replies += readLine(fd) + '\n';
        }
        if (write(results[1], replies.constData(), replies.size()) < 0) _exit(6);
        _exit(0);
    }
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
    for (const QByteArray &line : output.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains("id")) replies[object.value("id").toInt()] = object;
    }
    EXPECT_TRUE(replies[1].value("configurations").toArray().isEmpty());
    EXPECT_EQ(replies[2].value("status").toString(), "disconnected");
    EXPECT_FALSE(replies[2].contains("identifier"));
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
    EXPECT_EQ(call("list").value("configurations").toArray().size(), 1);
    EXPECT_TRUE(pingThroughTunnel());

    // A service told to quit takes its tunnel down first.
    client.reset();
    stopProcess(service);
    expectSameState(before, snapshot());
}

TEST_F(NetnsFixture, RefusedOrFailedStartsLeaveNothingBehind)
{
    const auto before = snapshot();
    const QString identifier = save();
    const QJsonObject hooks = start(identifier, secret("PostUp = ip link add evil type dummy"));
    EXPECT_EQ(hooks.value("error").toObject().value("code").toInt(), 31);
    expectSameState(before, snapshot());

    // A resolvectl that fails makes the last step, DNS, fail after routes and rules are in place.
    startService({ "--resolvectl", "/bin/false" });
    const QJsonObject failed = start(save(), secret());
    EXPECT_FALSE(failed.value("ok").toBool());
    EXPECT_EQ(failed.value("error").toObject().value("code").toInt(), 40);
    EXPECT_EQ(call("lastError").value("error").toObject(), failed.value("error").toObject());
    expectSameState(before, snapshot());
    EXPECT_FALSE(QFileInfo::exists("/var/run/wireguard/" + clientIf + ".sock"));
}
