#include "formats/subscription_link.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Any user name or password, even an empty one written as "@".
bool hasUserInfo(const QUrl &url)
{
    return !url.userInfo(QUrl::FullyEncoded).isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@');
}

// The scheme exactly as written: the URL parser lower-cases it.
QStringView writtenScheme(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(text).left(colon);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Strict percent-decoding: a stray "%" or escapes that are not UTF-8 fail.
std::optional<QString> percentDecoded(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(QByteArray::fromPercentEncoding(text.toUtf8()));
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

} // namespace

std::expected<SubscriptionLink, SubscriptionLink::Failure> SubscriptionLink::parse(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::unexpected(Failure::malformed);
    if (url.host().isEmpty() || hasUserInfo(url) || url.hasQuery() || url.hasFragment())
        return std::unexpected(Failure::malformed);

    static const QRegularExpression codePath(
        QRegularExpression::anchoredPattern(QStringLiteral("/s/[A-Za-z0-9_-]{16,128}")));
    const QString path = url.path(QUrl::FullyDecoded);
    if (!codePath.match(path).hasMatch()) return std::unexpected(Failure::malformed);

    if (writtenScheme(text) != QLatin1String("https")) return std::unexpected(Failure::notHTTPS);

    QUrl origin = url;
    origin.setPath(QString());
    if (!origin.isValid() || origin.host().isEmpty()) return std::unexpected(Failure::noOrigin);

    return SubscriptionLink { url, origin, path };
}

std::optional<QString> SubscriptionLink::unwrapDeepLink(const QString &text)
{
    static const QLatin1String prefixes[] = { QLatin1String("awg://add/"), QLatin1String("pelno://add/") };
    for (const QLatin1String prefix : prefixes) {
        if (!text.startsWith(prefix, Qt::CaseInsensitive)) continue;
        const QString rest = text.mid(prefix.size());
        const QString inner = percentDecoded(rest).value_or(rest).trimmed();
        if (inner.isEmpty()) return std::nullopt;
        if (inner.contains(QLatin1String("://"))) return inner;
        return QStringLiteral("https://") + inner;
    }
    return std::nullopt;
}
