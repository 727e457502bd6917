// Connect and stop of the real tunnel service against wg-quick up and down of
// the same configuration, side by side in one run: two network namespaces, a
// wireguard-go peer, medians and their ratio. Connect runs from the start
// request to the first ping answered through the tunnel. The service's stops
// with and without the kill switch alternate round by round (which goes first
// swaps each round, so a drift in load favours neither), in several runs of
// 20 rounds, after one round of each that is not counted: each run's kill
// switch cost is the median stop with it less the median stop without it.
// Both configurations are the same apart from the kill switch. Needs root.
// Arguments: the number of runs (5). bench/stop_steps.py splits the stops
// into their steps.
#include "median.h"
#include "platform/linux/tunnel_client.h"
#include "support/netns_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <qcoro/qcorotask.h>

namespace {

constexpr int rounds = 20; // per run
constexpr int quickRounds = 10;

class Bench : public NetnsPair {
public:
    Bench()
        : NetnsPair({ .namespacePrefix = "pelno-bench-",
            .interfacePrefix = "pb",
            .underlay = "10.241.0",
            .tunnel = "10.242.0",
            .presharedKey = true })
    {
    }
    ~Bench() { takeDown(); }

    bool prepare()
    {
        if (!dir.isValid()) return false;
        bringUp(dir.path());
        client = std::make_unique<TunnelClient>();
        for (int i = 0; i < 100 && !QCoro::waitFor(client->open(socketPath)); ++i)
            QThread::msleep(50);
        return client->isOpen();
    }

    // The same tunnel for both: a full tunnel without DNS (wg-quick would need resolvconf for it).
    QString config() const
    {
        return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = %2.2/32\n\n[Peer]\nPublicKey = %3\n"
                              "PresharedKey = %4\nEndpoint = %5.1:51820\nAllowedIPs = 0.0.0.0/0\n"
                              "PersistentKeepalive = 25\n")
            .arg(QString::fromLatin1(clientKey), layout.tunnel, QString::fromLatin1(serverPublic),
                QString::fromLatin1(psk), layout.underlay);
    }

    QJsonObject call(const QString &op, const QJsonObject &arguments = {})
    {
        return QCoro::waitFor(client->call(op, arguments)).value_or(QJsonObject {});
    }

    QString save(bool killSwitch)
    {
        const QJsonObject configuration { { "providerConfiguration",
                                              QJsonObject { { "profile", "local:1" }, { "lang", "en" } } },
            { "excludeLocalNetworks", true }, { "includeAllNetworks", killSwitch } };
        return call("save", { { "configuration", configuration } })
            .value("configuration")
            .toObject()
            .value("identifier")
            .toString();
    }

    // Pings every 2 ms until one answers.
    bool firstPing()
    {
        return inClient({ "ping", "-n", "-q", "-c", "1", "-i", "0.002", "-w", "5", layout.tunnel + ".1" })
                   .exitCode
            == 0;
    }

    struct Figures {
        std::vector<double> up, down;
    };

    // Rounds without and with the kill switch in turns, so that load changes
    // favour neither; the order swaps each round.
    std::pair<Figures, Figures> service(int count)
    {
        Figures plain, guarded;
        const QString identifiers[] = { save(false), save(true) };
        const QJsonObject secret { { "profileID", "local:1" }, { "config", config() } };
        const QJsonObject options { { "secret",
            QString::fromUtf8(QJsonDocument(secret).toJson(QJsonDocument::Compact)) } };
        for (int round = 0; round < count; ++round) {
            for (const bool second : { false, true }) {
                const bool killSwitch = second != (round % 2 == 1);
                Figures &figures = killSwitch ? guarded : plain;
                QElapsedTimer clock;
                clock.start();
                const QJsonObject reply
                    = call("start", { { "identifier", identifiers[killSwitch] }, { "options", options } });
                if (!reply.value("ok").toBool() || !firstPing()) {
                    std::fprintf(
                        stderr, "service connect failed: %s\n", QJsonDocument(reply).toJson().constData());
                    return {};
                }
                figures.up.push_back(clock.nsecsElapsed() / 1e6);
                clock.restart();
                call("stop");
                figures.down.push_back(clock.nsecsElapsed() / 1e6);
            }
        }
        return { plain, guarded };
    }

