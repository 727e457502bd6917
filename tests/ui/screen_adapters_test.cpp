/*
 * Checks the objects that stand between the model and the screens: the server card, the
 * subscription details, the list of server rows, the watch for opened files and the filling of
 * text placeholders. Apart from the last, the tests run a controller against the fixture's
 * service. They change the model or act through the adapter, wait for the work to settle, and then
 * compare the adapter's values and the signals it sent.
 */
#include "app/controller_fixture.h"
#include "support/store_helpers.h"
#include "ui/incoming_watch.h"
#include "ui/server_card.h"
#include "ui/server_rows.h"
#include "ui/subscription_details.h"
#include "ui/text_format.h"

#include <QSignalSpy>

namespace {

using ScreenAdapters = ControllerTest;

TEST_F(ScreenAdapters, CardFollowsTheSelectionAndItsSubscription)
{
    // The changed copy is put back before anything is added. The spare hour keeps the time left
    // above two full days, so the badge says 2.
    auto family = *service.subscription(familyCode);
    family.expiresAt = clock.current.toSecsSinceEpoch() + 2 * 86400 + 3600;
    service.setSubscription(familyCode, family);
    start();
    ServerCard card;
    card.setModel(&model());
    // With nothing selected the card invites the user to add a server.
    EXPECT_FALSE(card.selected());
    EXPECT_EQ(card.flag(), QStringLiteral("＋"));
    EXPECT_EQ(card.name(), QStringLiteral("Добавить сервер"));
    EXPECT_EQ(card.proto(), QStringLiteral("Ссылка подписки, ключ или файл"));
    EXPECT_EQ(card.badgeTone(), Badge::Tone::None);

    // Adding a subscription also selects one of its servers.
    add(service.link(familyCode));
    EXPECT_TRUE(card.selected());
    EXPECT_EQ(card.flag(), QStringLiteral("🇳🇱"));
    EXPECT_EQ(card.name(), QStringLiteral("Амстердам"));
    EXPECT_EQ(card.badgeTone(), Badge::Tone::Expiring);
    EXPECT_EQ(card.badgeText(), QStringLiteral("осталось 2 дн."));

    add(ownConfig);
    // Selected explicitly, so the check does not depend on what adding a config does to the
    // selection.
    model().select(ownRow());
    settled(model());
    EXPECT_EQ(card.name(), QStringLiteral("Мой сервер"));
    EXPECT_EQ(card.flag(), QStringLiteral("🌐"));
    EXPECT_EQ(card.badgeTone(), Badge::Tone::None); // own servers have no subscription to warn of
}

TEST_F(ScreenAdapters, DetailsFollowTheEntryUntilItIsRemoved)
{
    start();
    add(service.link(familyCode));
    const QUuid id = model().saved().subscriptions.first().id;
    SubscriptionDetails details;
    // Watches from before the model is set, as that is when a false removal could be reported.
    QSignalSpy early(&details, &SubscriptionDetails::removed);
    details.setModel(&model()); // not yet told which entry: nothing was removed
    details.setSubscription(id.toString());
    EXPECT_EQ(early.count(), 0);
    ASSERT_TRUE(details.found());
    EXPECT_EQ(details.title(), QStringLiteral("Семья"));
    EXPECT_TRUE(details.active());
    // The service lists two servers for this subscription.
    EXPECT_EQ(details.servers().size(), 2);
    EXPECT_EQ(details.servers().first().toMap().value(QStringLiteral("name")).toString(),
        QStringLiteral("Амстердам"));
    EXPECT_EQ(details.source(), QStringLiteral("127.0.0.1"));

    QSignalSpy changed(&details, &SubscriptionDetails::changed);
    details.refreshNow();
    // The model may not be busy yet right after the call, so being idle proves nothing alone; the
    // two changes show that the refresh took place.
    ASSERT_TRUE(settle([&] { return !model().busy() && changed.count() >= 2; }));
    // One request came from adding the subscription, the other from the refresh.
    EXPECT_EQ(profileRequests(), 2);
    EXPECT_EQ(details.refreshed(), QStringLiteral("сейчас"));

    QSignalSpy removed(&details, &SubscriptionDetails::removed);
    details.remove();
    settled(model());
    EXPECT_FALSE(details.found());
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(model().saved().subscriptions.isEmpty());
    // Once the entry is gone the title falls back to the general word.
    EXPECT_EQ(details.title(), QStringLiteral("Подписка"));
}

TEST_F(ScreenAdapters, ServerRowsChangeByDifferencesNotByReset)
{
    start();
    add(ownConfig);
    add(service.link(familyCode));
    ServerRows rows;
    rows.setController(controller.get());
    using Kind = ServerRows::Kind;
    // Reads the list from top to bottom as kinds, which shows its layout in a single comparison.
    auto kinds = [&] {
        QList<int> list;
        for (int i = 0; i < rows.rowCount(); ++i)
            list << rows.data(rows.index(i), ServerRows::KindRole).toInt();
        return list;
    };
    // One own server under its header, then the subscription with a header, two servers and a
    // details row: six rows, with the own server at 1 and the subscription's servers at 3 and 4.
    EXPECT_EQ(kinds(),
        QList<int>({ int(Kind::Header), int(Kind::Server), int(Kind::Header), int(Kind::Server),
            int(Kind::Server), int(Kind::Details) }));
    EXPECT_TRUE(rows.data(rows.index(1), ServerRows::OwnRole).toBool());
    EXPECT_FALSE(rows.data(rows.index(3), ServerRows::OwnRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(3), ServerRows::SelectedRole).toBool()); // the subscription came last
    EXPECT_TRUE(rows.canRefresh());

    // The spies start after the list is filled, so they count only the edits below.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    // The id is taken before the rename and still finds the row when it is removed later, so
    // renaming must not change it.
    const QString own = rows.data(rows.index(1), ServerRows::IdRole).toString();
    // The spaces around the new name are trimmed, and one row reports one change.
    rows.rename(own, QStringLiteral("  Дом "));
    settled(model());
    EXPECT_EQ(rows.data(rows.index(1), ServerRows::TextRole).toString(), QStringLiteral("Дом"));
    EXPECT_EQ(changed.count(), 1);
    rows.rename(rowOf(QStringLiteral("1")), QStringLiteral("Чужой")); // a subscription row is not renamed
    settled(model());
    EXPECT_EQ(rows.data(rows.index(3), ServerRows::TextRole).toString(), QStringLiteral("Амстердам"));

    // The other address makes this a different config, not a repeat of the first. It goes in at
    // row 2, after the own server already there.
    add(QString(ownConfig).replace(QStringLiteral("10.9.0.2"), QStringLiteral("10.9.0.3")));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rows.data(rows.index(2), ServerRows::TextRole).toString(), QStringLiteral("Мой сервер"));
    rows.remove(own);
    settled(model());
    EXPECT_EQ(removed.count(), 1);
    // Six rows, one more and one less make six again.
    EXPECT_EQ(rows.rowCount(), 6);
    EXPECT_EQ(resets.count(), 0);
}

