/*
 * Folds any number of overlapping activation attempts into one platform request and turns its
 * answer into waiter results, a presence value and localized messages. ensure() queues a waiter
 * and submits a request if none is pending; the Delegate passes the platform's answers to the
 * handlers, which drop those for a request that is no longer current and release the whole queue
 * through finishAll(). cancel() and the destructor release the same queue with Cancelled. Once a
 * request has completed, ensure() returns at once for the rest of the object's life.
 */
#include "vpn/tunnel_extension.h"

#include "platform/system_info.h"
#include "platform/workspace.h"
#include "protocol/extension_contract.h"
#include "text/interface_language.h"

namespace {

QString notInstalledText(const SystemInfo &system, const InterfaceLanguage &language)
{
    // clang-format off
    return localizedIn(language, "Запустите установленный %@: только установленная программа может управлять туннелем.", system.displayName());
    // clang-format on
}

} // namespace

bool needsInstallGuide(ExtensionActivation::Presence presence)
{
    using Presence = ExtensionActivation::Presence;
    switch (presence) {
    case Presence::absent:
    case Presence::notListening:
        return true;
    case Presence::reachable:
    case Presence::notPermitted:
        return false;
    }
    return false;
}

std::optional<ExtensionActivation::Presence> presenceAfter(const SystemError &error)
{
    using Presence = ExtensionActivation::Presence;
    // A code means something only within its domain, so an equal number from elsewhere must not be
    // read as a presence.
    if (error.domain != QLatin1String(ExtensionActivation::errorDomain)) return std::nullopt;
    switch (error.code) {
    case ExtensionActivation::extensionNotFound:
        return Presence::absent;
    // Leads to the install guide through needsInstallGuide(), while a policy refusal below does
    // not.
    case ExtensionActivation::unknown:
        return Presence::notListening;
    case ExtensionActivation::forbiddenBySystemPolicy:
        return Presence::notPermitted;
    default:
        return std::nullopt;
    }
}

// Requests hold their delegate weakly, so answers that arrive after this
// object is gone are dropped.
class TunnelExtension::Delegate final : public ActivationDelegate {
public:
    explicit Delegate(TunnelExtension &owner)
        : owner(owner)
    {
    }

    ReplacementAction actionForReplacement(const ActivationRequest &) override
    {
        return ReplacementAction::replace;
    }
    void needsUserApproval(const ActivationRequest &request) override { owner.onNeedsApproval(request); }
    void finished(const ActivationRequest &request, Result result) override
    {
        owner.onFinished(request, result);
    }
    void failed(const ActivationRequest &request, const SystemError &error) override
    {
        owner.onFailed(request, error);
    }

private:
    TunnelExtension &owner;
};

// The first presence is read here without a signal; later changes go through setPresence(), which
// compares with it.
TunnelExtension::TunnelExtension(ExtensionActivation &activation, const SystemInfo &system,
    Workspace &workspace, const InterfaceLanguage &language, QObject *parent)
    : QObject(parent)
    , activation(activation)
    , system(system)
    , workspace(workspace)
    , language(language)
    , delegate(std::make_shared<Delegate>(*this))
    , presence(activation.presence())
{
}

// Waiters resume later from the event loop, after this object is gone; ensure()
// touches nothing of it once resumed.
TunnelExtension::~TunnelExtension()
{
    finishAll(std::make_exception_ptr(Cancelled()));
}

bool TunnelExtension::installed() const
{
    // The system activates providers only for installed applications.
    return system.bundlePath().startsWith(system.installedLocationPrefix());
}

QCoro::Task<> TunnelExtension::ensure()
{
    if (activated) co_return;

    // Checked before a waiter is queued, so this failure leaves neither a waiter nor a request
    // behind.
    if (!installed()) throw ClientError(notInstalledText(system, language));

    auto waiter = std::make_shared<OneShot<>>();
    waiters.append(waiter);
    // Later callers join the pending request: three calls in a row make three waiters and one
    // submit. Both the waiter and `current` are in place before submit(), so even an answer given
    // inside that call would be recognised and delivered.
    if (!current) {
        current = std::make_shared<ActivationRequest>(
            ExtensionContract::identifier(system.bundleIdentifier()), delegate);
        activation.submit(current);
    }
    co_await *waiter;
}

