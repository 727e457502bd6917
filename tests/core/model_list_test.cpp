/*
 * Checks what the server list shows for a stored record: the groups and their rows, titles, notes,
 * protocol names and flags, which rows are usable or selected, and how often to refresh. The
 * fixture encodes a record into a fake keychain and loads a Model from it, so the record passes
 * through its stored form before groups() is asked about it. The clock is set by hand, which lets
 * a test reach an expiry without waiting. Two plain tests cover the refresh pause and the country
 * flags, which need no store.
 */
#include "core/model.h"
#include "core/refresh_schedule.h"
#include "store_support.h"
#include "support/fake_keychain.h"
#include "support/store_helpers.h"

namespace {

// The slot that load fills before the Model is built. It is written out as literals, so if the
// Model read from another key it would find nothing there and the expected rows would be missing.
const FakeKeychain::Key item { QStringLiteral("qagclkthfc.idl.bguyvb"), QStringLiteral("profiles-v1") };
const QString globe = QStringLiteral("🌐");
const QString plainConfig = QStringLiteral("[Interface]\nPrivateKey = x\n[Peer]\nEndpoint = 1.2.3.4:5\n");
// The Jc line is what matters: rows with this text are expected to read "AmneziaWG 1.0", and a
// later test gets the same name by appending a Jc line to plainConfig.
const QString amneziaConfig = QStringLiteral("[Interface]\nJc = 4\nJmin = 40\n[Peer]\n");

// A store loaded with the given record.
class ModelListTest : public RussianSystem {
protected:
    // Every call replaces both the stored item and the model, so a reference returned earlier must
    // not be used after the next call.
    Model &load(const Saved &record)
    {
        keychain.items[item] = record.encoded();
        model = std::make_unique<Model>(keychain, clock, InterfaceLanguage::application());
        settled(*model);
        EXPECT_TRUE(model->ready());
        return *model;
    }

