#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <mutex>
#include <optional>
#include <variant>

// A value that one coroutine waits for and that any thread may deliver. The
// first delivery wins and later ones do nothing, so a reply, a send failure and
// a time-out can race for it. The waiter always resumes later on the main
// thread's event loop, never inside the delivering call.
template<typename T = std::monostate> class OneShot {
public:
    // Whether this call was the one that delivered.
    bool finish(T result) { return deliver(std::move(result), nullptr); }
    bool fail(std::exception_ptr error) { return deliver(std::nullopt, std::move(error)); }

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
    bool deliver(std::optional<T> result, std::exception_ptr failure)
    {
        std::coroutine_handle<> waiting;
        {
            std::lock_guard guard(lock);
            if (done) return false;
            done = true;
            value = std::move(result);
            error = std::move(failure);
            waiting = std::exchange(continuation, {});
        }
        if (waiting)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        return true;
    }

    mutable std::mutex lock;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
};
