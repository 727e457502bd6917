#pragma once

#include "async/cancellation.h"
#include "tunneld/journal.h"
#include "tunneld/uapi.h"
#include "tunneld/wg_config.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/types.h>
#include <utility>
#include <vector>

// Where the programs and files of the system are; tests point them at fakes.
struct TunnelSettings {
    QString interfaceName = QStringLiteral("pelno0");
    QString wireguardGo = QStringLiteral("/usr/bin/wireguard-go");
    QString amneziawgGo = QStringLiteral("/usr/bin/amneziawg-go");
    // Our own AmneziaWG layer, put in front of the WireGuard engine when no
    // AmneziaWG engine is installed; main() places it beside the service.
    QString awgLayer = QStringLiteral("/usr/sbin/pelno-awg");
    QString wg = QStringLiteral("/usr/bin/wg");
    QString awg = QStringLiteral("/usr/bin/awg"); // the amneziawg kernel interface's tool
    QString ip = QStringLiteral("/sbin/ip");
    QString resolvectl = QStringLiteral("/usr/bin/resolvectl");
    QString nft = QStringLiteral("/usr/sbin/nft");
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    // The userspace engines' control sockets. wireguard-go builds this folder in (no option or
    // variable moves it, and wg(8) looks there too), so the service has no option for it:
    // only tests point it elsewhere, at a fake engine.
    QString uapiDir = QStringLiteral("/var/run/wireguard");
    QString sysctlDir = QStringLiteral("/proc/sys");
    QString stateDir = QStringLiteral("/var/lib/pelno");
    int table = 51820; // routing table and fwmark of full tunnels
};

struct TunnelPlan {
    WgConfig config;
    QList<WgNetwork> exclude; // kept out of the tunnel
    bool excludeLocal = false; // private and link-local ranges kept out of the tunnel
    bool killSwitch = false; // the engine's packets are marked for the kill switch to let them pass
    QString protocol; // "WireGuard", "AmneziaWG 1.0" … "AmneziaWG 3+"; from the parameters when empty
    uid_t owner = 0; // whose start it is: what is remembered of it is remembered for that uid
};

// One tunnel on this machine: brings it up step by step and takes it down
// again. Each system change is logged and journaled before it is made and
// remembered with its undo; a failed step undoes everything done so far.
// Owned by a shared_ptr: whoever awaits one of its coroutines keeps a copy
// of that until the await ends, so the tunnel outlives its coroutines.
class Tunnel : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;
    // The journal, when given, outlives the tunnel.
    Tunnel(TunnelSettings settings, TunnelPlan plan, Log log, Journal *journal);
    ~Tunnel() override;

    // Throws TunnelFailure (after undoing what it did) or Cancelled when
    // cancel() was called meanwhile.
    QCoro::Task<> up();
    QCoro::Task<> down();
    // More networks while up: through the tunnel (allowed IPs and routes) for a
    // tunnel of chosen networks, kept out of it for a full tunnel.
    QCoro::Task<> addNetworks(QList<WgNetwork> networks);
    // More networks kept out of the tunnel while up, whatever its own networks.
    QCoro::Task<> excludeNetworks(QList<WgNetwork> networks);
    void cancel() { cancellation.cancel(); }

    // Status lines for the app: "engine=up", the engine's name, the layer's
    // packet counts, the engine's keepalive, handshake and traffic figures,
    // or "engine=down". Never a key.
    QCoro::Task<QByteArray> statusLines();
    bool answered() const { return wasAnswered; }

signals:
    // The userspace engine or the AmneziaWG layer ended while the tunnel was up.
    void engineStopped();

private:
    enum class Engine { None, Kernel, Userspace };

    QCoro::Task<> change(QStringList arguments, Undo undo);
    // A change that may meet its own like left by an earlier tunnel: that is
    // cleared (with `stale`) and the change made again.
    QCoro::Task<> replacing(QStringList arguments, Undo undo, QStringList stale);
    void remember(Undo &undo);
    QCoro::Task<> addRule(QString family, QStringList rule);
    Undo command(const QStringList &arguments) const;
    Undo withInterface(const QStringList &arguments) const;
    QCoro::Task<> run(QString program, QStringList arguments, QByteArray input);
    QCoro::Task<> run(QString program, QStringList arguments)
    {
        return run(std::move(program), std::move(arguments), QByteArray());
    }
    QCoro::Task<> stopEngine();
    QCoro::Task<> undoAll();
    // A run of ip commands of one family (the rules, a rule or route per network) as one program run.
    QCoro::Task<> undoBatch(std::vector<Undo> run);
    qsizetype batchableRun() const; // of the newest undos
    void checkCancelled() const;

    QCoro::Task<QStringList> resolveEndpoints();
    QCoro::Task<> createInterface(QStringList endpoints);
    QCoro::Task<bool> createKernelLink(QString type);
    bool layerCarries(const QStringList &endpoints) const;
    QCoro::Task<> startLayer(QString endpoint);
    QCoro::Task<> stopLayer();
    void readLayer();
    QCoro::Task<QByteArray> layerStats();
    std::optional<quint32> engineMark() const;
    QString protocolLabel() const;
    QCoro::Task<> removeStaleInterface();
    QCoro::Task<> startUserspace(QString program);
    QCoro::Task<> configure(QStringList endpoints);
    QCoro::Task<> addAddresses();
    QCoro::Task<> addRoutes();
    QCoro::Task<> addRoute(WgNetwork network);
    QCoro::Task<> removeRoute(WgNetwork network);
    QCoro::Task<> addExcludeRule(WgNetwork network);
    QCoro::Task<> setDns();
    QCoro::Task<> setResolvConf();
    QCoro::Task<std::optional<UapiLines>> engineStatus();
    void setSysctl(const QString &key, const QByteArray &value);

    QString uapiSocket() const;
    bool hasDefaultRoute(bool v6) const;
    QByteArray uapiSetRequest(const QStringList &endpoints) const;
    QByteArray kernelConfig(const QStringList &endpoints) const;

    TunnelSettings settings;
    TunnelPlan plan;
    Log log;
    Journal *journal;
    Engine engine = Engine::None;
    QString kernelTool; // wg, or awg for the amneziawg interface type
    bool amneziaEngine = false; // the engine itself speaks AmneziaWG
    QString engineName; // as the status lines name it: "kernel", "wireguard-go", "pelno-awg+kernel", …
    std::unique_ptr<QProcess> process;
    // The AmneziaWG layer and what it said: its "ready" line, its last
    // "stats" line and how many of those came.
    std::unique_ptr<QProcess> layer;
    QString layerAddress; // where the engine sends: the layer's loopback port
    QByteArray layerReady, layerCounts;
    quint64 layerAnswers = 0;
    std::vector<Undo> undos;
    QList<WgNetwork> mainRoutes; // the tunnel's routes in the main table, excluded networks cut out
    CancelToken cancellation;
    bool isUp = false;
    bool wasAnswered = false;
    bool stopping = false;
    std::vector<std::pair<QString, QString>> resolved; // endpoint names and their addresses, this bring-up
};
