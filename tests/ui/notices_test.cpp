/*
 * Checks which notices a user gets about subscriptions and about a server that does not answer,
 * and that coming to the front starts a refresh. The first test asks the pure rule for a verdict
 * on single entries. The others run a whole UiWorld, let Notices watch its controller and collect
 * the message bodies in Told. Both kinds measure expiry from the same fixed moment.
 */
#include "desktop/activation.h"
#include "desktop/notices.h"
#include "screen_world.h"
#include "support/store_helpers.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// UTC keeps the moment the same in whatever time zone the tests run.
const QDateTime now(QDate(2026, 12, 20), QTime(12, 0), QTimeZone::utc());

// Builds an entry that expires the given number of seconds after now; a negative number puts the
// expiry in the past. Without a number the entry has no profile, like one the service has not
// answered yet.
SubscriptionEntry entry(std::optional<qint64> expiresIn, bool lapsed = false)
{
    SubscriptionEntry e;
    e.id = QUuid::createUuid();
    e.origin = QUrl(QStringLiteral("https://example.org"));
    e.lapsed = lapsed;
    if (expiresIn) {
        RemoteProfile profile;
        profile.subscription.title = QStringLiteral("Семья");
        profile.subscription.expires_at = now.addSecs(*expiresIn).toSecsSinceEpoch();
        e.profile = profile;
    }
    return e;
}

// Collects the bodies of the notices and drops the first string. The callback holds a pointer to
// this object, so a Told must outlive the Notices it is given to.
struct Told {
    QStringList bodies;
    Notices::Show show()
    {
        return [this](const QString &, const QString &body) { bodies << body; };
    }
};

const QString ownConfig
    = QStringLiteral("[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\nAddress = "
                     "10.9.0.2/32\n\n[Peer]\n"
                     "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = "
                     "198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n"
                     "PersistentKeepalive = 25\n");

} // namespace

TEST(Notices, WhatASubscriptionCallsFor)
{
    using S = Notices::Subscription;
    // The last day starts somewhere between 48 and 36 hours before the expiry: 172800 s is still
    // fine, 129600 s is not. The lapsed flag outweighs the date, so an entry with 30 days left can
    // be lapsed.
    const struct {
        const char *what;
        SubscriptionEntry entry;
        S notice;
    } cases[] = {
        { "a month left", entry(30 * 86400), S::fine },
        { "two days left", entry(2 * 86400), S::fine },
        { "a day and a half left", entry(36 * 3600), S::lastDay },
        { "an hour left", entry(3600), S::lastDay },
        { "expired", entry(-60), S::lapsed },
        { "refused by the service", entry(30 * 86400, true), S::lapsed },
        { "not read from the service yet", entry(std::nullopt), S::fine },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Notices::subscriptionNotice(c.entry, now), c.notice) << c.what;
}

class NoticesLive : public testing::Test {
protected:
    void SetUp() override
    {
        // Start-up is waited out first, and the clock is then set to the moment entry() counts
        // from.
        ASSERT_TRUE(world.settle());
        world.clock.current = now;
    }
    Model &model() { return world.controller().model(); }
    // Replaces the subscriptions and keeps the rest of the saved record. A failed assertion here
    // leaves only this helper, not the calling test.
    void commit(QList<SubscriptionEntry> entries)
    {
        Saved record = model().saved();
        record.subscriptions = std::move(entries);
        ASSERT_TRUE(commitWhole(model(), record));
    }
    UiWorld world;
    Told told;
};

TEST_F(NoticesLive, EachSubscriptionStateIsToldOnce)
{
    Notices notices(world.controller(), told.show());
    // The same entry, with the same id, goes through every commit below, so Notices sees one
    // subscription changing and not several.
    SubscriptionEntry family = entry(36 * 3600);
    commit({ family });
    ASSERT_EQ(told.bodies,
        QStringList { QStringLiteral("Подписка «Семья» заканчивается: остался последний день.") });
    commit({ family }); // a refresh that changes nothing says nothing
    notices.checkSubscriptions();
    EXPECT_EQ(told.bodies.size(), 1);

    // A new state of a subscription already told about brings a second notice, with the lapse code
    // turned into words.
    family.lapsed = true;
    family.lapseCode = QStringLiteral("traffic_exhausted");
    commit({ family });
    ASSERT_EQ(told.bodies.size(), 2);
    EXPECT_EQ(told.bodies[1], QStringLiteral("Подписка «Семья» больше не действует: Трафик израсходован"));
    commit({ family });
    EXPECT_EQ(told.bodies.size(), 2);
}

TEST_F(NoticesLive, ASilentServerStoppedByTheWatchIsTold)
{
    Notices notices(world.controller(), told.show());
    // The answer is in place before the toggle, so no status request can get the default reply.
    ASSERT_TRUE(world.add(ownConfig, QStringLiteral("Дом")));
    // Keepalive set, never a handshake, up for longer than the grace.
    world.setTunnelAnswer(
        QStringLiteral("engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n"), 40);
    ASSERT_TRUE(world.controller().toggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.bodies.isEmpty(); }, 5000));
    EXPECT_EQ(told.bodies, QStringList { QStringLiteral("Сервер не отвечает. Выберите другой сервер.") });
    // The stop has a wait of its own, as the notice may come before the tunnel is down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !world.controller().vpn().isActive(); }, 5000));
}

// The application coming to the front refreshes what is stale, as a user
// switching back to the window expects.
using ApplicationState = NoticesLive;

TEST_F(ApplicationState, ComingToTheFrontRefreshesStaleSubscriptions)
{
    connectActivation(*qGuiApp, world.controller());
    SubscriptionEntry family = entry(30 * 86400);
    family.origin = QUrl(QStringLiteral("https://127.0.0.1:9")); // nobody answers: the refresh fails quietly
    family.token = QStringLiteral("token");
    commit({ family });
    // Lets the events queued by the commit run before the spy starts counting.
    QCoreApplication::processEvents();
    QSignalSpy busy(&model(), &Model::busyChanged);

    // The signals are emitted by hand, so the test needs no window system to move the focus. The
    // short wait gives a wrong refresh the time to show up.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QTest::qWait(50);
    EXPECT_EQ(busy.count(), 0);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(QTest::qWaitFor([&] { return busy.count() >= 2; }, 15000)); // a refresh pass began and ended
    EXPECT_FALSE(model().busy());
}
