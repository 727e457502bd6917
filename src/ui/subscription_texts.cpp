#include "ui/subscription_texts.h"

#include "core/failure_texts.h"
#include "core/model.h"
#include "service/service_reply.h"
#include "text/formatters.h"
#include "text/localized.h"

#include <QTimeZone>
#include <memory>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

namespace {

bool expiresAfter(const SubscriptionEntry &entry, const QDateTime &now)
{
    const auto expiry = entry.expiry();
    return expiry && *expiry > now;
}

} // namespace

std::optional<qint64> daysLeft(const SubscriptionEntry &entry, const QDateTime &now)
{
    if (entry.lapsed || !entry.profile || !expiresAfter(entry, now)) return std::nullopt;
    // Whole calendar days in the system's time zone, so a day across a clock
    // change still counts as one.
    const QDateTime from = now.toLocalTime();
    const QDateTime to = entry.expiry()->toLocalTime();
    qint64 days = from.date().daysTo(to.date());
    if (days > 0 && from.addDays(days) > to) --days;
    return std::max<qint64>(days, 0);
}

std::optional<QString> refusalLabel(const SubscriptionEntry &entry)
{
    if (!entry.lapsed) return std::nullopt;
    if (entry.lapseCode == u"invalid_token") return localized("Сервис не узнал устройство");
    if (entry.lapseCode == u"access_denied") return localized("Сервис отказал в доступе");
    return std::nullopt;
}

QString summaryText(const SubscriptionEntry &entry, const QDateTime &now)
{
    if (entry.lapsed) {
        if (const auto refusal = refusalLabel(entry)) return *refusal;
        if (entry.lapseCode == u"traffic_exhausted") return localized("Трафик израсходован");
        if (!entry.profile) return localized("Срок подписки истёк");
        return localized("Срок истёк %@", dateText(*entry.expiry()));
    }
    if (!entry.profile) return localized("Ещё не загружена");
    if (entry.active(now)) return localized("Действует до %@", dateText(*entry.expiry()));
    return localized("Срок истёк %@", dateText(*entry.expiry()));
}

SubscriptionBadge subscriptionBadge(const SubscriptionEntry &entry, const QDateTime &now)
{
    if (const auto days = daysLeft(entry, now); days && *days < 4) {
        return { SubscriptionBadge::Tone::Expiring,
            *days > 0 ? localized("осталось %@", daysText(*days)) : localized("истекает сегодня") };
    }
    if (const auto state = stateText(entry, now, currentLanguage()))
        return { SubscriptionBadge::Tone::Unusable, interfaceLocale().toLower(*state) };
    return {};
}

QString relativeText(const QDateTime &then, const QDateTime &now)
{
    const qint64 seconds = then.secsTo(now); // positive: in the past
    const qint64 magnitude = std::abs(seconds);
    struct Step {
        qint64 size;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that fits at least once, as calendars count roughly.
    static const Step steps[] = {
        { 365 * 86400, UDAT_REL_UNIT_YEAR },
        { 30 * 86400, UDAT_REL_UNIT_MONTH },
        { 7 * 86400, UDAT_REL_UNIT_WEEK },
        { 86400, UDAT_REL_UNIT_DAY },
        { 3600, UDAT_REL_UNIT_HOUR },
        { 60, UDAT_REL_UNIT_MINUTE },
        { 1, UDAT_REL_UNIT_SECOND },
    };
    Step chosen = steps[std::size(steps) - 1];
    for (const Step &step : steps) {
        if (magnitude >= step.size) {
            chosen = step;
            break;
        }
    }
    const double amount = double(magnitude / chosen.size) * (seconds > 0 ? -1 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(interfaceLocale().name().toUtf8().constData());
    icu::RelativeDateTimeFormatter format(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) format.format(amount, chosen.unit, text, status);
    if (U_FAILURE(status) || text.isEmpty()) return dateText(then);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

SubscriptionFigures subscriptionFigures(const SubscriptionEntry &entry, const QDateTime &now)
{
    SubscriptionFigures figures;
    figures.active = entry.active(now);
    const auto refusal = refusalLabel(entry);
    if (figures.active)
        figures.state = localized("Активна");
    else if (refusal)
        figures.state = localized("Недоступна");
    else if (entry.lapsed && entry.lapseCode == u"traffic_exhausted")
        figures.state = localized("Трафик израсходован");
    else
        figures.state = localized("Истекла");

    const bool current = expiresAfter(entry, now);
    if (entry.profile) {
        figures.validity
            = SubscriptionFigures::Row { current ? localized("Действует до") : localized("Истекла"),
                  dateText(*entry.expiry()) };
        const SubscriptionInfo &info = entry.profile->subscription;
        if (info.devices_used && info.device_limit)
            figures.devices = localized("%lld из %lld", *info.devices_used, *info.device_limit);
        if (info.traffic_used) {
            figures.traffic = info.traffic_limit
                ? localized("%@ из %@", bytesText(*info.traffic_used), bytesText(*info.traffic_limit))
                : bytesText(*info.traffic_used);
        }
        for (const NodeInfo &node : entry.profile->servers)
            figures.servers.append({ countryFlag(node.country), node.name });
    }
    if (const auto days = daysLeft(entry, now))
        figures.remaining = *days > 0 ? daysText(*days) : localized("меньше дня");
    if (entry.lapsed || !entry.profile || !current) {
        figures.footer = refusal
            ? ServiceReply::message(entry.lapseCode, 0)
            : localized("Продлите подписку у её поставщика — серверы вернутся после обновления.");
    }
    const QString host = entry.origin.host();
    figures.source = host.isEmpty() ? QStringLiteral("—") : host;
    figures.refreshed = entry.refreshedAt ? relativeText(*entry.refreshedAt, now) : QStringLiteral("—");
    return figures;
}
