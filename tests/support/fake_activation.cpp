#include "support/fake_activation.h"

#include <QCoreApplication>
#include <QTimer>

void FakeActivation::submit(std::shared_ptr<ActivationRequest> request)
{
    requests << request;
    if (!autoComplete) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [request] {
        if (const auto delegate = request->delegate.lock())
            delegate->finished(*request, ActivationDelegate::Result::completed);
    });
}

std::shared_ptr<ActivationRequest> FakeActivation::at(int index) const
{
    if (requests.isEmpty()) return nullptr;
    return requests.value(index < 0 ? requests.size() - 1 : index);
}

bool FakeActivation::askReplacement(ActivationDelegate::ReplacementAction *action, int index)
{
    const auto request = at(index);
    const auto delegate = request ? request->delegate.lock() : nullptr;
    if (!delegate) return false;
    *action = delegate->actionForReplacement(*request);
    return true;
}

bool FakeActivation::needsApproval(int index)
{
    const auto request = at(index);
    const auto delegate = request ? request->delegate.lock() : nullptr;
    if (!delegate) return false;
    delegate->needsUserApproval(*request);
    return true;
}

bool FakeActivation::finish(ActivationDelegate::Result result, int index)
{
    const auto request = at(index);
    const auto delegate = request ? request->delegate.lock() : nullptr;
    if (!delegate) return false;
    delegate->finished(*request, result);
    return true;
}

bool FakeActivation::fail(const SystemError &error, int index)
{
    const auto request = at(index);
    const auto delegate = request ? request->delegate.lock() : nullptr;
    if (!delegate) return false;
    delegate->failed(*request, error);
    return true;
}