// An opened file is taken out of the store at once, and handed to the screen
// only once its sheets had the time to go; a newer one meanwhile replaces it.
TEST_F(ScreenAdapters, AnOfferIsHandedOverAfterThePauseTheSheetsNeed)
{
    start();
    IncomingWatch watch;
    watch.setModel(&model());
    QSignalSpy arrived(&watch, &IncomingWatch::arrived);
    QSignalSpy handedOver(&watch, &IncomingWatch::handedOver);

    model().setIncoming(Incoming { QUuid::createUuid(), QStringLiteral("first"), QStringLiteral("a.conf") });
    EXPECT_EQ(arrived.count(), 1);
    // The watch has emptied the store by the time setIncoming() returns.
    EXPECT_FALSE(model().incoming().has_value());
    const Incoming second { QUuid::createUuid(), QStringLiteral("second"), QStringLiteral("b.conf") };
    // Arrives within the pause of the first offer, so only this one may be handed over.
    model().setIncoming(second);
    EXPECT_EQ(arrived.count(), 2);
    EXPECT_EQ(handedOver.count(), 0);

    ASSERT_TRUE(settle([&] { return handedOver.count() == 1; }));
    const QVariantMap offer = handedOver.first().first().toMap();
    // The id reaches QML as text without braces.
    EXPECT_EQ(offer.value(QStringLiteral("id")).toString(), second.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(offer.value(QStringLiteral("text")).toString(), second.text);
    EXPECT_EQ(offer.value(QStringLiteral("name")).toString(), second.name);
    // Waits out one more full pause, to show that the first offer does not follow late.
    idle(int(IncomingWatch::handOverPause.count()) + 100);
    EXPECT_EQ(handedOver.count(), 1);
}

} // namespace

// QML fills placeholders as the C++ lookup does: in order, by position, and
// whole numbers for "%lld" (JavaScript hands every number over as a double).
TEST(TextFormat, FillsPlaceholdersAsTheLookupDoes)
{
    const TextFormat texts;
    // Numbered placeholders pick by position, so "%2$@" takes b from a and b. The double 3.0 fills
    // "%lld" as 3, while 2.5 keeps its fraction in "%@", and "%%" uses up no argument.
    const struct {
        const char *format;
        QVariantList args;
        const char *filled;
    } cases[] = {
        { "Установка %@", { QStringLiteral("Pelno") }, "Установка Pelno" },
        { "%@ и %@", { QStringLiteral("a"), QStringLiteral("b") }, "a и b" },
        { "%2$@, затем %1$@", { QStringLiteral("a"), QStringLiteral("b") }, "b, затем a" },
        { "%lld дн.", { QVariant(3.0) }, "3 дн." },
        { "%lld из %lld", { QVariant(2), QVariant(qint64(5)) }, "2 из 5" },
        { "%@", { QVariant(2.5) }, "2.5" },
        { "100%% %@", { QStringLiteral("x") }, "100% x" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(texts.format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.filled)) << c.format;
}
