/*
 * Pins the Russian wording that subscription entries turn into: days left, a one-line summary, a
 * badge, the full set of figures, and relative dates. The builder functions make entries whose
 * expiry is measured from one fixed moment, and the tests pass that same moment to the functions
 * under test, so results do not depend on the real clock. Most tests are tables that run each
 * entry through one function and compare the outcome. The fixture sets the application-wide
 * interface language before each test, because the texts are looked up through that shared state.
 */
#include "text/formatters.h"
#include "text/localized.h"
#include "ui/subscription_texts.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// The moment is given in UTC, so the seconds taken from it are the same on every machine. Adding
// 30 days gives 19 January 2027, which the summary test spells out in full.
const QDateTime now(QDate(2026, 12, 20), QTime(12, 0), QTimeZone::utc());

class SubscriptionTexts : public testing::Test {
protected:
    void SetUp() override
    {
        // The system locale is replaced and the user's choice cleared, so Russian comes from the
        // system setting alone. Without this the expected texts would depend on the machine or on
        // whatever a previous test chose.
        InterfaceLanguage::application().setSystem(
            SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        InterfaceLanguage::application().setChoice(std::nullopt);
    }
    // The language object outlives the fixture, so the substitute locale has to be withdrawn here
    // or it would reach later tests.
    void TearDown() override { InterfaceLanguage::application().setSystem(std::nullopt); }
};

// An entry whose profile expires `seconds` after now.
SubscriptionEntry expiringIn(qint64 seconds)
{
    SubscriptionEntry entry;
    entry.id = QUuid::createUuid();
    entry.origin = QUrl(QStringLiteral("https://vpn.example.net/s/family"));
    // The expiry is stored as whole seconds since the epoch. A negative argument gives a profile
    // that has already ended, and zero gives one that ends exactly at the reference moment.
    entry.profile = RemoteProfile { { QStringLiteral("Семья"), now.toSecsSinceEpoch() + seconds }, {} };
    return entry;
}
// The profile keeps an expiry 30 days ahead, so a test that sees the entry treated as unusable
// knows the lapsed flag decided it and not the date. An absent code stands for a lapse without a
// stated reason.
SubscriptionEntry lapsed(std::optional<QString> code, bool withProfile = true)
{
    SubscriptionEntry entry = expiringIn(30 * 86400);
    if (!withProfile) entry.profile.reset();
    entry.lapsed = true;
    entry.lapseCode = code;
    return entry;
}
// Not lapsed, yet without a profile, so there is no expiry to work from. The zero passed on has no
// effect, since the profile holding it is dropped.
SubscriptionEntry unloaded()
{
    SubscriptionEntry entry = expiringIn(0);
    entry.profile.reset();
    return entry;
}

constexpr qint64 hour = 3600;
constexpr qint64 day = 86400;

// Days are rounded down: 3 days and 5 hours give 3, and 86399 seconds give 0. Zero therefore means
// less than a day remains, while an absent value means the entry cannot be used. The boundary
// belongs to the second group: an entry expiring exactly now has no days left.
TEST_F(SubscriptionTexts, DaysLeftCountsWholeDaysOfAUsableSubscription)
{
    struct Case {
        const char *what;
        SubscriptionEntry entry;
        std::optional<qint64> days;
    } cases[] = {
        { "ten hours", expiringIn(10 * hour), 0 },
        { "one second", expiringIn(1), 0 },
        { "exactly one day", expiringIn(day), 1 },
        { "a day less a second", expiringIn(day - 1), 0 },
        { "three days and a bit", expiringIn(3 * day + 5 * hour), 3 },
        { "a month", expiringIn(30 * day), 30 },
        { "expires now", expiringIn(0), std::nullopt },
        { "expired", expiringIn(-day), std::nullopt },
        { "lapsed", lapsed(QStringLiteral("access_denied")), std::nullopt },
        { "no profile yet", unloaded(), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(daysLeft(c.entry, now), c.days) << c.what;
}

TEST_F(SubscriptionTexts, SummaryNamesTheStateInOneLine)
{
    // The first date serves both the active entry and the lapsed one, because both profiles end 30
    // days ahead. The second belongs to the entry that ended a day ago.
    const QString expiry = dateText(now.addSecs(30 * day));
    const QString past = dateText(now.addSecs(-day));
    struct Case {
        const char *what;
        SubscriptionEntry entry;
        QString text;
    } cases[] = {
        { "refused token", lapsed(QStringLiteral("invalid_token")),
            QStringLiteral("Сервис не узнал устройство") },
        { "access denied", lapsed(QStringLiteral("access_denied")),
            QStringLiteral("Сервис отказал в доступе") },
        { "traffic", lapsed(QStringLiteral("traffic_exhausted")), QStringLiteral("Трафик израсходован") },
        { "lapsed without a profile", lapsed(std::nullopt, false), QStringLiteral("Срок подписки истёк") },
        { "lapsed with another code", lapsed(QStringLiteral("subscription_expired")),
            QStringLiteral("Срок истёк ") + expiry },
        { "not loaded", unloaded(), QStringLiteral("Ещё не загружена") },
        { "active", expiringIn(30 * day), QStringLiteral("Действует до ") + expiry },
        { "expired", expiringIn(-day), QStringLiteral("Срок истёк ") + past },
    };
    for (const auto &c : cases)
        EXPECT_EQ(summaryText(c.entry, now), c.text) << c.what;
    // The table builds its dates with the same function the summary may use, so a wrong format
    // could pass unnoticed there. This literal fixes the format itself.
    EXPECT_EQ(expiry, QStringLiteral("19 января 2027\u202fг.")); // ICU keeps "г." on the line
}

// The warning starts at three whole days: 3 days and an hour still rounds down to 3 and is
// flagged, while 4 days and an hour gives an empty badge. Below one day the count gives way to a
// wording for today. An entry not yet loaded gets no badge, as nothing is known to be wrong with
// it.
TEST_F(SubscriptionTexts, BadgeWarnsOfTheLastDaysAndNamesWhatIsWrong)
{
    using Tone = SubscriptionBadge::Tone;
    struct Case {
        const char *what;
        SubscriptionEntry entry;
        SubscriptionBadge badge;
    } cases[] = {
        { "three days", expiringIn(3 * day + hour), { Tone::Expiring, QStringLiteral("осталось 3 дн.") } },
        { "one day", expiringIn(day + hour), { Tone::Expiring, QStringLiteral("осталось 1 дн.") } },
        { "last day", expiringIn(5 * hour), { Tone::Expiring, QStringLiteral("истекает сегодня") } },
        { "four days", expiringIn(4 * day + hour), {} },
        { "lapsed, lower case", lapsed(QStringLiteral("traffic_exhausted")),
            { Tone::Unusable, QStringLiteral("трафик израсходован") } },
        { "expired", expiringIn(-hour), { Tone::Unusable, QStringLiteral("срок подписки истёк") } },
        { "not loaded yet", unloaded(), {} },
    };
    for (const auto &c : cases) {
        const auto badge = subscriptionBadge(c.entry, now);
        // The casts let a mismatch print as plain numbers.
        EXPECT_EQ(int(badge.tone), int(c.badge.tone)) << c.what;
        EXPECT_EQ(badge.text, c.badge.text) << c.what;
    }
}

TEST_F(SubscriptionTexts, FiguresOfAnActiveSubscription)
{
    SubscriptionEntry entry = expiringIn(12 * day + hour);
    auto &info = entry.profile->subscription;
    info.devices_used = 3;
    info.device_limit = 5;
    // Units step by 1024 and use a decimal comma: 1536 × 1024 × 1024 bytes are 1.5 × 1024³, shown
    // as 1,5 ГБ.
    info.traffic_used = 1536LL * 1024 * 1024;
    info.traffic_limit = 10LL * 1024 * 1024 * 1024;
    // The second server has no country code, so a globe is expected in place of a flag.
    entry.profile->servers = { { QStringLiteral("1"), QStringLiteral("Амстердам"), QStringLiteral("nl") },
        { QStringLiteral("2"), QStringLiteral("Где-то"), std::nullopt } };
    entry.refreshedAt = now.addSecs(-5 * 60);

    const auto figures = subscriptionFigures(entry, now);
    EXPECT_TRUE(figures.active);
    EXPECT_EQ(figures.state, QStringLiteral("Активна"));
    // This has to stop the test when it fails, because the next lines dereference the optional.
    ASSERT_TRUE(figures.validity);
    EXPECT_EQ(figures.validity->label, QStringLiteral("Действует до"));
    EXPECT_EQ(figures.validity->value, dateText(*entry.expiry()));
    EXPECT_EQ(figures.remaining, QStringLiteral("12 дн."));
    EXPECT_EQ(figures.devices, QStringLiteral("3 из 5"));
    EXPECT_EQ(figures.traffic, QStringLiteral("1,5 ГБ из 10 ГБ"));
    EXPECT_EQ(figures.footer, std::nullopt);
    const QList<SubscriptionFigures::Server> servers { { QStringLiteral("🇳🇱"), QStringLiteral("Амстердам") },
        { QStringLiteral("🌐"), QStringLiteral("Где-то") } };
    EXPECT_EQ(figures.servers, servers);
    EXPECT_EQ(figures.source, QStringLiteral("vpn.example.net"));
    EXPECT_EQ(figures.refreshed, QStringLiteral("5 минут назад"));
}

TEST_F(SubscriptionTexts, FiguresOfUnusableAndPartialSubscriptions)
{
    const QString renew
        = QStringLiteral("Продлите подписку у её поставщика — серверы вернутся после обновления.");
    struct Case {
        const char *what;
        SubscriptionEntry entry;
        QString state;
        std::optional<QString> validityLabel;
        std::optional<QString> remaining;
        std::optional<QString> footer;
    } cases[] = {
        { "ten hours left", expiringIn(10 * hour), QStringLiteral("Активна"), QStringLiteral("Действует до"),
            QStringLiteral("меньше дня"), std::nullopt },
        { "refused device", lapsed(QStringLiteral("invalid_token")), QStringLiteral("Недоступна"),
            QStringLiteral("Действует до"), std::nullopt,
            QStringLiteral("Сервис не узнал это устройство. Обновите подписку позже. Если не поможет, "
                           "удалите её и добавьте ссылку заново.") },
        { "traffic used up", lapsed(QStringLiteral("traffic_exhausted")),
            QStringLiteral("Трафик израсходован"), QStringLiteral("Действует до"), std::nullopt, renew },
        { "expired", expiringIn(-day), QStringLiteral("Истекла"), QStringLiteral("Истекла"), std::nullopt,
            renew },
        { "never loaded", unloaded(), QStringLiteral("Истекла"), std::nullopt, std::nullopt, renew },
    };
    for (const auto &c : cases) {
        const auto figures = subscriptionFigures(c.entry, now);
        EXPECT_EQ(figures.state, c.state) << c.what;
        // Only the label is compared. Mapping the optional first lets a missing validity match an
        // absent label without being dereferenced.
        EXPECT_EQ(figures.validity ? std::optional(figures.validity->label) : std::nullopt, c.validityLabel)
            << c.what;
        EXPECT_EQ(figures.remaining, c.remaining) << c.what;
        EXPECT_EQ(figures.footer, c.footer) << c.what;
    }

    const auto never = subscriptionFigures(unloaded(), now);
    EXPECT_TRUE(never.servers.isEmpty());
    EXPECT_EQ(never.refreshed, QStringLiteral("—"));

    SubscriptionEntry partial = expiringIn(30 * day);
    // Each pair of figures is left half filled. Traffic used without a limit is shown alone, 1536
    // bytes as 1,5 КБ, whereas a device limit without a count of used devices yields no figure.
    partial.profile->subscription.traffic_used = 1536;
    partial.profile->subscription.device_limit = 5;
    const auto figures = subscriptionFigures(partial, now);
    EXPECT_EQ(figures.traffic, QStringLiteral("1,5 КБ"));
    EXPECT_EQ(figures.devices, std::nullopt);
}

// Each offset is subtracted from the reference moment, so larger numbers lie further back. Units
// are rounded down, so 2 hours and a minute read as 2 hours, and 25 hours already count as
// yesterday rather than as hours.
TEST_F(SubscriptionTexts, RelativeDatesNameRecentDays)
{
    struct Case {
        qint64 ago;
        const char *text;
    } cases[] = {
        { 0, "сейчас" },
        { 30, "30 секунд назад" },
        { 2 * hour + 60, "2 часа назад" },
        { day + hour, "вчера" },
        { 3 * day, "3 дня назад" },
        { 8 * day, "на прошлой неделе" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(relativeText(now.addSecs(-c.ago), now), QString::fromUtf8(c.text)) << c.ago;
}

} // namespace
