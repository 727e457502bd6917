/*
 * Sends real WireGuard traffic through two layer processes and checks that pings arrive and that
 * the layers' counters fit. The fixture prepares the namespaces, their link and two key pairs, and
 * keeps the engines it starts so that it can stop them afterwards. The test then goes in a fixed
 * order: server's engine, server's layer, client's layer, client's engine. The order matters at
 * the end, because the client's engine takes as its endpoint the address that the client's layer
 * prints in its ready line.
 */
#include "layer_process.h"
#include "support/programs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

// Two stock wireguard-go engines in two network namespaces joined by a veth
// pair, each behind a real pelno-awg (client role on one side, server role on
// the other), with AmneziaWG 2.0 parameters between them: a real handshake and
// pings go through, and the layers count what crossed.
namespace {

// Both layers get this same text. Jc = 4 and the two lines I1 and I2 make the 4 + 2 = 6 extra
// packets that the counter checks at the end rely on, so a change here changes those numbers.
const char obfuscation[] = "Jc = 4\nJmin = 40\nJmax = 300\nS1 = 15\nS2 = 20\nS3 = 7\nS4 = 9\n"
                           "H1 = 100000-100999\nH2 = 200000-200999\nH3 = 300000-300999\nH4 = 400000-400999\n"
                           "I1 = <b 0xc0ffee><r 8><t>\nI2 = <rc 6><rd 4>\n";

// Names end in the process id, so two runs at once do not collide. They must stay within Linux's
// 15 characters for an interface name: "awgs" and a seven-digit id make 11.
class AwgNetns : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from here with `created` still false, so TearDown() has no namespaces to
        // delete.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
        for (const char *tool : { "ip", "wg", "wireguard-go", "ping" })
            if (!have(QString::fromLatin1(tool))) GTEST_SKIP() << tool << " is not installed";
        const QString id = QString::number(getpid());
        serverNs = "awgs" + id;
        clientNs = "awgc" + id;
        serverIf = "awgs" + id;
        clientIf = "awgc" + id;
        // Set before the first namespace is made, so that a failure halfway through still has
        // TearDown() delete what exists.
        created = true;
        ip({ "netns", "add", serverNs });
        ip({ "netns", "add", clientNs });
        // The far end is created directly in the client's namespace, so neither end passes through
        // the host's own.
        ip({ "-n", serverNs, "link", "add", "avs" + id, "type", "veth", "peer", "name", "avc" + id, "netns",
            clientNs });
        ip({ "-n", serverNs, "address", "add", "10.231.0.1/24", "dev", "avs" + id });
        ip({ "-n", clientNs, "address", "add", "10.231.0.2/24", "dev", "avc" + id });
        for (const auto &[ns, link] :
            { std::pair { serverNs, "avs" + id }, std::pair { clientNs, "avc" + id } }) {
            // A new namespace starts with its loopback down, and engine and layer talk to each
            // other over 127.0.0.1.
            ip({ "-n", ns, "link", "set", "lo", "up" });
            ip({ "-n", ns, "link", "set", link, "up" });
        }
        serverKey = run("wg", { "genkey" }).output.trimmed();
        clientKey = run("wg", { "genkey" }).output.trimmed();
        // The private key was trimmed of its newline after genkey; pubkey reads it from standard
        // input, where the newline is put back.
        serverPublic = run("wg", { "pubkey" }, serverKey + '\n').output.trimmed();
        clientPublic = run("wg", { "pubkey" }, clientKey + '\n').output.trimmed();
    }

    void TearDown() override
    {
        // Engines end before their namespaces are deleted and their sockets removed.
        for (auto &engine : engines)
            stop(engine);
        if (!created) return;
        run("ip", { "netns", "delete", clientNs });
        run("ip", { "netns", "delete", serverNs });
        // A network namespace does not separate files: both engines keep their control sockets in
        // this one directory of the host.
        QFile::remove("/var/run/wireguard/" + serverIf + ".sock");
        QFile::remove("/var/run/wireguard/" + clientIf + ".sock");
    }

    // Asks the process to end, and kills it after ten seconds. The last wait keeps the QProcess
    // from being destroyed while its program still runs.
    static void stop(std::unique_ptr<QProcess> &process)
    {
        process->terminate();
        if (!process->waitForFinished(10000)) process->kill();
        process->waitForFinished();
    }

    // A failed ASSERT leaves just this helper, not its caller. After a failure in SetUp() the
    // remaining steps still run, but googletest then skips the test body.
    void ip(const QStringList &arguments)
    {
        ASSERT_EQ(run("ip", arguments).exitCode, 0) << qPrintable(arguments.join(' '));
    }

    // A wireguard-go interface in `ns` with one peer.
    void engine(const QString &ns, const QString &name, const QByteArray &key, const QStringList &settings,
        const QString &address)
    {
        // A socket left under this name would end the wait below before the new engine listens.
        QFile::remove("/var/run/wireguard/" + name + ".sock");
        auto process = std::make_unique<QProcess>();
        // setProcessEnvironment() replaces the whole environment, so the variable is added to a
        // copy of the current one, which keeps PATH.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD", "1");
        process->setProcessEnvironment(environment);
        // With -f the engine stays in the foreground, so this QProcess is the engine itself and
        // stop() reaches it.
        process->start("ip", { "netns", "exec", ns, "wireguard-go", "-f", name });
        ASSERT_TRUE(process->waitForStarted());
        engines.push_back(std::move(process));
        // wg needs the control socket. The wait lasts up to 250 × 20 ms = 5 s; if no socket
        // appears, the wg call below fails the assertion.
        for (int i = 0; i < 250 && !QFileInfo::exists("/var/run/wireguard/" + name + ".sock"); ++i)
            QThread::msleep(20);
        // wg takes a private key as a file name, so the key goes in through standard input and
        // stays out of the argument list.
        ASSERT_EQ(run("ip",
                      QStringList { "netns", "exec", ns, "wg", "set", name, "private-key", "/dev/stdin" }
                          + settings,
                      key)
                      .exitCode,
            0);
        ip({ "-n", ns, "address", "add", address, "dev", name });
        ip({ "-n", ns, "link", "set", name, "up" });
    }

    static std::optional<std::pair<std::string, std::string>> ready(LayerProcess &layer)
    {
        const auto line = layer.line();
        if (!line || !line->starts_with("ready ")) return std::nullopt;
        std::istringstream words(line->substr(6));
        std::string engine, network;
        words >> engine >> network;
        return std::pair { engine, network };
    }

    // Turns "stats in=5 out=7" into { in: 5, out: 7 }; the word without '=' is passed over.
    // Without an answer the map is empty, and at() in the test throws, which fails it.
    static std::map<std::string, long> counters(LayerProcess &layer)
    {
        std::map<std::string, long> out;
        std::istringstream words(layer.stats().value_or(""));
        std::string word;
        while (words >> word)
            if (const auto equals = word.find('='); equals != std::string::npos)
                out[word.substr(0, equals)] = std::stol(word.substr(equals + 1));
        return out;
    }

    QString serverNs, clientNs, serverIf, clientIf;
    QByteArray serverKey, clientKey, serverPublic, clientPublic;
    std::vector<std::unique_ptr<QProcess>> engines;
    bool created = false;
};

} // namespace

