#pragma once

// Two network namespaces joined by a veth pair: a wireguard-go peer in one,
// the real pelno-tunneld serving in the other. Tests create and remove them;
// nothing outside them is touched. TUNNELD_PATH names the service program.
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
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <unistd.h>

struct Outcome {
    int exitCode = -1;
    QByteArray output;
};

inline Outcome run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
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

inline bool have(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty()
        || !QStandardPaths::findExecutable(program, { "/usr/sbin", "/sbin" }).isEmpty();
}

inline QByteArray keyFromBase64(const QByteArray &base64)
{
    return QByteArray::fromBase64(base64.trimmed());
}

// One line after the other from a blocking socket, for a child process that
// cannot use the event loop.
inline QByteArray readLine(int fd)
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

inline void expectSameState(
    const std::map<QString, QByteArray> &before, const std::map<QString, QByteArray> &after)
{
    for (const auto &[what, text] : before)
        EXPECT_EQ(after.at(what), text) << qPrintable(what);
}
