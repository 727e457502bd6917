#pragma once

#include "async/cancellation.h"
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
};

// One tunnel on this machine: brings it up step by step and takes it down
// again. Each system change is logged before it is made and remembered with
// its undo; a failed step undoes everything done so far.
class Tunnel : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;
    Tunnel(TunnelSettings settings, TunnelPlan plan, Log log);
    ~Tunnel() override;

    // Throws TunnelFailure (after undoing what it did) or Cancelled when
    // cancel() was called meanwhile.
    QCoro::Task<> up();
    QCoro::Task<> down();
    void cancel() { cancellation.cancel(); }

    // Status lines for the app: "engine=up" with the engine's keepalive,
    // handshake and traffic figures, or "engine=down". Never a key.
    QCoro::Task<QByteArray> statusLines();
    bool answered() const { return wasAnswered; }

    // Restores a resolv.conf left behind by a service that died while a tunnel was up.
    static void recoverResolvConf(const TunnelSettings &settings);

signals:
    // The userspace engine ended while the tunnel was up.
    void engineStopped();

private:
    struct Undo {
        enum Kind { Command, StopEngine, RestoreFile, RestoreSysctl } kind = Command;
        QString program {};
        QStringList arguments {};
        QString path {};
        QByteArray content {};
        bool existed = true;
    };
    enum class Engine { None, Kernel, Userspace };

    QCoro::Task<> change(QStringList arguments, Undo undo);
    QCoro::Task<> addRule(QString family, QStringList rule);
    Undo command(const QStringList &arguments) const;
    QCoro::Task<> run(QString program, QStringList arguments, QByteArray input);
    QCoro::Task<> run(QString program, QStringList arguments)
    {
        return run(std::move(program), std::move(arguments), QByteArray());
    }
    QCoro::Task<> runUndo(Undo undo);
    QCoro::Task<> undoAll();
    void checkCancelled() const;

    QCoro::Task<QStringList> resolveEndpoints();
    QCoro::Task<> createInterface();
    QCoro::Task<> startUserspace(QString program);
    QCoro::Task<> configure(QStringList endpoints);
    QCoro::Task<> addAddresses();
    QCoro::Task<> addRoutes();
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
    Engine engine = Engine::None;
    std::unique_ptr<QProcess> process;
    std::vector<Undo> undos;
    CancelToken cancellation;
    bool isUp = false;
    bool wasAnswered = false;
    bool stopping = false;
};
