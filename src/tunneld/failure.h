#pragma once

#include "protocol/tunnel_protocol.h"
#include "text/localized.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <exception>

// The service's own errors. They travel with a code of the "RIREvivid" domain
// and a wording that is produced late, in the language of the configuration
// concerned. The wordings are made in failure_wording.cpp.

using TunnelProtocol::FailureCode;

struct TunnelFailure : std::exception {
    FailureCode code;
    const char *key; // the Russian wording, also its translation key
    QList<LocalizedArg> args;
    TunnelFailure(FailureCode failureCode, const char *wording, QList<LocalizedArg> arguments = {})
        : code(failureCode)
        , key(wording)
        , args(std::move(arguments))
    {
    }
    const char *what() const noexcept override { return "TunnelFailure"; }
};

struct WgConfigFailure;

// Every failure the service reports, worded in one place.
namespace Failures {
TunnelFailure malformedRequest();
TunnelFailure requestTooLong();
TunnelFailure unknownOperation();
TunnelFailure tooManyConnections();
TunnelFailure storageFull(qint64 configurations, qint64 kibibytes);
TunnelFailure notSaved();
TunnelFailure noConfiguration();
TunnelFailure otherUserTunnel();
TunnelFailure noSecret();
TunnelFailure config(const WgConfigFailure &failure);
TunnelFailure badExcludedNetwork(qint64 position); // 1 for the first of the list
TunnelFailure stepFailed(QString step, QString detail);
TunnelFailure hostNotFound(QString host);
TunnelFailure amneziaMissing();
TunnelFailure engineNotReady();
TunnelFailure engineStopped();
TunnelFailure stoppedWhileStarting();
TunnelFailure killSwitchMissing();
TunnelFailure heldByKillSwitch();
TunnelFailure tooManyNetworks(qint64 limit);
TunnelFailure unanswered(); // the client stopped the tunnel for silence
} // namespace Failures

// The wording in `lang`; Russian for a language the service does not speak.
// At most this long: the rest of a longer one is cut and marked with "…".
inline constexpr qsizetype maxDescriptionLength = 1024;
QString describe(const TunnelFailure &failure, const QString &lang);
// {"domain": "RIREvivid", "code": N, "description": "..."}
QJsonObject errorObject(const TunnelFailure &failure, const QString &lang);
