#include "tunneld/failure.h"

QString describe(const TunnelFailure &failure, const QString &lang)
{
    const QString language = supportedLanguages.contains(lang) ? lang : QStringLiteral("ru");
    return localizedWith(QLocale(language), failure.key, failure.args);
}

QJsonObject errorObject(const TunnelFailure &failure, const QString &lang)
{
    return { { QStringLiteral("domain"), QString::fromLatin1(serviceErrorDomain) },
        { QStringLiteral("code"), int(failure.code) },
        { QStringLiteral("description"), describe(failure, lang) } };
}
