// pelnoctl connect and disconnect against the real tunnel service, with a
// real WireGuard peer in a second network namespace. Both namespaces are made
// and removed here; nothing outside them changes.
#include "cli/pelnoctl_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <memory>
#include <unistd.h>

namespace {

struct Output {
    int status = -1;
    QByteArray out;
};

Output run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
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

void stop(std::unique_ptr<QProcess> &process)
{
    if (!process) return;
    process->terminate();
    if (!process->waitForFinished(10000)) process->kill();
    process->waitForFinished();
    process.reset();
}

class PelnoctlTunnel : public PelnoctlHome {
protected:
    void SetUp() override
    {
        PelnoctlHome::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
        for (const char *tool : { "ip", "wg", "wireguard-go", "ping" })
            if (!have(QString::fromLatin1(tool))) GTEST_SKIP() << tool << " is not installed";
        const QString id = QString::number(getpid());
        serverNs = "pelno-cs" + id;
        clientNs = "pelno-cc" + id;
        serverIf = "pcs" + id;
        clientIf = "pcc" + id;
        created = true;
        ip({ "netns", "add", serverNs });
        ip({ "netns", "add", clientNs });
        ip({ "-n", serverNs, "link", "add", "pvs" + id, "type", "veth", "peer", "name", "pvc" + id, "netns",
            clientNs });
        ip({ "-n", serverNs, "address", "add", "10.233.0.1/24", "dev", "pvs" + id });
        ip({ "-n", clientNs, "address", "add", "10.233.0.2/24", "dev", "pvc" + id });
        for (const QString &ns : { serverNs, clientNs }) {
            ip({ "-n", ns, "link", "set", "lo", "up" });
            ip({ "-n", ns, "link", "set", ns == serverNs ? "pvs" + id : "pvc" + id, "up" });
        }
        startPeer();
        startService();
        installCopy();
    }

    // The tunnel is only offered to an installed program: a copy runs from the
    // install prefix, seen only inside a mount namespace of its own.
    void installCopy()
    {
        const QString prefix = home.filePath("prefix");
        ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
        ASSERT_TRUE(QFile::copy(PELNOCTL_PATH, prefix + "/bin/pelnoctl"));
        launcher = { "unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount --bind \"$0\" " PELNO_INSTALL_PREFIX " && exec " PELNO_INSTALL_PREFIX
            "/bin/pelnoctl \"$@\"",
            prefix };
    }

    void TearDown() override
    {
        stop(service);
        stop(peer);
        if (!created) return;
        ip({ "netns", "delete", clientNs }, false);
        ip({ "netns", "delete", serverNs }, false);
        QFile::remove("/var/run/wireguard/" + serverIf + ".sock");
        QFile::remove("/var/run/wireguard/" + clientIf + ".sock");
    }

    void ip(const QStringList &arguments, bool mustWork = true)
    {
        const Output result = run("ip", arguments);
        if (mustWork) {
            ASSERT_EQ(result.status, 0) << qPrintable(arguments.join(u' '));
        }
    }

    void startPeer()
    {
        const QByteArray serverKey = run("wg", { "genkey" }).out.trimmed();
        clientKey = run("wg", { "genkey" }).out.trimmed();
        serverPublic = run("wg", { "pubkey" }, serverKey + '\n').out.trimmed();
        clientPublic = run("wg", { "pubkey" }, clientKey + '\n').out.trimmed();
        ASSERT_EQ(QByteArray::fromBase64(serverPublic).size(), 32);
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
        ASSERT_EQ(
            run("ip", wg + QStringList { "listen-port", "51820", "private-key", "/dev/stdin" }, serverKey)
                .status,
            0);
        ASSERT_EQ(run("ip",
                      wg
                          + QStringList { "peer", QString::fromLatin1(clientPublic), "allowed-ips",
                              "10.234.0.2/32" })
                      .status,
            0);
        ip({ "-n", serverNs, "address", "add", "10.234.0.1/24", "dev", serverIf });
        ip({ "-n", serverNs, "link", "set", serverIf, "up" });
    }

    void startService()
    {
        QFile resolv(home.filePath("resolv.conf"));
        ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
        resolv.write("nameserver 10.233.0.1\n");
        resolv.close();
        socket = home.filePath("run/tunneld.sock");
        service = std::make_unique<QProcess>();
        service->setProcessChannelMode(QProcess::ForwardedChannels);
        service->start("ip",
            { "netns", "exec", clientNs, TUNNELD_PATH, "--socket", socket, "--state", home.filePath("state"),
                "--resolv-conf", home.filePath("resolv.conf"), "--resolvectl", home.filePath("no-resolvectl"),
                "--interface", clientIf });
        ASSERT_TRUE(service->waitForStarted());
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(QFileInfo::exists(socket));
    }

    QString config() const
    {
        return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.234.0.2/32\n\n"
                              "[Peer]\nPublicKey = %2\nEndpoint = 10.233.0.1:51820\n"
                              "AllowedIPs = 10.234.0.0/24\nPersistentKeepalive = 25\n")
            .arg(QString::fromLatin1(clientKey), QString::fromLatin1(serverPublic));
    }

    bool ping()
    {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (run("ip", { "netns", "exec", clientNs, "ping", "-c", "1", "-W", "2", "10.234.0.1" }).status
                == 0)
                return true;
        return false;
    }

    bool created = false;
    QString serverNs, clientNs, serverIf, clientIf;
    QByteArray clientKey, serverPublic, clientPublic;
    std::unique_ptr<QProcess> peer, service;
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
    EXPECT_TRUE(ping());
    const Ran status = ru({ "status" });
    EXPECT_EQ(status.status, 0) << qPrintable(status.out);
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("Состояние: Подключено\n"))) << qPrintable(status.out);

    const Ran disconnected = ru({ "disconnect" });
    EXPECT_EQ(disconnected.status, 0) << qPrintable(disconnected.err);
    EXPECT_EQ(disconnected.out, QStringLiteral("Отключено\n"));
    EXPECT_TRUE(ru({ "status" }).out.startsWith(QStringLiteral("Состояние: Отключено\n")));
    EXPECT_NE(run("ip", { "-n", clientNs, "link", "show", clientIf }).status, 0); // the interface is gone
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

} // namespace
