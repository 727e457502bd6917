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
#include <vector>

// Where the programs and files of the system are; tests point them at fakes.
struct TunnelSettings {
    QString interfaceName = QStringLiteral("pelno0");
    QString wireguardGo = QStringLiteral("/usr/bin/wireguard-go");
    QString amneziawgGo = QStringLiteral("/usr/bin/amneziawg-go");
    QString wg = QStringLiteral("/usr/bin/wg");
    QString ip = QStringLiteral("/sbin/ip");
    QString resolvectl = QStringLiteral("/usr/bin/resolvectl");
    QString nft = QStringLiteral("/usr/sbin/nft");
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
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
};

// One tunnel on this machine: brings it up step by step and takes it down
// again. Each system change is logged and journaled before it is made and
// remembered with its undo; a failed step undoes everything done so far.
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

    // Status lines for the app: "engine=up" with the engine's keepalive,
    // handshake and traffic figures, or "engine=down". Never a key.
    QCoro::Task<QByteArray> statusLines();
    bool answered() const { return wasAnswered; }

signals:
    // The userspace engine ended while the tunnel was up.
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
    void checkCancelled() const;

    QCoro::Task<QStringList> resolveEndpoints();
    QCoro::Task<> createInterface();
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
    std::unique_ptr<QProcess> process;
    std::vector<Undo> undos;
    QList<WgNetwork> mainRoutes; // the tunnel's routes in the main table, excluded networks cut out
    CancelToken cancellation;
    bool isUp = false;
    bool wasAnswered = false;
    bool stopping = false;
};
