/*
 * Turns a TunnelSecret into compact JSON and back, so that it can be handed over as bytes or as
 * text. Writing leaves an absent optional member out, and reading takes a missing member as
 * absent, so the two directions mirror each other. Reading is all or nothing: a wrong type in a
 * known member refuses the whole record, while unknown members are ignored.
 */
#include "records/tunnel_secret.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

QByteArray TunnelSecret::encoded() const
{
    QJsonObject object { { QStringLiteral("profileID"), profileID }, { QStringLiteral("config"), config } };
    if (expires) object.insert(QStringLiteral("expires"), *expires);
    if (exclude) object.insert(QStringLiteral("exclude"), QJsonArray::fromStringList(*exclude));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> TunnelSecret::jsonText() const
{
    const QByteArray bytes = encoded();
    // Stateless: a character cut off at the end is an error, not held back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

namespace {

// Qt keeps JSON integers exactly; a fraction or a value out of range gives the
// fallback, so two different fallbacks tell an integer from anything else.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    // For 7 both calls return 7. For 7.5 they return 0 and 1, which differ, so it is refused. A
    // real 0 or 1 still passes, because both calls then return it.
    const qint64 low = value.toInteger(0), high = value.toInteger(1);
    if (low != high) return std::nullopt;
    return low;
}

} // namespace

std::optional<TunnelSecret> TunnelSecret::decode(const QByteArray &json)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    const auto profile = object.value(QLatin1String("profileID"));
    const auto config = object.value(QLatin1String("config"));
    if (!profile.isString() || !config.isString()) return std::nullopt;
    TunnelSecret secret { profile.toString(), config.toString(), std::nullopt, std::nullopt };

    // Undefined means the member is missing. An explicit null is not undefined, so it reaches the
    // type check and fails the decode.
    if (const auto expires = object.value(QLatin1String("expires")); !expires.isUndefined()) {
        secret.expires = integer(expires);
        if (!secret.expires) return std::nullopt;
    }
    if (const auto exclude = object.value(QLatin1String("exclude")); !exclude.isUndefined()) {
        if (!exclude.isArray()) return std::nullopt;
        QStringList entries;
        for (const auto &entry : exclude.toArray()) {
            if (!entry.isString()) return std::nullopt;
            entries << entry.toString();
        }
        // An empty array becomes a present, empty list, which stays distinct from an absent one
        // when encoded again.
        secret.exclude = entries;
    }
    return secret;
}
