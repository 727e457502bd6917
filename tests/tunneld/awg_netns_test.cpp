// AmneziaWG through the real service between two network namespaces, with no
// AmneziaWG engine installed: the service puts our layer in front of its
// WireGuard engine, the peer's side has the same layer in its server role in
// front of a wireguard-go peer.
#include "protocol/tunnel_protocol.h"
#include "support/amnezia_versions.h"
#include "support/netns_fixture.h"

#include <QDeadlineTimer>

namespace {

// The peer sends 5 MiB of random bytes to the first who connects and prints their SHA-256 once it listens.
const QString senderScript = QStringLiteral(R"(import hashlib, os, socket, sys
data = os.urandom(5 * 1024 * 1024)
server = socket.create_server((sys.argv[1], 5001))
print(hashlib.sha256(data).hexdigest(), flush=True)
connection, _ = server.accept()
connection.sendall(data)
connection.close()
)");

// What arrived: its length and SHA-256.
const QString receiverScript = QStringLiteral(R"(import hashlib, socket, sys, time
for attempt in range(50):
    try:
        connection = socket.create_connection((sys.argv[1], 5001), timeout=20)
        break
    except OSError:
        time.sleep(0.1)
digest, length = hashlib.sha256(), 0
while True:
    chunk = connection.recv(65536)
    if not chunk:
        break
    digest.update(chunk)
    length += len(chunk)
print(length, digest.hexdigest())
)");

} // namespace

class AmneziaNetns : public NetnsFixture {
protected:
    void SetUp() override
    {
        NetnsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!haveLayer()) GTEST_SKIP() << "pelno-awg is not built";
        if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
    }

    // 5 MiB from the peer through the tunnel; empty when it all arrived unchanged, else what did.
    QString transferProblem()
    {
        QProcess sender;
        sender.start(
            "ip", { "netns", "exec", serverNs, "python3", "-c", senderScript, layout.tunnel + ".1" });
        if (!sender.waitForStarted()) return "the sender did not start";
        QDeadlineTimer deadline(20000);
        while (!sender.canReadLine() && !deadline.hasExpired())
            sender.waitForReadyRead(100);
        const QByteArray sent = sender.readLine().trimmed();
        const Outcome received = inClient({ "python3", "-c", receiverScript, layout.tunnel + ".1" });
        sender.waitForFinished(20000);
        if (sent.isEmpty()) return "the sender did not listen";
        if (received.output.trimmed() != "5242880 " + sent)
            return "arrived: " + QString::fromLatin1(received.output.trimmed());
        return {};
    }

    std::map<QByteArray, QByteArray> statusFigures()
    {
        std::map<QByteArray, QByteArray> figures;
        const QByteArray status = QCoro::waitFor(client->message(TunnelProtocol::statusMessage)).value_or("");
        for (const QByteArray &line : status.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0) figures[line.left(equals)] = line.mid(equals + 1);
        }
        return figures;
    }
};

TEST_F(AmneziaNetns, EachVersionConnectsCarriesTrafficAndLeavesNothing)
{
    for (const AmneziaVersion &version : amneziaVersions) {
        SCOPED_TRACE(version.label);
        ASSERT_NO_FATAL_FAILURE(startPeerLayer(version.parameters));
        const auto before = snapshot();
        const QJsonObject reply = start(save(), secret(version.parameters));
        ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
        EXPECT_EQ(call("status").value("status").toString(), "connected");
        EXPECT_EQ(layersIn(clientNs).size(), 1);

        EXPECT_TRUE(pingThroughTunnel());
        EXPECT_EQ(transferProblem(), QString());
        const auto figures = statusFigures();
        EXPECT_EQ(figures.count("engine") ? figures.at("engine") : "", "up");
        EXPECT_TRUE(figures.count("engine_name") && figures.at("engine_name").startsWith("pelno-awg+"));
        EXPECT_TRUE(figures.count("answered"));
        // 5 MiB in packets of at most 1420 bytes: thousands came in through the layer.
        EXPECT_GT(figures.count("awg_in") ? figures.at("awg_in").toLongLong() : 0, 3000);
        EXPECT_GT(figures.count("awg_out") ? figures.at("awg_out").toLongLong() : 0, 0);

        const QByteArray log = QCoro::waitFor(client->message(TunnelProtocol::logMessage)).value_or("");
        EXPECT_TRUE(log.contains(QByteArray("engine for ") + version.label + ": pelno-awg+"))
            << log.constData();
        for (const QByteArray &key : { clientKey, psk }) {
            EXPECT_FALSE(log.contains(key));
            EXPECT_FALSE(log.contains(keyFromBase64(key).toHex()));
        }

        EXPECT_TRUE(call("stop").value("ok").toBool());
        expectSameState(before, snapshot());
        EXPECT_TRUE(layersIn(clientNs).isEmpty()) << "a layer outlived its tunnel";
        EXPECT_EQ(call("status").value("status").toString(), "disconnected");
    }
}
