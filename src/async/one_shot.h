#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

// A value that one coroutine waits for and that any thread may deliver. The
// first delivery wins and later ones do nothing, so a reply, a send failure and
// a time-out can race for it. The waiter always resumes later on the main
// thread's event loop, never inside the delivering call, except through
// finishHere.
template<typename T = std::monostate> class OneShot {
public:
    // Whether this call was the one that delivered.
    bool finish(T result) { return deliver(std::move(result), nullptr); }
    bool fail(std::exception_ptr error) { return deliver(std::nullopt, std::move(error)); }

    // Delivers like finish() and resumes the waiter inside this call, also
    // one whose resumption is already queued by an earlier delivery. Main
    // thread only; for a cancel, so that an owner cancelling as it goes
    // leaves no frame suspended on an event loop that may never turn again.
    bool finishHere(T result)
    {
        std::coroutine_handle<> waiting;
        std::shared_ptr<Resumption> queued;
        bool delivered = false;
        {
            std::lock_guard guard(lock);
            if (!done) {
                done = true;
                delivered = true;
                value = std::move(result);
                waiting = std::exchange(continuation, {});
            } else {
                queued = std::exchange(scheduled, {});
            }
        }
        // Either may end the frame that holds this shot: nothing of it is used after.
        if (waiting) waiting.resume();
        if (queued) queued->resume();
        return delivered;
    }

    bool isFinished() const
    {
        std::lock_guard guard(lock);
        return done;
    }

    auto operator co_await()
    {
        struct Awaiter {
            OneShot &shot;
            bool await_ready() const { return shot.isFinished(); }
            bool await_suspend(std::coroutine_handle<> waiting)
            {
                std::lock_guard guard(shot.lock);
                if (shot.done) return false;
                shot.continuation = waiting;
                return true;
            }
            T await_resume()
            {
                std::lock_guard guard(shot.lock);
                if (shot.error) std::rethrow_exception(shot.error);
                return std::move(*shot.value);
            }
        };
        return Awaiter { *this };
    }

private:
    // A queued resumption; whichever of the event loop and finishHere comes
    // first resumes, the other finds nothing to do.
    struct Resumption {
        explicit Resumption(std::coroutine_handle<> waiting)
            : handle(waiting.address())
        {
        }
        void resume()
        {
            if (void *const address = handle.exchange(nullptr))
                std::coroutine_handle<>::from_address(address).resume();
        }
        std::atomic<void *> handle;
    };

    bool deliver(std::optional<T> result, std::exception_ptr failure)
    {
        std::shared_ptr<Resumption> resumption;
        {
            std::lock_guard guard(lock);
            if (done) return false;
            done = true;
            value = std::move(result);
            error = std::move(failure);
            if (const auto waiting = std::exchange(continuation, {})) {
                resumption = std::make_shared<Resumption>(waiting);
                scheduled = resumption;
            }
        }
        if (resumption)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resumption] { resumption->resume(); }, Qt::QueuedConnection);
        return true;
    }

    mutable std::mutex lock;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
    std::shared_ptr<Resumption> scheduled;
};
