#include "app/controller_fixture.h"
#include "ui/server_card.h"
#include "ui/subscription_details.h"

#include <QSignalSpy>

namespace {

using ScreenAdapters = ControllerTest;

TEST_F(ScreenAdapters, CardFollowsTheSelectionAndItsSubscription)
{
    auto family = *service.subscription(familyCode);
    family.expiresAt = clock.current.toSecsSinceEpoch() + 2 * 86400 + 3600;
    service.setSubscription(familyCode, family);
    start();
    ServerCard card;
    card.setModel(&model());
    EXPECT_FALSE(card.selected());
    EXPECT_EQ(card.flag(), QStringLiteral("＋"));
    EXPECT_EQ(card.name(), QStringLiteral("Добавить сервер"));
    EXPECT_EQ(card.proto(), QStringLiteral("Ссылка подписки, ключ или файл"));
    EXPECT_EQ(card.badgeTone(), 0);

    add(service.link(familyCode));
    EXPECT_TRUE(card.selected());
    EXPECT_EQ(card.flag(), QStringLiteral("🇳🇱"));
    EXPECT_EQ(card.name(), QStringLiteral("Амстердам"));
    EXPECT_EQ(card.badgeTone(), 1);
    EXPECT_EQ(card.badgeText(), QStringLiteral("осталось 2 дн."));

    add(ownConfig);
    model().select(ownRow());
    EXPECT_EQ(card.name(), QStringLiteral("Мой сервер"));
    EXPECT_EQ(card.flag(), QStringLiteral("🌐"));
    EXPECT_EQ(card.badgeTone(), 0); // own servers have no subscription to warn of
}

TEST_F(ScreenAdapters, DetailsFollowTheEntryUntilItIsRemoved)
{
    start();
    add(service.link(familyCode));
    const QUuid id = model().saved().subscriptions.first().id;
    SubscriptionDetails details;
    details.setModel(&model());
    details.setSubscription(id.toString());
    ASSERT_TRUE(details.found());
    EXPECT_EQ(details.title(), QStringLiteral("Семья"));
    EXPECT_TRUE(details.active());
    EXPECT_EQ(details.servers().size(), 2);
    EXPECT_EQ(details.servers().first().toMap().value(QStringLiteral("name")).toString(),
        QStringLiteral("Амстердам"));
    EXPECT_EQ(details.source(), QStringLiteral("127.0.0.1"));

    QSignalSpy changed(&details, &SubscriptionDetails::changed);
    details.refreshNow();
    ASSERT_TRUE(settle([&] { return !model().busy() && changed.count() >= 2; }));
    EXPECT_EQ(profileRequests(), 2);
    EXPECT_EQ(details.refreshed(), QStringLiteral("сейчас"));

    details.remove();
    EXPECT_FALSE(details.found());
    EXPECT_TRUE(model().saved().subscriptions.isEmpty());
    EXPECT_EQ(details.title(), QStringLiteral("Подписка"));
}

} // namespace
