#pragma once

#include "records/errors.h"

#include <QString>
#include <memory>

class ActivationRequest;

// Answers about one activation request, called on the main thread.
class ActivationDelegate {
public:
    enum class ReplacementAction { cancel, replace };
    enum class Result { completed, willCompleteAfterReboot };

    virtual ~ActivationDelegate() = default;
    // Another version of the tunnel provider is installed.
    virtual ReplacementAction actionForReplacement(const ActivationRequest &request) = 0;
    // The user has to approve the provider before it can run.
    virtual void needsUserApproval(const ActivationRequest &request) = 0;
    virtual void finished(const ActivationRequest &request, Result result) = 0;
    virtual void failed(const ActivationRequest &request, const SystemError &error) = 0;
};

// One request to activate the tunnel provider; its identity is its address.
class ActivationRequest {
public:
    ActivationRequest(QString extensionIdentifier, std::weak_ptr<ActivationDelegate> requestDelegate)
        : identifier(std::move(extensionIdentifier))
        , delegate(std::move(requestDelegate))
    {
    }
    const QString identifier;
    // Held weakly: answers for a delegate that is gone are dropped.
    const std::weak_ptr<ActivationDelegate> delegate;
};

// Installs and activates the tunnel provider. A submitted request is answered
// through its delegate and cannot be withdrawn.
class ExtensionActivation {
public:
    // Failures carry this domain and one of these codes; other domains are the
    // system's own.
    static constexpr auto errorDomain = "ExtensionActivation";
    enum ErrorCode : qint64 {
        unknown = 1, // the provider is there but does not run
        extensionNotFound = 4, // no provider to activate
        forbiddenBySystemPolicy = 10, // the provider does not serve this user
        unsupportedParentBundleLocation = 3,
        requestCanceled = 11,
        requestSuperseded = 12,
        authorizationRequired = 13,
    };

    // What the platform sees of the tunnel service without asking it anything.
    enum class Presence {
        reachable, // someone listens where the service should
        absent, // nothing there: not installed or not started
        notListening, // left behind by a service that stopped
        notPermitted, // there, but closed to this account
    };

    virtual ~ExtensionActivation() = default;
    virtual void submit(std::shared_ptr<ActivationRequest> request) = 0;
    // Cheap enough to ask at start; systems that install the provider with the
    // application always have it.
    virtual Presence presence() const { return Presence::reachable; }
};