    Figures wgQuick()
    {
        Figures figures;
        const QString file = QDir(dir.path()).filePath(clientIf + ".conf");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write(config().toUtf8());
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QStringList quick { "netns", "exec", clientNs, "env",
            "WG_QUICK_USERSPACE_IMPLEMENTATION=wireguard-go",
            "WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1", "wg-quick" };
        for (int round = 0; round < quickRounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            if (run("ip", quick + QStringList { "up", file }).exitCode != 0 || !firstPing()) {
                std::fprintf(stderr, "wg-quick up failed\n");
                return {};
            }
            figures.up.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            run("ip", quick + QStringList { "down", file });
            figures.down.push_back(clock.nsecsElapsed() / 1e6);
        }
        return figures;
    }

    QTemporaryDir dir;
    std::unique_ptr<TunnelClient> client;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() != 0) {
        std::fprintf(stderr, "connect_bench needs root (network namespaces)\n");
        return 2;
    }
    Bench bench;
    if (!bench.prepare()) {
        std::fprintf(stderr, "the namespaces or the service did not come up\n");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> plainUp, guardedUp, plainDown, guardedDown, costs;
    // Not counted: the first start of each kind has the kernel load what it needs
    // (nftables, connection tracking) and the service read its files for the first time.
    if (bench.service(1).first.up.empty()) return 1;
    std::printf("stop, medians of %d rounds, ms\n", rounds);
    std::printf("run   without   with kill switch   kill switch's cost\n");
    for (int run = 1; run <= runs; ++run) {
        const auto [plain, guarded] = bench.service(rounds);
        if (plain.up.empty() || guarded.up.empty()) return 1;
        const double cost = median(guarded.down) - median(plain.down);
        costs.push_back(cost);
        std::printf("%3d   %7.1f   %16.1f   %+18.1f\n", run, median(plain.down), median(guarded.down), cost);
        std::fflush(stdout);
        plainUp.insert(plainUp.end(), plain.up.begin(), plain.up.end());
        guardedUp.insert(guardedUp.end(), guarded.up.begin(), guarded.up.end());
        plainDown.insert(plainDown.end(), plain.down.begin(), plain.down.end());
        guardedDown.insert(guardedDown.end(), guarded.down.begin(), guarded.down.end());
    }
    std::printf(
        "kill switch's cost on stop: worst run %+.1f ms, median run %+.1f ms (goal <= +5 in every run)\n\n",
        *std::max_element(costs.begin(), costs.end()), median(costs));
    if (qEnvironmentVariableIsSet("CONNECT_BENCH_LOG"))
        std::fprintf(stderr, "%s\n",
            QCoro::waitFor(bench.client->message(QByteArray("\x01", 1)))
                .value_or("")
                .right(3000)
                .constData());
    const auto quick = bench.wgQuick();
    if (quick.up.empty()) return 1;
    const double up = median(plainUp), down = median(plainDown);
    const double quickUp = median(quick.up), quickDown = median(quick.down);
    std::printf("medians of all rounds, ms      connect   stop\n");
    std::printf("pelno-tunneld                 %7.1f %6.1f\n", up, down);
    std::printf("pelno-tunneld, kill switch    %7.1f %6.1f\n", median(guardedUp), median(guardedDown));
    std::printf("wg-quick up / down            %7.1f %6.1f  (%d rounds)\n", quickUp, quickDown, quickRounds);
    std::printf("ratio to wg-quick             %7.2f %6.2f\n", up / quickUp, down / quickDown);
    return 0;
}
