#pragma once

#include "async/cancellation.h"
#include "async/one_shot.h"

#include <QTimer>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

// Waits `length` of real time. Cancelling `token` ends the wait at once, and
// inside cancel(): an owner that cancels as it goes leaves no frame waiting
// on an event loop that may never turn again. So, after the wait, the waiter
// checks the token before it touches its owner.
inline QCoro::Task<> pauseFor(std::chrono::milliseconds length, CancelToken token, Qt::TimerType type)
{
    auto shot = std::make_shared<OneShot<>>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(type);
    QObject::connect(&timer, &QTimer::timeout, [shot] { shot->finish({}); });
    timer.start(length);
    const auto wake = token.onCancel([shot] { shot->finishHere({}); });
    co_await *shot;
}

inline QCoro::Task<> pauseFor(std::chrono::milliseconds length, CancelToken token)
{
    return pauseFor(length, std::move(token), Qt::CoarseTimer);
}
