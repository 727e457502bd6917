#pragma once

#include "async/one_shot.h"

#include <QThreadPool>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

// One thread for blocking calls that must not overlap or change order (the
// keychain's): jobs run one after another in the order they were handed over,
// and each caller awaits its own result on the main loop. A job's exception
// reaches its caller.
class SerialWorker {
public:
    SerialWorker()
    {
        pool_.setMaxThreadCount(1);
        pool_.setExpiryTimeout(-1);
    }
    // Lets the job in hand and the queued ones finish first: what they use
    // must outlive the worker.
    ~SerialWorker() { pool_.waitForDone(); }
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    template<typename Job> QCoro::Task<std::invoke_result_t<Job &>> run(Job job)
    {
        using Result = std::invoke_result_t<Job &>;
        auto shot = std::make_shared<OneShot<Result>>();
        pool_.start([shot, job = std::move(job)]() mutable {
            try {
                shot->finish(job());
            } catch (...) {
                shot->fail(std::current_exception());
            }
        });
        Result result = co_await *shot;
        co_return result;
    }

private:
    QThreadPool pool_;
};