TEST_F(AwgNetns, StockEnginesShakeHandsAndPingThroughTwoLayers)
{
    // This peer has no endpoint: the engine learns it from the first valid handshake, which its
    // layer hands over.
    engine(serverNs, serverIf, serverKey,
        { "listen-port", "51820", "peer", QString::fromLatin1(clientPublic), "allowed-ips", "10.232.0.2/32" },
        "10.232.0.1/24");
    LayerProcess server;
    ASSERT_TRUE(server.startIn(serverNs.toStdString(),
        "role = server\nengine = 127.0.0.1:51820\nnetwork = 0.0.0.0:51821\nengine-key = "
            + serverPublic.toStdString() + "\npeer-key = " + clientPublic.toStdString() + "\n"
            + obfuscation));
    ASSERT_TRUE(ready(server)) << server.errorOutput();

    LayerProcess client;
    // Port 0 lets the system choose where the layer listens for its engine. The network address is
    // the server's end of the veth link.
    ASSERT_TRUE(client.startIn(clientNs.toStdString(),
        "role = client\nengine = 127.0.0.1:0\nnetwork = 10.231.0.1:51821\nfwmark = 51820\nengine-key = "
            + clientPublic.toStdString() + "\npeer-key = " + serverPublic.toStdString() + "\n"
            + obfuscation));
    const auto clientReady = ready(client);
    ASSERT_TRUE(clientReady) << client.errorOutput();

    engine(clientNs, clientIf, clientKey,
        { "peer", QString::fromLatin1(serverPublic), "endpoint", QString::fromStdString(clientReady->first),
            "allowed-ips", "10.232.0.1/32" },
        "10.232.0.2/24");

    bool reached = false;
    // The first ping also sets off the handshake and may time out, so up to five are tried, each
    // waiting two seconds.
    for (int attempt = 0; attempt < 5 && !reached; ++attempt)
        reached
            = run("ip", { "netns", "exec", clientNs, "ping", "-c", "1", "-W", "2", "10.232.0.1" }).exitCode
            == 0;
    EXPECT_TRUE(reached);
    // A larger exchange: 20 pings of 1200 bytes.
    EXPECT_EQ(run("ip",
                  { "netns", "exec", clientNs, "ping", "-c", "20", "-i", "0.05", "-s", "1200", "-W", "2",
                      "10.232.0.1" })
                  .exitCode,
        0);

    const auto atClient = counters(client);
    const auto atServer = counters(server);
    // The client sent its initiation with 2 signature and 4 junk packets before it.
    EXPECT_GE(atClient.at("out"), 7 + 20);
    // Lower bounds, since repeated handshakes, keepalives and the first pings add to the counts.
    // The server takes in at least one initiation and 20 pings, and drops the six packets sent
    // ahead of the initiation.
    EXPECT_GE(atServer.at("in"), 1 + 20);
    EXPECT_GE(atServer.at("dropped"), 6);
    EXPECT_EQ(atClient.at("dropped"), 0);
    EXPECT_EQ(client.finish(), 0);
    EXPECT_EQ(server.finish(), 0);
}
