/*
 * Builds request addresses by extending the path of a subscription's link or origin, and derives a
 * fingerprint and a display name for a subscription. The address builders all go through one
 * joining function, which works on percent-encoded paths.
 */
#include "service/service_endpoints.h"

#include "text/localized.h"

#include <sodium.h>

QUrl ServiceEndpoints::appending(const QUrl &base, const QString &path)
{
    QUrl url = base;
    // The path is taken encoded and set back in tolerant mode, so existing escapes survive: an id
    // "a/b" arrives as "a%2Fb" and stays so. Base paths "/sub" and "/sub/" both give
    // "/sub/devices".
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(u'/')) joined += u'/';
    joined += path;
    url.setPath(joined, QUrl::TolerantMode);
    return url;
}

QUrl ServiceEndpoints::registration(const QUrl &link)
{
    return appending(link, QStringLiteral("devices"));
}

QUrl ServiceEndpoints::profile(const QUrl &origin)
{
    return appending(origin, QStringLiteral("api/v1/profile"));
}

QUrl ServiceEndpoints::connection(const QUrl &origin, const QString &serverId)
{
    // The id is one path segment: whatever it holds cannot reach another path.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(serverId));
    return appending(origin, QStringLiteral("api/v1/servers/") + segment + QStringLiteral("/connect"));
}

QString ServiceEndpoints::linkFingerprint(const QString &path)
{
    // Hashes the text exactly as given, so "/a" and "/a/" have different fingerprints.
    const QByteArray bytes = path.toUtf8();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
        static_cast<unsigned long long>(bytes.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

QString ServiceEndpoints::displayTitle(const SubscriptionEntry &entry)
{
    if (entry.profile) return entry.profile->subscription.title;
    const QString host = entry.origin.host();
    if (!host.isEmpty()) return host;
    return localized("Подписка");
}