    FakeKeychain keychain;
    TestClock clock;
    std::unique_ptr<Model> model;
};

// Own profiles share one group ahead of the subscriptions, with no note and no subscription id.
// Each row's protocol name depends on the text of its configuration.
TEST_F(ModelListTest, OwnServersComeFirstAsOneGroup)
{
    Saved record;
    record.direct
        = { direct(1, QStringLiteral("Дом"), plainConfig), direct(2, QStringLiteral("Дача"), amneziaConfig) };
    record.subscriptions = { subscription(3, { node(QStringLiteral("n")) }) };
    const auto groups = load(record).groups();
    ASSERT_EQ(groups.size(), 2);
    const ServerGroup expected { QStringLiteral("local"), QStringLiteral("Свои серверы"), std::nullopt,
        std::nullopt,
        { { localID(1), QStringLiteral("Дом"), QStringLiteral("WireGuard"), globe, true },
            { localID(2), QStringLiteral("Дача"), QStringLiteral("AmneziaWG 1.0"), globe, true } } };
    EXPECT_EQ(groups[0], expected);
    // A six-character prefix and a UUID without braces, which is 32 digits and 4 hyphens, 36
    // characters.
    EXPECT_EQ(groups[0].items[0].id.size(), 6 + 36);
    EXPECT_EQ(groups[1].subscription, uuid(3));
}

TEST_F(ModelListTest, SubscriptionGroupsFollowTheirState)
{
    // The second node's id contains colons and has to come through whole in the row id. That node
    // also has no configuration, and its country code is already in upper case.
    SubscriptionEntry valid = subscription(1,
        { node(QStringLiteral("de-1"), QStringLiteral("de"), plainConfig),
            node(QStringLiteral("a:b:c"), QStringLiteral("US")) });
    SubscriptionEntry lapsed = subscription(2, { node(QStringLiteral("x")) });
    lapsed.lapsed = true;
    lapsed.lapseCode = QStringLiteral("traffic_exhausted");
    // Ends 3 × 86400 = 259200 seconds, or three days, before validUntil. The lapsed flag is not
    // set, so the date alone must make it expired.
    SubscriptionEntry expired = subscription(3, { node(QStringLiteral("y")) }, validUntil - 3 * 86400);
    SubscriptionEntry noProfile = subscription(4, {});
    noProfile.profile.reset();
    SubscriptionEntry noHost = noProfile;
    noHost.id = uuid(5);
    // A urn: address has no host, so neither a profile title nor a host name is left to show and
    // the group gets the plain word. The copy needs its own id to stay a separate entry.
    noHost.origin = QUrl(QStringLiteral("urn:pelno"));

    Saved record;
    record.subscriptions = { valid, lapsed, expired, noProfile, noHost };
    const auto groups = load(record).groups();
    ASSERT_EQ(groups.size(), 5) << "no own-servers group without own profiles";

    struct Expected {
        QString title;
        std::optional<QString> note;
        QStringList ids;
        bool usable;
    };
    // The title comes from the profile, failing that from the origin's host, failing that from a
    // fixed word. The last two entries have no rows, so their usable value is not compared. The
    // date has a narrow no-break space, U+202F, before the final abbreviation, and an ordinary
    // space would not match.
    const Expected expected[] = {
        { QStringLiteral("Подписка 1"), QStringLiteral("Действует до 23 декабря 2026\u202Fг."),
            { subID(1, "de-1"), subID(1, "a:b:c") }, true },
        { QStringLiteral("Подписка 2"), QStringLiteral("Трафик израсходован"), { subID(2, "x") }, false },
        { QStringLiteral("Подписка 3"), QStringLiteral("Срок подписки истёк"), { subID(3, "y") }, false },
        { QStringLiteral("sub4.example.net"), std::nullopt, {}, true },
        { QStringLiteral("Подписка"), std::nullopt, {}, true },
    };
    for (int i = 0; i < 5; ++i) {
        const ServerGroup &group = groups[i];
        // QUuid prints its digits in lower case, while group ids use upper case, hence the
        // conversion.
        EXPECT_EQ(group.id, uuid(i + 1).toString(QUuid::WithoutBraces).toUpper()) << i;
        EXPECT_EQ(group.subscription, uuid(i + 1)) << i;
        EXPECT_EQ(group.title, expected[i].title) << i;
        EXPECT_EQ(group.note, expected[i].note) << i;
        QStringList ids;
        for (const ServerItem &row : group.items) {
            ids << row.id;
            EXPECT_EQ(row.usable, expected[i].usable) << row.id.toStdString();
        }
        EXPECT_EQ(ids, expected[i].ids) << i;
    }

    const ServerItem german { subID(1, "de-1"), QStringLiteral("Сервер de-1"), QStringLiteral("WireGuard"),
        QStringLiteral("🇩🇪"), true };
    EXPECT_EQ(groups[0].items[0], german);
    // A node without a configuration yet.
    EXPECT_EQ(groups[0].items[1].proto, QStringLiteral("AmneziaWG"));
    EXPECT_EQ(groups[0].items[1].flag, QStringLiteral("🇺🇸"));
    EXPECT_EQ(groups[1].items[0].flag, globe);
}

TEST_F(ModelListTest, ExpiryIsJudgedByTheInjectedClock)
{
    Saved record;
    record.subscriptions = { subscription(1, { node(QStringLiteral("a")) }) };
    Model &store = load(record);
    EXPECT_TRUE(store.groups()[0].items[0].usable);
    // Moves the clock to the exact end second: an entry is usable while now is before validUntil
    // and no longer once they are equal. The store is not reloaded in between, so groups() has to
    // consult the clock at each call and not keep its earlier verdict.
    clock.current = QDateTime::fromSecsSinceEpoch(validUntil, Qt::UTC);
    EXPECT_FALSE(store.groups()[0].items[0].usable) << "expiring this second is expired";
    EXPECT_EQ(store.groups()[0].note, QStringLiteral("Срок подписки истёк"));
}

// A selection may rest on an unusable row: selectedItem still returns it, with usable false, so
// the list can show what was chosen. usableIDs leaves out both rows of the lapsed subscription and
// keeps the others in list order.
TEST_F(ModelListTest, SelectedItemAndUsableIDsFollowTheRows)
{
    SubscriptionEntry lapsed = subscription(2, { node(QStringLiteral("x")), node(QStringLiteral("y")) });
    lapsed.lapsed = true;
    Saved record;
    record.direct = { direct(1, QStringLiteral("Дом")) };
    record.subscriptions = { lapsed, subscription(3, { node(QStringLiteral("z")) }) };
    record.selected = subID(2, "y");
    Model &store = load(record);

    ASSERT_TRUE(store.selectedItem().has_value());
    EXPECT_EQ(store.selectedItem()->id, subID(2, "y"));
    EXPECT_FALSE(store.selectedItem()->usable);
    EXPECT_EQ(store.usableIDs(), (QStringList { localID(1), subID(3, "z") }));

    store.select(localID(1));
    // The selection has to go through before it is read back.
    settled(store);
    EXPECT_EQ(store.selectedItem()->name, QStringLiteral("Дом"));
}

// A selection whose row is gone gives an absent item and does not fall back to the first row, even
// though the record has one. An empty record without a selection gives the same answer.
TEST_F(ModelListTest, NoSelectedItemWithoutAMatchingRow)
{
    Saved record;
    record.direct = { direct(1, QStringLiteral("Дом")) };
    record.selected = localID(7); // as an older version may have left it
    EXPECT_FALSE(load(record).selectedItem().has_value());
    Saved none;
    EXPECT_FALSE(load(none).selectedItem().has_value());
}

// The result is the smallest update_interval among the entries with a profile, raised to at least
// 900 seconds: 7200 and 60 give 60, which becomes 900. Subscriptions without a suggestion give
// 3600, while a record with no subscriptions gives no interval at all, so callers can tell the two
// apart.
TEST_F(ModelListTest, RefreshIntervalTakesTheSmallestSuggestionWithAFloor)
{
    const auto with = [](std::optional<qint64> interval, bool lapsed = false) {
        SubscriptionEntry entry = subscription(1, {});
        entry.profile->subscription.update_interval = interval;
        entry.lapsed = lapsed;
        return entry;
    };
    SubscriptionEntry noProfile = subscription(2, {});
    noProfile.profile.reset();

    struct Case {
        const char *name;
        QList<SubscriptionEntry> entries;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        { "no subscriptions", {}, std::nullopt },
        { "no suggestion", { with(std::nullopt), noProfile }, 3600 },
        { "below the floor", { with(7200), with(60) }, 900 },
        { "smallest wins", { with(1800), with(7200) }, 1800 },
        { "lapsed entries count", { with(5000), with(1000, true) }, 1000 },
        { "entries without a profile are skipped", { noProfile, with(4000) }, 4000 },
    };
    for (const Case &c : cases) {
        Saved record;
        record.subscriptions = c.entries;
        EXPECT_EQ(load(record).refreshInterval(), c.expected) << c.name;
    }
}

TEST(RefreshSchedule, ThePauseBetweenPassesStaysBetweenTheFloorAndAWeek)
{
    // An absent interval becomes an hour and 60 is raised to 900. The upper limit is 7 × 86400 =
    // 604800 seconds; without it the last case, 2^40 seconds, would put the next pass more than
    // thirty thousand years away.
    const std::pair<std::optional<qint64>, qint64> cases[] = {
        { std::nullopt, 3600 }, // no subscriptions
        { 60, 900 }, { 1800, 1800 }, { 604800, 604800 },
        { qint64(1) << 40, 604800 }, // whatever a stored record holds
    };
    for (const auto &[interval, pause] : cases)
        EXPECT_EQ(RefreshSchedule::pause(interval).count(), pause) << interval.value_or(-1);
}

// Compares the whole list after each kind of change: text edited in place, a value replaced, a row
// removed, a value reset. A protocol name or flag kept from an earlier record, or left at its old
// position, would show up as a mismatch.
TEST_F(ModelListTest, RowTextsFollowEveryChangeOfTheRecord)
{
    Saved record;
    record.direct = { direct(1, QStringLiteral("Первый"), amneziaConfig),
        direct(2, QStringLiteral("Второй"), plainConfig) };
    record.subscriptions = { subscription(3,
        { node(QStringLiteral("a"), QStringLiteral("de"), plainConfig),
            node(QStringLiteral("b"), QStringLiteral("fi")) }) };
    Model &store = load(record);
    const auto texts = [&store] {
        QStringList out;
        for (const ServerGroup &group : store.groups())
            for (const ServerItem &row : group.items)
                out << row.proto + u' ' + row.flag;
        return out;
    };
    ASSERT_EQ(texts(), (QStringList { "AmneziaWG 1.0 🌐", "WireGuard 🌐", "WireGuard 🇩🇪", "AmneziaWG 🇫🇮" }));

    // Edited in place on a copy, as the refresh and connect operations do.
    Saved changed = store.saved();
    // Only the text grows here, the configuration object is not replaced, yet the row must turn
    // from "WireGuard" to "AmneziaWG 1.0".
    changed.subscriptions[0].profile->servers[0].config->append(QStringLiteral("Jc = 3\n"));
    changed.subscriptions[0].profile->servers[0].country->replace(QStringLiteral("de"), QStringLiteral("nl"));
    changed.subscriptions[0].profile->servers[1].config = amneziaConfig;
    ASSERT_TRUE(commitWhole(store, changed).has_value());
    EXPECT_EQ(
        texts(), (QStringList { "AmneziaWG 1.0 🌐", "WireGuard 🌐", "AmneziaWG 1.0 🇳🇱", "AmneziaWG 1.0 🇫🇮" }));

    // Rows move up when one before them goes.
    store.removeDirect(uuid(1));
    settled(store);
    EXPECT_EQ(texts(), (QStringList { "WireGuard 🌐", "AmneziaWG 1.0 🇳🇱", "AmneziaWG 1.0 🇫🇮" }));

    changed = store.saved();
    changed.subscriptions[0].profile->servers.removeFirst();
    // After removeFirst, index 0 is the former second node. Without a configuration and a country
    // it falls back to the name without a version and to the globe.
    changed.subscriptions[0].profile->servers[0].config.reset();
    changed.subscriptions[0].profile->servers[0].country.reset();
    ASSERT_TRUE(commitWhole(store, changed).has_value());
    EXPECT_EQ(texts(), (QStringList { "WireGuard 🌐", "AmneziaWG 🌐" }));

    // The list of another record, then the store's own again.
    EXPECT_EQ(store.groups(record).size(), 2);
    // record still holds the four rows the test began with, so texts left over from listing it
    // would appear here as extra or different rows.
    EXPECT_EQ(texts(), (QStringList { "WireGuard 🌐", "AmneziaWG 🌐" }));
}

// The code is upper-cased first and then has to be exactly two letters from A to Z; everything
// else gives the globe. The table therefore includes a digit, wrong lengths, an empty and an
// absent code, and letters outside ASCII, such as the Cyrillic one that comes before a Latin e.
TEST(CountryFlag, TwoPlainLettersBecomeRegionalIndicators)
{
    struct Case {
        std::optional<QString> code;
        QString flag;
    };
    const Case cases[] = {
        { QStringLiteral("de"), QStringLiteral("🇩🇪") },
        { QStringLiteral("US"), QStringLiteral("🇺🇸") },
        { QStringLiteral("Ru"), QStringLiteral("🇷🇺") },
        { QStringLiteral("ß"), QStringLiteral("🇸🇸") }, // upper-cased to "SS" first
        { QStringLiteral("d1"), QStringLiteral("🌐") },
        { QStringLiteral("DEU"), QStringLiteral("🌐") },
        { QStringLiteral("D"), QStringLiteral("🌐") },
        { QStringLiteral(""), QStringLiteral("🌐") },
        { QStringLiteral("дe"), QStringLiteral("🌐") },
        { QStringLiteral("ÄB"), QStringLiteral("🌐") },
        { std::nullopt, QStringLiteral("🌐") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(countryFlag(c.code), c.flag) << c.code.value_or("absent").toStdString();
    // Compared as code points, because each regional indicator takes two UTF-16 units. A maps to
    // 0x1F1E6 and Z, 25 letters on, to 0x1F1E6 + 25 = 0x1F1FF, so this pair checks both ends of
    // the range.
    EXPECT_EQ(countryFlag(QStringLiteral("AZ")).toUcs4(), (QList<uint> { 0x1F1E6, 0x1F1FF }));
}

} // namespace
