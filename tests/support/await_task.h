#pragma once

#include <QCoreApplication>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

// Runs a task to its end in a nested event loop and hands back its value or
// the exception it ended with (QCoro::waitFor alone never returns from a
// task that throws).
template<typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename T> Outcome<T> awaitTask(QCoro::Task<T> task)
{
    auto capture = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome<T>> {
        Outcome<T> outcome;
        try {
            outcome.value = co_await std::move(inner);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    return QCoro::waitFor(capture(std::move(task)));
}

// The same for a task without a value: the exception it ended with, or null.
inline std::exception_ptr awaitTask(QCoro::Task<> task)
{
    auto capture = [](QCoro::Task<> inner) -> QCoro::Task<Outcome<bool>> {
        Outcome<bool> outcome;
        try {
            co_await std::move(inner);
            outcome.value = true;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    return QCoro::waitFor(capture(std::move(task))).error;
}
