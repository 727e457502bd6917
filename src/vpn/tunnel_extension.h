#pragma once

#include "async/one_shot.h"
#include "platform/extension_activation.h"
#include "records/errors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <memory>

class SystemInfo;
class Workspace;

// Activates the tunnel provider once per run of the application. Any number of
// connect attempts may wait for one request; each is resumed exactly once.
class TunnelExtension : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool awaitingApproval READ awaitingApproval NOTIFY awaitingApprovalChanged)
    // Runs from the installed place: only then may it use the tunnel service.
    Q_PROPERTY(bool installed READ installed CONSTANT)
public:
    TunnelExtension(ExtensionActivation &activation, const SystemInfo &system, Workspace &workspace,
        QObject *parent = nullptr);
    ~TunnelExtension() override;

    bool awaitingApproval() const { return approvalPending; }
    bool active() const { return activated; }
    bool installed() const;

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

private:
    class Delegate;
    friend class Delegate;

    void setAwaitingApproval(bool on);
    bool isCurrent(const ActivationRequest &request) const { return current.get() == &request; }
    void finishAll(std::exception_ptr error);
    void onNeedsApproval(const ActivationRequest &request);
    void onFinished(const ActivationRequest &request, ActivationDelegate::Result result);
    void onFailed(const ActivationRequest &request, const SystemError &error);

    ExtensionActivation &activation;
    const SystemInfo &system;
    Workspace &workspace;
    std::shared_ptr<Delegate> delegate;

    bool approvalPending = false;
    bool activated = false;
    QList<std::shared_ptr<OneShot<>>> waiters;
    std::shared_ptr<ActivationRequest> current;
};
