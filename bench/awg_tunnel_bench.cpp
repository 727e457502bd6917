// AmneziaWG through our layer against plain WireGuard on the same path, in
// one run: two network namespaces, the real tunnel service with our layer in
// front of wireguard-go, and on the peer's side the layer in its server role
// in front of a wireguard-go peer. TCP throughput (iperf3), ping, the
// handshake with 128 junk packets against none, the layer's memory and its
// wake-ups while the tunnel is idle. Needs root.
//
// A user's path crosses one layer (theirs; the server runs an AmneziaWG
// engine), this set-up two. So the tunnel also runs with our layer on the
// client only, in front of a plain WireGuard peer: parameters that leave
// WireGuard's bytes as they are (H1-H4 = 1-4, no paddings) but junk and a
// signature packet before each initiation, which the peer drops. Each
// packet then takes the layer's whole path (wake-up, receive, rewrite, MACs
// redone, send), as it does for a user; only the 2.0 header pick and S4
// padding (some 25 ns a packet, bench/awg_bench.cpp) are left out.
//
// The floor: the same path with a trivial relay (awg_floor_relay: blocking
// recv, send of the same bytes) where the service starts the layer, so the
// figures show what any user-space hop costs on this machine beside ours.
#include "median.h"
#include "platform/linux/tunnel_client.h"
#include "support/amnezia_versions.h"
#include "support/netns_pair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

class Bench : public NetnsPair {
public:
    Bench()
        : NetnsPair({ .namespacePrefix = "pelno-awgb-",
            .interfacePrefix = "pa",
            .underlay = "10.243.0",
            .tunnel = "10.244.0",
            .presharedKey = true })
    {
    }
    ~Bench() { takeDown(); }

    bool prepare()
    {
        if (!dir.isValid() || !haveLayer() || !have("iperf3")) return false;
        bringUp(dir.path());
        // The service starts whatever this link names: the layer, or the floor's relay.
        if (!useFloor(false)) return false;
        startService({ "--pelno-awg", layerLink() });
        client = std::make_unique<TunnelClient>();
        for (int i = 0; i < 100 && !QCoro::waitFor(client->open(socketPath)); ++i)
            QThread::msleep(50);
        return client->isOpen();
    }

    QString layerLink() const { return dir.filePath("layer/pelno-awg"); }

    bool useFloor(bool relay)
    {
        QDir(dir.path()).mkpath("layer");
        QFile::remove(layerLink());
        return QFile::link(QString::fromUtf8(relay ? FLOOR_RELAY_PATH : AWG_LAYER_PATH), layerLink());
    }

    QJsonObject call(const QString &op, const QJsonObject &arguments = {})
    {
        return QCoro::waitFor(client->call(op, arguments)).value_or(QJsonObject {});
    }

    // The peer plain (no parameters) or behind its layer.
    bool peerSpeaks(const QString &parameters)
    {
        stopProcess(peerLayer);
        if (parameters.isEmpty())
            return run("ip", { "netns", "exec", serverNs, "wg", "set", serverIf, "listen-port", "51820" })
                       .exitCode
                == 0;
        startPeerLayer(parameters);
        return peerLayer && peerLayer->state() == QProcess::Running;
    }