void TunnelExtension::cancel()
{
    // With nothing pending these steps change nothing, so VPN::halt() can call this each time.
    // `activated` is left as it is.
    setAwaitingApproval(false);
    current.reset();
    finishAll(std::make_exception_ptr(Cancelled()));
}

void TunnelExtension::openSettings()
{
    const QUrl address = system.extensionSettingsAddress();
    if (address.isValid() && !address.isEmpty()) workspace.open(address);
}

QString TunnelExtension::failureText(const SystemError &error) const
{
    if (error.domain != QLatin1String(ExtensionActivation::errorDomain)) return error.description;
    switch (error.code) {
    case ExtensionActivation::requestCanceled:
    case ExtensionActivation::requestSuperseded:
        return localizedIn(language, "Подключение к службе туннеля отменено.");
    case ExtensionActivation::authorizationRequired:
        return localizedIn(
            language, "Включите службу туннеля %@ и подключитесь снова.", system.displayName());
    case ExtensionActivation::unsupportedParentBundleLocation:
        return notInstalledText(system, language);
    default:
        // The code is kept for diagnosis: description "Denied" with an unlisted code 99 ends as
        // "Denied [99]".
        return localizedIn(language, "Служба туннеля недоступна: %@",
            error.description + QStringLiteral(" [") + QString::number(error.code) + u']');
    }
}

void TunnelExtension::refreshPresence()
{
    setPresence(activation.presence());
}

void TunnelExtension::setPresence(ExtensionActivation::Presence now)
{
    // The signal follows serviceMissing, not the presence itself: absent to notListening emits
    // nothing, notListening to reachable does.
    const bool was = serviceMissing();
    presence = now;
    if (serviceMissing() != was) emit serviceMissingChanged();
}

void TunnelExtension::setAwaitingApproval(bool on)
{
    if (approvalPending == on) return;
    approvalPending = on;
    emit awaitingApprovalChanged();
}

void TunnelExtension::finishAll(std::exception_ptr error)
{
    // The list is emptied before anyone is resumed, so a waiter added meanwhile lands in the new
    // list and none is completed twice. A null error means success.
    const auto resumed = std::exchange(waiters, {});
    for (const auto &waiter : resumed) {
        if (error)
            waiter->fail(error);
        else
            waiter->finish({});
    }
}

void TunnelExtension::onNeedsApproval(const ActivationRequest &request)
{
    if (isCurrent(request)) setAwaitingApproval(true);
}

void TunnelExtension::onFinished(const ActivationRequest &request, ActivationDelegate::Result result)
{
    if (!isCurrent(request)) return;
    // Cleared before the waiters are released, so a new ensure() can submit again. This may drop
    // the last reference to `request`, which must not be read from here on.
    current.reset();
    setAwaitingApproval(false);
    if (result == ActivationDelegate::Result::completed) {
        activated = true;
        setPresence(ExtensionActivation::Presence::reachable);
        finishAll(nullptr);
    } else {
        // `activated` stays false on this path, so the next ensure() submits a new request.
        finishAll(std::make_exception_ptr(ClientError(localizedIn(
            language, "Перезапустите службу туннеля pelno-tunneld, чтобы завершить установку."))));
    }
}

void TunnelExtension::onFailed(const ActivationRequest &request, const SystemError &error)
{
    if (!isCurrent(request)) return;
    current.reset();
    setAwaitingApproval(false);
    // An error that tells nothing of the presence keeps the last known one.
    if (const auto seen = presenceAfter(error)) setPresence(*seen);
    finishAll(std::make_exception_ptr(ClientError(failureText(error))));
}
