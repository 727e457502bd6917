#pragma once

#include "platform/extension_activation.h"

#include <QList>
#include <memory>

// Keeps every submitted request; the test answers them as the system would,
// on the main thread. With autoComplete each request completes on the next
// turn of the event loop.
class FakeActivation : public ExtensionActivation {
public:
    QList<std::shared_ptr<ActivationRequest>> requests;
    bool autoComplete = false;
    // What presence() reports.
    Presence seen = Presence::reachable;

    void submit(std::shared_ptr<ActivationRequest> request) override;
    Presence presence() const override { return seen; }

    // Answers for request `index` (the latest when negative). Each returns
    // false when the request's delegate is gone.
    bool askReplacement(ActivationDelegate::ReplacementAction *action, int index = -1);
    bool needsApproval(int index = -1);
    bool finish(ActivationDelegate::Result result, int index = -1);
    bool fail(const SystemError &error, int index = -1);

private:
    std::shared_ptr<ActivationRequest> at(int index) const;
};
