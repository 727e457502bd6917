#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>

// Runs the event loop until the condition holds; false once `limit` has
// passed with it still false. For callers that must wait where they stand
// outside a coroutine: the one-shot commands of the command line, and tests.
// The loop sleeps until an event comes; the heartbeat is one, so a condition
// no event touches is asked again at least that often.
template<typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit,
    std::chrono::milliseconds heartbeat = std::chrono::milliseconds(20))
{
    QDeadlineTimer deadline(limit);
    QTimer beat;
    beat.start(heartbeat);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
