#pragma once

// Two network namespaces joined by a veth pair: a wireguard-go peer in one,
// the real pelno-tunneld serving in the other. Tests create and remove them;
// nothing outside them is touched. TUNNELD_PATH names the service program,
// AWG_LAYER_PATH (when built) our AmneziaWG layer.
#include "support/programs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef AWG_LAYER_PATH
#define AWG_LAYER_PATH ""
#endif

inline QByteArray keyFromBase64(const QByteArray &base64)
{
    return QByteArray::fromBase64(base64.trimmed());
}

// Where the fixtures built on the pair differ. Names end in the process id.
struct NetnsLayout {
    QString namespacePrefix; // namespaces <prefix>s<id> (peer) and <prefix>c<id> (service)
    QString interfacePrefix; // WireGuard interfaces <prefix>s<id> and <prefix>c<id>
    QString underlay; // the veth /24, without its last number: .1 peer, .2 service
    QString tunnel; // the tunnel /24 likewise
    bool presharedKey = true; // the peer expects one
};

// Mixed into a test fixture: bringUp() in SetUp (it may skip the test), then
// wait for the service; takeDown() in TearDown.
class NetnsPair {
protected:
    explicit NetnsPair(NetnsLayout layout)
        : layout(std::move(layout))
    {
    }