    // Up, with the given parameters; false when the start failed.
    bool up(const QString &parameters, int keepalive = 25)
    {
        if (identifier.isEmpty()) {
            const QJsonObject configuration { { "providerConfiguration",
                QJsonObject { { "profile", "local:1" }, { "lang", "en" } } } };
            identifier = call("save", { { "configuration", configuration } })
                             .value("configuration")
                             .toObject()
                             .value("identifier")
                             .toString();
        }
        const QString config
            = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = %2.2/32\n%3\n[Peer]\n"
                             "PublicKey = %4\nPresharedKey = %5\nEndpoint = %6.1:51820\n"
                             "AllowedIPs = %2.0/24\nPersistentKeepalive = %7\n")
                  .arg(QString::fromLatin1(clientKey), layout.tunnel, parameters,
                      QString::fromLatin1(serverPublic), QString::fromLatin1(psk), layout.underlay)
                  .arg(keepalive);
        const QJsonObject secret { { "profileID", "local:1" }, { "config", config } };
        const QJsonObject options { { "secret",
            QString::fromUtf8(QJsonDocument(secret).toJson(QJsonDocument::Compact)) } };
        const QJsonObject reply = call("start", { { "identifier", identifier }, { "options", options } });
        if (!reply.value("ok").toBool())
            std::fprintf(stderr, "start failed: %s\n", QJsonDocument(reply).toJson().constData());
        return reply.value("ok").toBool();
    }

    void down() { call("stop"); }

    // Pings every 2 ms until one answers; milliseconds, or -1.
    double firstPing()
    {
        QElapsedTimer clock;
        clock.start();
        const bool answered
            = inClient({ "ping", "-n", "-q", "-c", "1", "-i", "0.002", "-w", "5", layout.tunnel + ".1" })
                  .exitCode
            == 0;
        return answered ? clock.nsecsElapsed() / 1e6 : -1;
    }

    // Megabits a second, TCP from the service's side to the peer for 4 s.
    double throughput()
    {
        QProcess server;
        server.start("ip", { "netns", "exec", serverNs, "iperf3", "-s", "-1", "-B", layout.tunnel + ".1" });
        server.waitForStarted();
        QThread::msleep(300);
        const Outcome result = inClient({ "iperf3", "-c", layout.tunnel + ".1", "-t", "4", "-J" });
        server.waitForFinished(10000);
        const QJsonObject end = QJsonDocument::fromJson(result.output).object().value("end").toObject();
        return end.value("sum_received").toObject().value("bits_per_second").toDouble() / 1e6;
    }

    // Median round trip of 200 pings 10 ms apart, in ms.
    double pingMedian()
    {
        const Outcome result = inClient({ "ping", "-n", "-c", "200", "-i", "0.01", layout.tunnel + ".1" });
        std::vector<double> times;
        static const QRegularExpression time(QStringLiteral("time=([0-9.]+) ms"));
        for (auto match = time.globalMatch(QString::fromLatin1(result.output)); match.hasNext();)
            times.push_back(match.next().captured(1).toDouble());
        return median(times);
    }

    qint64 layerPid() { return layersIn(clientNs).value(0); }

    // A figure of /proc/PID/smaps_rollup (kB): Pss counts each shared page by its share.
    static qint64 rollup(qint64 pid, const QByteArray &key)
    {
        QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith(key + ':'))
                return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
        return 0;
    }

    // A figure of /proc/PID/status, summed over the process's threads for the switch counts.
    static qint64 status(qint64 pid, const QByteArray &key, bool threads)
    {
        qint64 sum = 0;
        const QStringList tasks = threads
            ? QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            : QStringList { QString() };
        for (const QString &task : tasks) {
            QFile file(threads ? QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task)
                               : QStringLiteral("/proc/%1/status").arg(pid));
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.startsWith(key + ':'))
                    sum += line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
        }
        return sum;
    }

    QTemporaryDir dir;
    std::unique_ptr<TunnelClient> client;
    QString identifier;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() != 0) {
        std::fprintf(stderr, "awg_tunnel_bench needs root (network namespaces)\n");
        return 2;
    }
    Bench bench;
    if (!bench.prepare()) {
        std::fprintf(stderr, "no pelno-awg or iperf3, or the namespaces or the service did not come up\n");
        return 1;
    }
    constexpr int rounds = 5;
    // The peer's parameters and the client's for each path.
    struct Path {
        QString peer, client;
        std::vector<double> rate, ping;
        bool floor = false;
    };
    // WireGuard's own bytes, with junk and a signature packet the plain peer drops.
    const QString unchanged = QStringLiteral(
        "Jc = 4\nJmin = 40\nJmax = 70\nH1 = 1\nH2 = 2\nH3 = 3\nH4 = 4\nI1 = <b 0x0102><r 8>\n");
    Path plain { {}, {}, {}, {} }, both { amnezia20, amnezia20, {}, {} },
        clientOnly { {}, unchanged, {}, {} }, relay { {}, unchanged, {}, {}, true };
    qint64 rss = 0, peak = 0, own = 0, pss = 0;
    // Alternating, so a busy moment of the machine weighs on all alike.
    for (int round = 0; round < rounds; ++round) {
        for (Path *path : { &plain, &both, &clientOnly, &relay }) {
            if (!bench.useFloor(path->floor) || !bench.peerSpeaks(path->peer) || !bench.up(path->client)
                || bench.firstPing() < 0)
                return 1;
            path->rate.push_back(bench.throughput());
            const qint64 pid = bench.layerPid();
            if (path == &both) {
                rss = std::max(rss, Bench::status(pid, "VmRSS", false));
                peak = std::max(peak, Bench::status(pid, "VmHWM", false));
                own = std::max(own, Bench::status(pid, "RssAnon", false));
                pss = std::max(pss, Bench::rollup(pid, "Pss"));
            }
            path->ping.push_back(bench.pingMedian());
            bench.down();
        }
    }
    if (!bench.useFloor(false)) return 1;

    // The handshake: from the tunnel being up to the first answer, which waits for it.
    constexpr int handshakes = 7;
    const QString junk = QString(amnezia20).replace("Jc = 4", "Jc = 128").replace("Jmax = 70", "Jmax = 1000");
    const QString none = QString(amnezia20).replace("Jc = 4", "Jc = 0");
    std::vector<double> withJunk, without;
    for (int round = 0; round < handshakes; ++round) {
        for (const bool many : { false, true }) {
            const QString parameters = many ? junk : none;
            if (!bench.peerSpeaks(parameters) || !bench.up(parameters)) return 1;
            const double first = bench.firstPing();
            if (first < 0) return 1;
            (many ? withJunk : without).push_back(first);
            bench.down();
        }
    }

    // Idle: no keepalive, no traffic after the handshake and WireGuard's own passive keepalive.
    if (!bench.peerSpeaks(amnezia20) || !bench.up(amnezia20, 0) || bench.firstPing() < 0) return 1;
    QThread::sleep(15);
    const qint64 pid = bench.layerPid();
    const qint64 before = Bench::status(pid, "voluntary_ctxt_switches", true)
        + Bench::status(pid, "nonvoluntary_ctxt_switches", true);
    QThread::sleep(60);
    const qint64 after = Bench::status(pid, "voluntary_ctxt_switches", true)
        + Bench::status(pid, "nonvoluntary_ctxt_switches", true);
    bench.down();

    const double rateWg = median(plain.rate), rateAwg = median(both.rate), rateOne = median(clientOnly.rate);
    const double pingWg = median(plain.ping), pingAwg = median(both.ping), pingOne = median(clientOnly.ping),
                 pingFloor = median(relay.ping);
    const double hsNone = median(without), hsJunk = median(withJunk);
    std::printf("AmneziaWG through pelno-awg against plain WireGuard, wireguard-go on both ends; medians\n");
    std::printf("%-44s %10s %10s %8s  %s\n", "", "measured", "baseline", "ratio", "goal");
    std::printf("%-44s %10.0f %10.0f %7.2fx  >= 0.9x\n", "TCP Mbit/s, 2.0, a layer on both ends", rateAwg,
        rateWg, rateAwg / rateWg);
    std::printf("%-44s %10.0f %10.0f %7.2fx  >= 0.9x\n", "TCP Mbit/s, a layer on the client only", rateOne,
        rateWg, rateOne / rateWg);
    std::printf("%-44s %10.3f %10.3f %7.2fx  %+.3f ms (<= +0.1 ms)\n",
        "ping ms, a user's path (client layer)", pingOne, pingWg, pingOne / pingWg, pingOne - pingWg);
    // A trivial relay on the same path: the share of any user-space hop, and ours beside it.
    std::printf("%-44s %10.3f %10.3f %7.2fx  %+.3f ms, any user-space hop\n",
        "ping ms, the same path, trivial relay (floor)", pingFloor, pingWg, pingFloor / pingWg,
        pingFloor - pingWg);
    std::printf("%-44s %10.3f %10.3f %7.2fx  %+.3f ms, the layer's own\n",
        "ping ms, a user's path against the floor", pingOne, pingFloor, pingOne / pingFloor,
        pingOne - pingFloor);
    std::printf("%-44s %10.3f %10.3f %7.2fx  %+.3f ms, %+.3f ms a layer\n",
        "ping ms, 2.0, a layer on both ends", pingAwg, pingWg, pingAwg / pingWg, pingAwg - pingWg,
        (pingAwg - pingWg) / 2);
    std::printf("%-44s %10.1f %10.1f %7.2fx  %+.1f ms (<= +5 ms)\n", "handshake + first ping ms, Jc 128 vs 0",
        hsJunk, hsNone, hsJunk / hsNone, hsJunk - hsNone);
    // Against the 8 MB goal: RSS counts the shared libraries' pages in full, PSS by this process's share.
    std::printf("%-44s %10.2f %10.2f %7.2fx  <= 8 MB\n", "client layer RSS MB after 2.0 load (vs goal)",
        rss / 1024.0, 8.0, double(rss) / (8 * 1024));
    std::printf("%-44s %10.2f %10.2f %7.2fx  (peak RSS %.2f MB, own %.2f MB)\n", "client layer PSS MB",
        pss / 1024.0, 8.0, double(pss) / (8 * 1024), peak / 1024.0, own / 1024.0);
    std::printf("%-44s %10lld %10d %8s  0\n", "layer wake-ups in an idle minute", after - before, 0, "-");
    // The spread behind the medians: a busy machine shows here first.
    const auto spread = [](const char *name, const std::vector<double> &values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("  %-24s %.3f-%.3f over %zu rounds\n", name, *low, *high, values.size());
    };
    std::printf("rounds:\n");
    spread("TCP plain", plain.rate);
    spread("TCP both ends", both.rate);
    spread("TCP client only", clientOnly.rate);
    spread("TCP floor relay", relay.rate);
    spread("ping plain", plain.ping);
    spread("ping both ends", both.ping);
    spread("ping client only", clientOnly.ping);
    spread("ping floor relay", relay.ping);
    return 0;
}
