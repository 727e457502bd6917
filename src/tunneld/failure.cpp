#include "tunneld/failure.h"

#include "text/localized.h"

LanguageScope::LanguageScope(const QString &lang)
    : previous(preferredLanguage())
{
    setPreferredLanguage(supportedLanguages.contains(lang) ? lang : QStringLiteral("ru"));
}

LanguageScope::~LanguageScope()
{
    setPreferredLanguage(previous);
}

QString describe(const TunnelFailure &failure, const QString &lang)
{
    LanguageScope scope(lang);
    return failure.wording();
}

QJsonObject errorObject(const TunnelFailure &failure, const QString &lang)
{
    return { { QStringLiteral("domain"), QString::fromLatin1(serviceErrorDomain) },
        { QStringLiteral("code"), int(failure.code) },
        { QStringLiteral("description"), describe(failure, lang) } };
}
