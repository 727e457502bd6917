#pragma once

#include "async/spin.h"
#include "records/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QTimer>
#include <exception>
#include <memory>

// The end of a task that runs on while the test drives the event loop.
struct TaskEnd {
    bool done = false;
    std::exception_ptr error;

    bool succeeded() const { return done && !error; }
    QString errorText() const { return error ? ::errorText(error) : QString(); }
    bool cancelled() const { return error && isCancelled(error); }
};

inline QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<TaskEnd> outcome)
{
    try {
        co_await task;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline std::shared_ptr<TaskEnd> launch(QCoro::Task<> task)
{
    auto outcome = std::make_shared<TaskEnd>();
    auto tracker = track(std::move(task), outcome);
    Q_UNUSED(tracker);
    return outcome;
}

// Runs the event loop until the condition holds (false after five seconds).
// Unlike QTest::qWaitFor it does not sleep between rounds, so millisecond
// timers fire on time.
template<typename Condition> bool settle(Condition condition, int milliseconds = 5000)
{
    return spinUntil(
        std::move(condition), std::chrono::milliseconds(milliseconds), std::chrono::milliseconds(5));
}

// Runs the event loop for a while so that whatever is going to happen happens.
inline void idle(int milliseconds = 40)
{
    settle([] { return false; }, milliseconds);
}

inline std::shared_ptr<TaskEnd> finished(QCoro::Task<> task)
{
    auto outcome = launch(std::move(task));
    settle([&] { return outcome->done; });
    return outcome;
}