    // Files of the service (socket, state, resolv.conf) go into `directory`.
    void bringUp(const QString &directory)
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
        for (const char *tool : { "ip", "wg", "wireguard-go", "ping" })
            if (!have(QString::fromLatin1(tool))) GTEST_SKIP() << tool << " is not installed";
        serviceDir = directory;
        const QString id = QString::number(getpid());
        serverNs = layout.namespacePrefix + "s" + id;
        clientNs = layout.namespacePrefix + "c" + id;
        serverIf = layout.interfacePrefix + "s" + id;
        clientIf = layout.interfacePrefix + "c" + id;
        created = true;
        ip({ "netns", "add", serverNs });
        ip({ "netns", "add", clientNs });
        ip({ "-n", serverNs, "link", "add", "pvs" + id, "type", "veth", "peer", "name", "pvc" + id, "netns",
            clientNs });
        ip({ "-n", serverNs, "address", "add", layout.underlay + ".1/24", "dev", "pvs" + id });
        ip({ "-n", clientNs, "address", "add", layout.underlay + ".2/24", "dev", "pvc" + id });
        for (const QString &ns : { serverNs, clientNs }) {
            ip({ "-n", ns, "link", "set", "lo", "up" });
            ip({ "-n", ns, "link", "set", ns == serverNs ? "pvs" + id : "pvc" + id, "up" });
        }
        // Tests compare link states before and after: start once the pair has its carrier.
        for (int i = 0; i < 250; ++i) {
            const QByteArray link
                = run("ip", { "-n", clientNs, "-o", "link", "show", "dev", "pvc" + id }).output;
            if (link.contains("LOWER_UP") && link.contains("state UP")) break;
            QThread::msleep(20);
        }
        startPeer();
        writeResolvConf(("nameserver " + layout.underlay + ".1\n").toLatin1());
        startService({});
    }

    void takeDown()
    {
        stopProcess(service);
        stopProcess(peerLayer);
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
        if (layout.presharedKey) psk = run("wg", { "genpsk" }).output.trimmed();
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
        const QStringList pskArguments
            = layout.presharedKey ? QStringList { "preshared-key", "/dev/stdin" } : QStringList {};
        ASSERT_EQ(run("ip",
                      wg + QStringList { "peer", QString::fromLatin1(clientPublic) } + pskArguments
                          + QStringList { "allowed-ips", layout.tunnel + ".2/32" },
                      psk)
                      .exitCode,
            0);
        ip({ "-n", serverNs, "address", "add", layout.tunnel + ".1/24", "dev", serverIf });
        ip({ "-n", serverNs, "link", "set", serverIf, "up" });
    }

    static bool haveLayer() { return QFileInfo(QStringLiteral(AWG_LAYER_PATH)).isExecutable(); }

    // Our AmneziaWG layer in its server role in front of the peer: the peer's
    // engine moves to port 51821, the layer takes 51820. `parameters` are
    // configuration lines ("Jc = 4\n…"). The layer answers from the address
    // it listens on: one of several the peer has, when the tunnel goes there.
    void startPeerLayer(const QString &parameters, const QString &listen = QStringLiteral("0.0.0.0"))
    {
        stopProcess(peerLayer);
        ASSERT_EQ(
            run("ip", { "netns", "exec", serverNs, "wg", "set", serverIf, "listen-port", "51821" }).exitCode,
            0);
        QByteArray input = "role = server\nengine = 127.0.0.1:51821\nnetwork = " + listen.toUtf8()
            + ":51820\nengine-key = " + serverPublic + "\npeer-key = " + clientPublic + '\n';
        for (const QString &line : parameters.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(u'=');
            input += line.left(equals).trimmed().toLower().toUtf8() + " = "
                + line.mid(equals + 1).trimmed().toUtf8() + '\n';
        }
        peerLayer = std::make_unique<QProcess>();
        peerLayer->start("ip", { "netns", "exec", serverNs, QStringLiteral(AWG_LAYER_PATH) });
        ASSERT_TRUE(peerLayer->waitForStarted());
        peerLayer->write(input + "end\n");
        QDeadlineTimer deadline(10000);
        while (!peerLayer->canReadLine() && !deadline.hasExpired())
            peerLayer->waitForReadyRead(100);
        ASSERT_TRUE(peerLayer->readLine().startsWith("ready "))
            << peerLayer->readAllStandardError().constData();
    }

    // The pids of our layer's processes in a namespace.
    static QList<qint64> layersIn(const QString &ns)
    {
        QList<qint64> found;
        struct stat wanted { };
        if (stat(QFile::encodeName("/run/netns/" + ns).constData(), &wanted) != 0) return found;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + entry + "/cmdline");
            if (!cmdline.open(QIODevice::ReadOnly)
                || !cmdline.readAll().split('\0').first().endsWith("pelno-awg"))
                continue;
            struct stat own { };
            if (stat(QFile::encodeName("/proc/" + entry + "/ns/net").constData(), &own) == 0
                && own.st_ino == wanted.st_ino && own.st_dev == wanted.st_dev)
                found << entry.toLongLong();
        }
        return found;
    }

    // Returns once the program runs; each fixture waits for the socket its own way.
    void startService(const QStringList &extra)
    {
        stopProcess(service);
        const QDir dir(serviceDir);
        // Never an AmneziaWG engine this machine may have: our layer, when built, stands in.
        QStringList engines { "--amneziawg-go", dir.filePath("no-amneziawg-go"), "--awg",
            dir.filePath("no-awg") };
        if (haveLayer()) engines << "--pelno-awg" << QStringLiteral(AWG_LAYER_PATH);
        socketPath = dir.filePath("run/tunneld.sock");
        service = std::make_unique<QProcess>();
        service->setProcessChannelMode(QProcess::ForwardedChannels);
        service->start("ip",
            QStringList { "netns", "exec", clientNs, TUNNELD_PATH, "--socket", socketPath, "--state",
                dir.filePath("state"), "--resolv-conf", dir.filePath("resolv.conf"), "--resolvectl",
                dir.filePath("no-resolvectl"), "--interface", clientIf,
                // The isolation test's second user, nobody, is in this group.
                "--socket-group", "nogroup" }
                + engines + extra);
        ASSERT_TRUE(service->waitForStarted());
    }

    void writeResolvConf(const QByteArray &content)
    {
        QFile file(QDir(serviceDir).filePath("resolv.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    bool pingThroughTunnel()
    {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (inClient({ "ping", "-c", "1", "-W", "2", layout.tunnel + ".1" }).exitCode == 0) return true;
        return false;
    }

    const NetnsLayout layout;
    bool created = false;
    QString serviceDir, serverNs, clientNs, serverIf, clientIf, socketPath;
    QByteArray serverKey, clientKey, psk, serverPublic, clientPublic;
    std::unique_ptr<QProcess> peer, peerLayer, service;
};
