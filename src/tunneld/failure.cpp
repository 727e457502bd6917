#include "tunneld/failure.h"

QString describe(const TunnelFailure &failure, const QString &lang)
{
    const QString language = supportedLanguages.contains(lang) ? lang : QStringLiteral("ru");
    QString text = localizedWith(QLocale(language), failure.key, failure.args);
    // A given name or a tool's message may be of any length: no reply carries more than this.
    if (text.size() > maxDescriptionLength) {
        text.truncate(maxDescriptionLength - 1);
        if (text.back().isHighSurrogate()) text.chop(1);
        text += u'…';
    }
    return text;
}

QJsonObject errorObject(const TunnelFailure &failure, const QString &lang)
{
    using namespace TunnelProtocol;
    return { { Member::domain, QString::fromLatin1(errorDomain) }, { Member::code, int(failure.code) },
        { Member::description, describe(failure, lang) } };
}
