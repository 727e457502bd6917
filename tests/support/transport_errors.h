#pragma once

#include "records/errors.h"

#include <QNetworkReply>
#include <exception>
#include <gtest/gtest.h>
#include <optional>

// The Qt network error a TransportError in `error` carries; any other
// failure (or none) fails the test and gives nothing.
inline std::optional<int> transportCode(const std::exception_ptr &error)
{
    if (!error) {
        ADD_FAILURE() << "no failure where a transport error was expected";
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        return transport.code;
    } catch (...) {
        ADD_FAILURE() << qPrintable(errorText(std::current_exception()));
    }
    return std::nullopt;
}

// A request given up for its time limit: Qt names the abort either way.
inline bool timedOut(std::optional<int> code)
{
    return code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError;
}
