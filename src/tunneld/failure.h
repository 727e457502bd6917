#pragma once

#include <QJsonObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

// The service's own errors. They travel with a code of the "RIREvivid" domain
// and a wording that is produced late, in the language of the configuration
// concerned (the wording runs localized() while that language is in effect).

inline constexpr auto serviceErrorDomain = "RIREvivid";

enum class FailureCode {
    MalformedRequest = 10,
    RequestTooLong = 11,
    UnknownOperation = 12,
    NoConfiguration = 20,
    OtherUserTunnel = 21,
    NoSecret = 30,
    ScriptHooks = 31,
    NoPrivateKey = 32,
    NoAddress = 33,
    NoPeer = 34,
    BadConfigLine = 35,
    AmneziaMissing = 36,
    StepFailed = 40,
    HostNotFound = 41,
    EngineStopped = 42,
    EngineNotReady = 43,
    StoppedWhileStarting = 44,
    Unanswered = 45,
};

struct TunnelFailure : std::exception {
    FailureCode code;
    std::function<QString()> wording;
    TunnelFailure(FailureCode failureCode, std::function<QString()> text)
        : code(failureCode)
        , wording(std::move(text))
    {
    }
    const char *what() const noexcept override { return "TunnelFailure"; }
};

// Switches the interface language to the configuration's "lang" for as long as
// it lives; the service is single-threaded and never suspends while one exists.
class LanguageScope {
public:
    explicit LanguageScope(const QString &lang);
    ~LanguageScope();
    LanguageScope(const LanguageScope &) = delete;
    LanguageScope &operator=(const LanguageScope &) = delete;

private:
    std::optional<QString> previous;
};

QString describe(const TunnelFailure &failure, const QString &lang);
// {"domain": "RIREvivid", "code": N, "description": "..."}
QJsonObject errorObject(const TunnelFailure &failure, const QString &lang);
