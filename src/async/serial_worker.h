#pragma once

#include "async/blocking.h"

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <thread>
#include <type_traits>
#include <utility>

// One thread for blocking calls that must not overlap or change order (the
// keychain's): jobs run one after another in the order they were handed over,
// and each caller awaits its own result on the main loop. A job's exception
// reaches its caller.
class SerialWorker {
public:
    // A job handed over that was not started when the worker let go.
    struct Gone : std::exception {
        const char *what() const noexcept override { return "The worker went before the job ran"; }
    };

    // Going away waits this long for the jobs handed over, then as long
    // again after `interrupt`, which asks the job in hand to give up.
    static constexpr std::chrono::milliseconds defaultPatience { 400 };

    explicit SerialWorker(
        std::function<void()> interrupt = {}, std::chrono::milliseconds patience = defaultPatience)
        : pool_(new QThreadPool)
        , interrupt_(std::move(interrupt))
        , patience_(patience)
    {
        pool_->setMaxThreadCount(1);
        pool_->setExpiryTimeout(-1);
    }
    // Lets the job in hand and the queued ones finish first, within the
    // patience. A job that does not return even when interrupted (an unlock
    // prompt left open) must not hold the program: the jobs not started are
    // not made, and the thread is left to end the one in hand on its own,
    // so what that job uses must outlive it (or be owned by it).
    ~SerialWorker()
    {
        if (!pool_->waitForDone(int(patience_.count()))) {
            stopped_->store(true);
            if (interrupt_) interrupt_();
            if (!pool_->waitForDone(int(patience_.count()))) {
                std::thread([pool = pool_] {
                    pool->waitForDone();
                    delete pool;
                }).detach();
                return;
            }
        }
        delete pool_;
    }
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    template<typename Job> QCoro::Task<std::invoke_result_t<Job &>> run(Job job)
    {
        const auto guarded = [stopped = stopped_, job = std::move(job)]() mutable {
            if (stopped->load()) throw Gone();
            return job();
        };
        return runBlocking(*pool_, guarded);
    }

private:
    QThreadPool *pool_;
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> interrupt_;
    std::chrono::milliseconds patience_;
};
