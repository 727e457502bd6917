#pragma once

#include "async/one_shot.h"
#include "platform/extension_activation.h"
#include "records/errors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

class InterfaceLanguage;

class SystemInfo;
class Workspace;

// The install guide is due while the tunnel service is not installed or not
// running. An account the service refuses is told which group to join instead.
bool needsInstallGuide(ExtensionActivation::Presence presence);
// What a failed activation tells of the service's presence; nothing for
// failures that say nothing of it.
std::optional<ExtensionActivation::Presence> presenceAfter(const SystemError &error);

// Activates the tunnel provider once per run of the application. Any number of
// connect attempts may wait for one request; each is resumed exactly once.
class TunnelExtension : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool awaitingApproval READ awaitingApproval NOTIFY awaitingApprovalChanged)
    // Runs from the installed place: only then may it use the tunnel service.
    Q_PROPERTY(bool installed READ installed CONSTANT)
    // The tunnel service is not installed or not running: the install guide says how to start it.
    Q_PROPERTY(bool serviceMissing READ serviceMissing NOTIFY serviceMissingChanged)
public:
    // Its texts are in `language`.
    TunnelExtension(ExtensionActivation &activation, const SystemInfo &system, Workspace &workspace,
        const InterfaceLanguage &language, QObject *parent = nullptr);
    ~TunnelExtension() override;

    bool awaitingApproval() const { return approvalPending; }
    bool active() const { return activated; }
    bool installed() const;
    bool serviceMissing() const { return needsInstallGuide(presence); }
    // Looks at the service again, as the platform sees it now.
    Q_INVOKABLE void refreshPresence();

    // Returns once the provider is active; throws ClientError or Cancelled.
    QCoro::Task<> ensure();
    // Gives up the pending request: every waiter fails with Cancelled, and the
    // request's later answers are ignored.
    Q_INVOKABLE void cancel();
    // Opens the page where the user allows the tunnel provider.
    Q_INVOKABLE void openSettings();

    QString failureText(const SystemError &error) const;

signals:
    void awaitingApprovalChanged();
    void serviceMissingChanged();

private:
    class Delegate;
    friend class Delegate;

    void setAwaitingApproval(bool on);
    void setPresence(ExtensionActivation::Presence now);
    bool isCurrent(const ActivationRequest &request) const { return current.get() == &request; }
    void finishAll(std::exception_ptr error);
    void onNeedsApproval(const ActivationRequest &request);
    void onFinished(const ActivationRequest &request, ActivationDelegate::Result result);
    void onFailed(const ActivationRequest &request, const SystemError &error);

    ExtensionActivation &activation;
    const SystemInfo &system;
    Workspace &workspace;
    const InterfaceLanguage &language;
    std::shared_ptr<Delegate> delegate;

    bool approvalPending = false;
    bool activated = false;
    ExtensionActivation::Presence presence = ExtensionActivation::Presence::reachable;
    QList<std::shared_ptr<OneShot<>>> waiters;
    std::shared_ptr<ActivationRequest> current;
};
