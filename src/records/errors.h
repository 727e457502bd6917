#pragma once

#include <QString>
#include <exception>

// Failures of asynchronous operations travel as exceptions through coroutines;
// pure code returns std::expected instead.

// A failure the user reads as it stands: the text is already localised.
struct ClientError : std::exception {
    QString message;
    explicit ClientError(QString text)
        : message(std::move(text))
    {
    }
    const char *what() const noexcept override { return "ClientError"; }
};

// A failure of the platform, shown as "description [domain code]".
struct SystemError : std::exception {
    QString domain;
    qint64 code = 0;
    QString description;
    SystemError(QString errorDomain, qint64 errorCode, QString text)
        : domain(std::move(errorDomain))
        , code(errorCode)
        , description(std::move(text))
    {
    }
    const char *what() const noexcept override { return "SystemError"; }
};

// A network failure reported by Qt, with Qt's own description. `summary`,
// when given, says in the user's language what happened; Qt's words follow
// it as the detail.
struct TransportError : std::exception {
    int code = 0; // QNetworkReply::NetworkError
    QString description;
    QString summary;
    TransportError(int networkError, QString text, QString words = {})
        : code(networkError)
        , description(std::move(text))
        , summary(std::move(words))
    {
    }
    const char *what() const noexcept override { return "TransportError"; }
};

// The operation was given up on purpose; never shown to the user.
struct Cancelled : std::exception {
    const char *what() const noexcept override { return "Cancelled"; }
};

// The text a user sees for any failure; empty for Cancelled.
QString errorText(std::exception_ptr error);
bool isCancelled(std::exception_ptr error);
