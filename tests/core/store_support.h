/*
 * Gives the store's tests a clock they can set, a fixture with a fixed interface language, and
 * builders that turn a small number into a repeatable record. The same number gives the same UUID
 * in the record builders and in the row id helpers, so a test can store direct(1, ...) and look
 * for localID(1).
 */
#pragma once

#include "records/clock.h"
#include "records/saved.h"
#include "text/localized.h"

#include <QTimeZone>
#include <gtest/gtest.h>

// Shared pieces of the store's tests: a settable clock, a Russian system, and
// small records.

class TestClock final : public Clock {
public:
    // Tests assign this directly; time does not move by itself.
    QDateTime current = QDateTime(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return current; }
};

// Every case starts on a Russian system with no stored language choice.
class RussianSystem : public testing::Test {
protected:
    void SetUp() override
    {
        InterfaceLanguage::application().setSystem(
            SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        InterfaceLanguage::application().setChoice(std::nullopt);
    }
    // The language object outlives the case, so both settings are taken back.
    void TearDown() override
    {
        InterfaceLanguage::application().setChoice(std::nullopt);
        InterfaceLanguage::application().setSystem(std::nullopt);
    }
};

// Pads n with zeros to twelve decimal digits: uuid(7) ends in 000000000007.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline Direct direct(int n, const QString &name, const QString &config = QStringLiteral("[Interface]\n"))
{
    return { uuid(n), name, config };
}

inline QString localID(int n)
{
    return QStringLiteral("local:") + uuid(n).toString(QUuid::WithoutBraces).toUpper();
}

inline QString subID(int n, const QString &node)
{
    return QStringLiteral("sub:") + uuid(n).toString(QUuid::WithoutBraces).toUpper() + u':' + node;
}

// 2026-12-23 12:00 UTC: three days after the test clock's now.
constexpr qint64 validUntil = 1798027200;

inline SubscriptionEntry subscription(int n, QList<NodeInfo> nodes, qint64 expiresAt = validUntil)
{
    SubscriptionEntry entry;
    entry.id = uuid(n);
    entry.origin = QUrl(QStringLiteral("https://sub%1.example.net").arg(n));
    entry.token = QStringLiteral("token-%1").arg(n);
    // 32 bytes all equal to n, so entries with different small numbers have different keys.
    entry.key = QByteArray(32, char(n));
    RemoteProfile profile;
    profile.subscription.title = QStringLiteral("Подписка %1").arg(n);
    profile.subscription.expires_at = expiresAt;
    profile.servers = std::move(nodes);
    entry.profile = std::move(profile);
    return entry;
}

// Without a config the node is one whose profile entry carries no cached configuration.
inline NodeInfo node(const QString &id, std::optional<QString> country = std::nullopt,
    std::optional<QString> config = std::nullopt)
{
    return { id, QStringLiteral("Сервер ") + id, std::move(country), std::move(config) };
}
