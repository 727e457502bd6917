#pragma once

#include "async/cancellation.h"
#include "core/model.h"
#include "vpn/domain_follow.h"
#include "vpn/vpn.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Clock;
class ExtensionActivation;
class Keychain;
class SystemInfo;
class VpnPreferences;
class Workspace;

// Ties the store to the VPN control: runs connect attempts, keeps the
// subscriptions fresh, and lets go of a tunnel whose server is no longer
// usable. One per process, on the main thread.
class Controller : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(bool startedUp READ startedUp NOTIFY startedUpChanged)
    // The connect button and the tray's connect item may be used now.
    Q_PROPERTY(bool canToggle READ canToggle NOTIFY canToggleChanged)
    // The objects the screens observe; they live as long as the controller.
    Q_PROPERTY(Model *model READ modelObject CONSTANT)
    Q_PROPERTY(VPN *vpn READ vpnObject CONSTANT)
    Q_PROPERTY(TunnelExtension *tunnelExtension READ tunnelExtensionObject CONSTANT)

public:
    struct Platform {
        Keychain &keychain;
        VpnPreferences &preferences;
        ExtensionActivation &activation;
        const SystemInfo &system;
        Workspace &workspace;
        const Clock &clock;
    };
    // A pause of whole seconds; it ends early, without failing, when the
    // controller is destroyed. Tests pass a short one.
    using Sleep = std::function<QCoro::Task<>(std::chrono::seconds)>;
    struct Timing {
        VPN::Timing vpn {};
        Sleep sleep {}; // empty: real time
        bool startUp = true; // run the start-up task and its periodic loop
        Model::Timing model {};
    };

    // The service's settle wait never exceeds this.
    static constexpr std::chrono::seconds longestWait { 15 };

    Controller(Platform platform, Timing timing, QObject *parent = nullptr);
    explicit Controller(Platform platform, QObject *parent = nullptr)
        : Controller(platform, Timing {}, parent)
    {
    }
    ~Controller() override;

    Model &model() const { return *model_; }
    VPN &vpn() const { return *vpn_; }
    Model *modelObject() const { return model_.get(); }
    VPN *vpnObject() const { return vpn_.get(); }
    TunnelExtension *tunnelExtensionObject() const { return &vpn_->tunnelExtension(); }
    bool preparing() const { return preparing_; }
    // What decides whether toggle() is offered.
    struct ToggleState {
        bool preparing = false; // the controller's
        bool vpnPreparing = false;
        bool active = false; // VPN::isActive
        bool disconnecting = false; // the VPN's status is disconnecting
        bool awaitingApproval = false; // the tunnel service waits for the user's approval
    };
    // Not while the tunnel goes down, nor while an attempt prepares a tunnel
    // that is not up yet, unless the service waits for approval (toggle then
    // gives the attempt up).
    static bool canToggle(const ToggleState &state);
    ToggleState toggleState() const;
    bool canToggle() const { return canToggle(toggleState()); }
    // Set once the start-up steps before the periodic loop are done.
    bool startedUp() const { return startedUp_; }

    // What a refresh pass did, for a caller that reports it (the interface
    // hears only through the store's message).
    struct RefreshReport {
        bool ran = false; // false: another pass or an import was under way
        int refreshed = 0;
        QStringList failures; // why each of the others was not refreshed
    };

    Q_INVOKABLE void connectServer(const QString &id);
    Q_INVOKABLE bool toggle();
    Q_INVOKABLE void select(const QString &id);
    QCoro::Task<RefreshReport> refreshStale();
    QCoro::Task<RefreshReport> refreshAll();
    Q_INVOKABLE void stopIfGone();

    // The seconds the periodic loop sleeps between passes.
    std::chrono::seconds refreshPause() const;

public slots:
    // The application came to the front: read the store again if it could
    // not be read, then refresh what is stale. The desktop program calls it
    // on its application-state change (app/activation.h).
    void activated();

signals:
    void preparingChanged();
    void startedUpChanged();
    void canToggleChanged();

private:
    void setPreparing(bool on);
    QCoro::Task<> run(QString id, CancelToken attempt);
    QCoro::Task<RefreshReport> refresh(bool staleOnly);
    QCoro::Task<> pause(std::chrono::seconds length);
    // A real-time pause that cancelling `attempt` cuts short.
    static QCoro::Task<> realPause(std::chrono::seconds length, CancelToken attempt);
    static QCoro::Task<> startUp(QPointer<Controller> self, CancelToken lifetime);
    static QCoro::Task<> onActivation(QPointer<Controller> self, CancelToken lifetime);

    Timing timing_;
    const Clock &clock_;
    std::unique_ptr<Model> model_;
    std::unique_ptr<VPN> vpn_;
    std::unique_ptr<DomainFollow> domains_;
    bool preparing_ = false;
    bool startedUp_ = false;
    // The current connect attempt; cancelling it ends its settle wait at once,
    // a preparation runs to its end and the attempt stops after it.
    CancelToken attempt_;
    // Cancelled when the controller goes; its own tasks end then.
    CancelToken lifetime_;
};
