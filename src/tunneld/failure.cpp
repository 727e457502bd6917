#include "tunneld/failure.h"

QString describe(const TunnelFailure &failure, const QString &lang)
{
    const QString language = supportedLanguages.contains(lang) ? lang : QStringLiteral("ru");
    return localizedWith(QLocale(language), failure.key, failure.args);
}

QJsonObject errorObject(const TunnelFailure &failure, const QString &lang)
{
    using namespace TunnelProtocol;
    return { { Member::domain, QString::fromLatin1(errorDomain) }, { Member::code, int(failure.code) },
        { Member::description, describe(failure, lang) } };
}
