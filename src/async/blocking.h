#pragma once

#include "async/one_shot.h"

#include <QThreadPool>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

// The one way to make a blocking call (a lookup, a keychain call, a file
// read): it runs on one of a pool's threads, and its result, or the exception
// it throws, is delivered to `shot`. Whoever else holds the shot may deliver
// first (a time-out); a call still queued by then is not made.
template<typename T, typename Call>
void startBlocking(QThreadPool &pool, std::shared_ptr<OneShot<T>> shot, Call call)
{
    pool.start([shot = std::move(shot), call = std::move(call)]() mutable {
        if (shot->isFinished()) return;
        try {
            shot->finish(call());
        } catch (...) {
            shot->fail(std::current_exception());
        }
    });
}

// The result of a blocking call on `pool`, awaited on the main loop. The pool
// is used before the first suspension only.
template<typename Call> QCoro::Task<std::invoke_result_t<Call &>> runBlocking(QThreadPool &pool, Call call)
{
    using Result = std::invoke_result_t<Call &>;
    auto shot = std::make_shared<OneShot<Result>>();
    startBlocking(pool, shot, std::move(call));
    Result result = co_await *shot;
    co_return result;
}
