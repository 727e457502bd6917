#pragma once

#include <qcoro/qcorotask.h>
#include <utility>

// Lets a started task run on by itself: its frame lives until it ends, not
// until the caller's handle goes. A failure that escapes a detached task is
// dropped, so such a task reports its own failures and guards its object
// (QPointer) across every suspension.
template<typename T> void detach(QCoro::Task<T> &&task)
{
    [[maybe_unused]] QCoro::Task<T> running = std::move(task);
}
