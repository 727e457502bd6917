/*
 * Turns raw reply bodies and HTTP statuses into typed results: a checked profile, a connection
 * configuration, a verdict on the subscription or a text for the user. Each body is parsed as a
 * JSON object first, and anything else ends in an empty or error result, not in a partly filled
 * one. The functions keep no state between calls. The codes a verdict puts in a lapse are also
 * keys of the message table, so a lapse code can later be shown through it.
 */
#include "service/service_reply.h"

#include "service/profile_check.h"
#include "text/localized.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Whole numbers only, in 64 bits; 5.0 counts as 5, 5.5 does not.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    const qint64 low = value.toInteger(0);
    // 5.5 yields 0 here and 1 there, so it is refused, while a real 0 yields 0 both times.
    if (low != value.toInteger(1)) return std::nullopt;
    return low;
}

// A member read as an optional T: missing or null is absent, a wrong type fails.
template<typename T, typename Read>
bool readOptional(const QJsonObject &object, QLatin1String key, std::optional<T> &out, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    // When the reader refuses the value, the output is left empty and the result is false. That is
    // how a caller tells a wrong type from a missing member, which returns true.
    out = read(value);
    return out.has_value();
}

std::optional<QString> string(const QJsonValue &value)
{
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<RemoteProfile> remoteProfile(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that fails to parse gives a null document, which is not an object, so this test
    // covers syntax errors too.
    if (!document.isObject()) return std::nullopt;
    return RemoteProfile::decode(document.object());
}

} // namespace

std::optional<QHash<QString, QString>> ServiceReply::strings(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    QHash<QString, QString> members;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One member of another type refuses the whole object. A body with an "error" text and a
        // numeric member therefore yields no error code.
        if (!it.value().isString()) return std::nullopt;
        members.insert(it.key(), it.value().toString());
    }
    return members;
}

std::optional<QString> ServiceReply::errorCode(const QByteArray &body)
{
    const auto members = strings(body);
    if (!members) return std::nullopt;
    const auto it = members->constFind(QStringLiteral("error"));
    if (it == members->cend()) return std::nullopt;
    return *it;
}

ServiceReply::Verdict ServiceReply::verdict(qint64 status, const QByteArray &body)
{
    // Other statuses say nothing about the subscription's standing, so they leave the verdict
    // empty whatever the body holds.
    if (status != 401 && status != 403) return std::monostate();
    // Without a readable code none of the comparisons below match, and the status alone decides:
    // 401 gives "invalid_token" and 403 gives "access_denied". A code counts only under its own
    // status, so "device_revoked" with 403 is a plain refusal.
    const QString code = errorCode(body).value_or(QString());
    if (status == 401) {
        if (code == QLatin1String("device_revoked")) return Revoked();
        return Lapse { QStringLiteral("invalid_token") };
    }
    if (code == QLatin1String("subscription_expired") || code == QLatin1String("traffic_exhausted"))
        return Lapse { code };
    return Lapse { QStringLiteral("access_denied") };
}

std::expected<RemoteProfile, ServiceReply::Malformed> ServiceReply::profile(const QByteArray &body)
{
    auto profile = remoteProfile(body);
    // The decoder judges the JSON form and the check judges the values; both failures look the
    // same to the caller.
    if (!profile || !ProfileCheck::passes(*profile)) return std::unexpected(Malformed());
    return std::move(*profile);
}

std::expected<ServiceReply::Reply, ServiceReply::Undecodable> ServiceReply::connection(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::unexpected(Undecodable());
    const QJsonObject object = document.object();
    const auto config = string(object.value(QLatin1String("config")));
    std::optional<qint64> wait;
    // The configuration is required, while a missing or null wait is accepted. A wait that is not
    // a whole number refuses the reply.
    if (!config || !readOptional(object, QLatin1String("wait"), wait, integer))
        return std::unexpected(Undecodable());
    // The range is forced, not checked: 40 becomes 15, -3 becomes 0 and an absent wait becomes 0.
    return Reply { *config, std::clamp<qint64>(wait.value_or(0), 0, maxWait) };
}

QString ServiceReply::message(const std::optional<QString> &code, qint64 status)
{
    struct Known {
        const char *code;
        const char *message;
    };
    // Each key stays one literal, as the translation scan reads it.
    // clang-format off
    static const Known known[] = {
        { "subscription_not_found",
            QT_TRANSLATE_NOOP(
                "Pelno", "Подписка не найдена. Проверьте ссылку — возможно, она была перевыпущена.") },
        { "subscription_expired", QT_TRANSLATE_NOOP("Pelno", "Срок подписки истёк.") },
        { "traffic_exhausted", QT_TRANSLATE_NOOP("Pelno", "Трафик подписки израсходован.") },
        { "trial_used",
            QT_TRANSLATE_NOOP("Pelno",
                "Пробный период на этом устройстве уже использован. Оформите подписку у поставщика.") },
        { "rate_limited", QT_TRANSLATE_NOOP("Pelno", "Слишком много запросов. Повторите через минуту.") },
        { "device_limit_reached",
            QT_TRANSLATE_NOOP("Pelno",
                "Достигнут лимит устройств подписки. Отключите одно из устройств в личном кабинете.") },
        { "key_unavailable",
            QT_TRANSLATE_NOOP("Pelno", "Это устройство было отключено от подписки. Добавьте её ещё раз.") },
        { "invalid_token",
            QT_TRANSLATE_NOOP("Pelno",
                "Сервис не узнал это устройство. Обновите подписку позже. Если не поможет, удалите её и добавьте ссылку заново.") },
        { "access_denied",
            QT_TRANSLATE_NOOP("Pelno", "Сервис отказал в доступе к подписке. Обновите её позже.") },
    };
    // clang-format on
    if (code) {
        // Codes are matched exactly, including case. A code without a row here falls through to
        // the general text, so a new lapse code needs its own row to be explained.
        for (const Known &entry : known)
            if (*code == QLatin1String(entry.code)) return localized(entry.message);
    }
    // The status is shown just in this fallback, for an absent or unknown code.
    return localized("Сервис подписки ответил ошибкой (HTTP %lld).", status);
}
