// pelnoctl connect and disconnect against the real tunnel service, with a
// real WireGuard peer in a second network namespace. Both namespaces are made
// and removed here; nothing outside them changes.
#include "cli/pelnoctl_support.h"
#include "support/netns_pair.h"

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
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(QFileInfo::exists(socket));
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

    void TearDown() override { takeDown(); }

    QString config(const QString &allowedIPs = QStringLiteral("10.234.0.0/24")) const
    {
        return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.234.0.2/32\n\n"
                              "[Peer]\nPublicKey = %2\nEndpoint = 10.233.0.1:51820\n"
                              "AllowedIPs = %3\nPersistentKeepalive = 25\n")
            .arg(QString::fromLatin1(clientKey), QString::fromLatin1(serverPublic), allowedIPs);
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

    const Ran disconnected = ru({ "disconnect" });
    EXPECT_EQ(disconnected.status, 0) << qPrintable(disconnected.err);
    EXPECT_EQ(disconnected.out, QStringLiteral("Отключено\n"));
    EXPECT_TRUE(ru({ "status" }).out.startsWith(QStringLiteral("Состояние: Отключено\n")));
    EXPECT_NE(run("ip", { "-n", clientNs, "link", "show", clientIf }).exitCode, 0); // the interface is gone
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
    // In the other language, the same reason behind its own words.
    const Ran english = pelnoctl({ "--lang", "en", "status" });
    EXPECT_TRUE(english.out.contains(QStringLiteral("Tunnel: "))) << qPrintable(english.out);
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

} // namespace
