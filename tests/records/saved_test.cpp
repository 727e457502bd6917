/*
 * Tests the stored record: decoding JSON into it, writing it back, and judging whether a
 * subscription is usable at a given time. One table of JSON inputs drives two tests: the first
 * decides whether each input is accepted and what it yields, the second encodes each accepted
 * record and decodes it again. A separate test pins the exact written forms, starting from a
 * migrated legacy record. The last one builds entries directly and compares their state against a
 * fixed clock.
 */
#include "records/saved.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A complete, valid entry, kept as JSON text so that it can be spliced into a larger document. It
// has neither link nor profile, so both must decode as absent.
const char *const entryA = R"({"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://sub.example.net",
    "token":"tok-1","key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","lapsed":false})";

// Puts the sample entry in place of each ENTRY marker. Text without the marker passes through
// unchanged, so both tests can send every row through here.
QByteArray with(const char *json)
{
    return QByteArray(json).replace("ENTRY", entryA);
}

// One input and the verdict on it. A row whose last member is {} holds an empty function, which
// tests as false and so means refusal; any other row must decode and then satisfy its function.
struct DecodeCase {
    const char *name;
    const char *json; // ENTRY stands for a valid subscription element
    std::function<bool(const Saved &)> check = {}; // empty: decoding must fail
};

const TunnelOptions defaults;

// The rows separate two kinds of damage. A malformed profile, subscription, pending key, hardware
// id or selection refuses the whole record. Bad options are replaced by the defaults as a unit,
// even if just one member is missing or wrong, and a language of the wrong type becomes absent;
// the rest of the record still loads. A new field needs a row for whichever of the two it follows.
const DecodeCase decodeCases[] = {
    { "empty object is the default record", "{}", [](const Saved &s) { return s == Saved(); } },
    { "not JSON", "{\"direct\":", {} },
    { "array root", "[]", {} },
    { "string root", "\"x\"", {} },
    { "null lists are empty", R"({"direct":null,"subscriptions":null})",
        [](const Saved &s) { return s == Saved(); } },
    { "own profile",
        R"({"direct":[{"id":"0a1b2c3d-0000-4000-8000-00000000000a","name":"Дом","config":"[Interface]\n"}]})",
        [](const Saved &s) {
            // The size test comes first because the indexing after it relies on an element being
            // there. The id is given in lower case and compared with an upper-case spelling: QUuid
            // compares values, not text. The braced form of the same id is refused two rows below.
            return s.direct.size() == 1 && s.direct[0].name == u"Дом"
                && s.direct[0].config == u"[Interface]\n"
                && s.direct[0].id == QUuid::fromString(u"0A1B2C3D-0000-4000-8000-00000000000A");
        } },
    { "own profile without config",
        R"({"direct":[{"id":"0a1b2c3d-0000-4000-8000-00000000000a","name":"x"}]})", {} },
    { "own profile id in braces",
        R"({"direct":[{"id":"{0a1b2c3d-0000-4000-8000-00000000000a}","name":"x","config":""}]})", {} },
    { "direct is not a list", R"({"direct":{}})", {} },
    { "subscription", R"({"subscriptions":[ENTRY]})",
        [](const Saved &s) {
            // The key is compared by its decoded length, 32 bytes, not by its Base64 text. The
            // missing profile must read as absent, not as an empty one.
            return s.subscriptions.size() == 1 && s.subscriptions[0].token == u"tok-1"
                && s.subscriptions[0].key.size() == 32
                && s.subscriptions[0].origin == QUrl(u"https://sub.example.net"_qs)
                && !s.subscriptions[0].profile && !s.subscriptions[0].lapsed;
        } },
    { "subscription without lapsed",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a","token":"t","key":""}]})",
        {} },
    { "subscription with null token",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a","token":null,"key":"","lapsed":true}]})",
        {} },
    { "subscription origin that is no URL",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a b","token":"t","key":"","lapsed":true}]})",
        {} },
    { "subscription origin without a scheme",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"sub.example.net","token":"t","key":"","lapsed":true}]})",
        {} },
    { "origin holding characters that writing escapes",
        R"({"binding":{"origin":"s://###o","token":"T","key":""}})",
        [](const Saved &s) { return s.subscriptions.size() == 1; } },
    { "subscription key that is no Base64",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a","token":"t","key":"@@@@","lapsed":true}]})",
        {} },
    { "subscription with a full profile and refresh time",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a:8443","token":"t","key":"","lapsed":true,
        "lapseCode":"traffic_exhausted","link":"ab","refreshedAt":788918400.25,"unknown":{"x":1},
        "profile":{"subscription":{"title":"Семья","expires_at":9007199254740993,"traffic_used":1099511627776,"update_interval":null},
                   "servers":[{"id":"de:1","name":"Frankfurt","country":"DE","config":"[Peer]"},{"id":"x","name":"y","country":null}]}}]})",
        [](const Saved &s) {
            // The input also carries a member named unknown, which must be ignored and not refuse
            // the record.
            const auto &e = s.subscriptions.at(0);
            const auto &p = *e.profile;
            // Times are stored as seconds since 2001-01-01 UTC, with a fraction. 788918400 is 9131
            // days of 86400 seconds, which leads to 2026-01-01, and .25 gives the 250 ms. The
            // expiry 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would come
            // back changed if integers were read through one. For update_interval and country,
            // null means absent, and so does leaving out config.
            return e.lapsed && e.lapseCode == u"traffic_exhausted" && e.link == u"ab"
                && e.refreshedAt == QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 250), QTimeZone::utc())
                && p.subscription.expires_at == 9007199254740993LL
                && p.subscription.traffic_used == 1099511627776LL && !p.subscription.update_interval
                && p.servers.size() == 2 && p.servers[0].id == u"de:1" && p.servers[0].country == u"DE"
                && !p.servers[1].country && !p.servers[1].config;
        } },
    { "profile without servers",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a","token":"t","key":"","lapsed":false,
        "profile":{"subscription":{"title":"x","expires_at":1}}}]})",
        {} },
    { "expiry with a fraction",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a","token":"t","key":"","lapsed":false,
        "profile":{"subscription":{"title":"x","expires_at":1.5},"servers":[]}}]})",
        {} },
    { "counter of the wrong type",
        R"({"subscriptions":[{"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","origin":"https://a","token":"t","key":"","lapsed":false,
        "profile":{"subscription":{"title":"x","expires_at":1,"device_limit":"3"},"servers":[]}}]})",
        {} },
    { "pending key, hardware id and selection", R"({"pendingKey":"AQID","hwid":"H","selected":null})",
        [](const Saved &s) {
            // AQID is Base64 for the bytes 1, 2, 3. A null selection is the same as none, whereas
            // a list in its place refuses the record.
            return s.pendingKey == QByteArray("\x01\x02\x03") && s.hwid == u"H" && !s.selected;
        } },
    { "pending key of the wrong type", R"({"pendingKey":5})", {} },
    { "hardware id of the wrong type", R"({"hwid":true})", {} },
    { "selection of the wrong type", R"({"selected":[]})", {} },
    { "options in full",
        R"({"options":{"autoConnect":true,"killSwitch":true,"customDNS":true,"dns":"9.9.9.9","split":"except","routes":["10.0.0.0/8","example.com"]}})",
        [](const Saved &s) {
            // Every value here is given explicitly, and the three flags are true where the
            // defaults have false, so a silent fallback to the defaults would fail this row.
            return s.options.autoConnect && s.options.killSwitch && s.options.customDNS
                && s.options.dns == u"9.9.9.9" && s.options.split == SplitMode::except
                && s.options.routes == QStringList { "10.0.0.0/8", "example.com" };
        } },
    { "options missing a member fall back, the rest still loads",
        R"({"hwid":"H","options":{"autoConnect":true,"killSwitch":true,"customDNS":true,"dns":"9.9.9.9","split":"only"}})",
        [](const Saved &s) { return s.options == defaults && s.hwid == u"H"; } },
    { "unknown split mode falls back",
        R"({"options":{"autoConnect":true,"killSwitch":false,"customDNS":false,"dns":"","split":"sometimes","routes":[]}})",
        [](const Saved &s) { return s.options == defaults; } },
    { "route that is no text falls back",
        R"({"options":{"autoConnect":true,"killSwitch":false,"customDNS":false,"dns":"","split":"only","routes":[1]}})",
        [](const Saved &s) { return s.options == defaults; } },
    { "options that are no object fall back", R"({"options":7,"selected":"local:X"})",
        [](const Saved &s) { return s.options == defaults && s.selected == u"local:X"; } },
    { "language of the wrong type is absent", R"({"language":5,"hwid":"H"})",
        [](const Saved &s) { return !s.language && s.hwid == u"H"; } },
    { "any language text is kept", R"({"language":"de"})",
        [](const Saved &s) { return s.language == u"de"; } },
    { "legacy binding is migrated",
        R"({"subscriptions":[],"binding":{"origin":"https://old.example","token":"T","key":"AQID"},
        "profile":{"subscription":{"title":"Old","expires_at":100},"servers":[{"id":"1","name":"n"}]}})",
        [](const Saved &s) {
            // Migration must give exactly one entry. Returning early keeps the index below within
            // the list.
            if (s.subscriptions.size() != 1) return false;
            const auto &e = s.subscriptions[0];
            // The old layout kept one binding and its profile at the root and had no id, so
            // migration has to supply one. What the old layout could not tell, such as link and
            // refresh time, stays absent, and the entry starts as not lapsed. Migration happens
            // when the list of subscriptions is missing or empty; with an entry in it, the old
            // members are not even checked, as a later row shows. A malformed old profile is
            // dropped, but a malformed old binding refuses the record.
            return !e.id.isNull() && e.origin == QUrl(u"https://old.example"_qs) && e.token == u"T"
                && e.key == QByteArray("\x01\x02\x03") && !e.link && e.profile
                && e.profile->subscription.title == u"Old" && !e.refreshedAt && !e.lapsed && !e.lapseCode;
        } },
    { "legacy binding with a malformed profile is migrated without it",
        R"({"binding":{"origin":"https://old.example","token":"T","key":"AQID"},"profile":{"subscription":{}}})",
        [](const Saved &s) { return s.subscriptions.size() == 1 && !s.subscriptions[0].profile; } },
    { "malformed legacy binding without subscriptions",
        R"({"binding":{"origin":"https://old.example","token":"T"}})", {} },
    { "subscriptions win over a malformed legacy binding and profile",
        R"({"subscriptions":[ENTRY],"binding":{"token":5},"profile":"x"})",
        [](const Saved &s) { return s.subscriptions.size() == 1 && s.subscriptions[0].token == u"tok-1"; } },
    { "null legacy binding",
        R"({"binding":null,"profile":{"subscription":{"title":"x","expires_at":1},"servers":[]}})",
        [](const Saved &s) { return s.subscriptions.isEmpty(); } },
};

} // namespace

TEST(SavedDecoding, AcceptsWhatItShouldAndRefusesTheRest)
{
    for (const auto &c : decodeCases) {
        const auto decoded = Saved::decode(with(c.json));
        // No function means the input has to be refused, and there is no record to look at
        // afterwards.
        if (!c.check) {
            EXPECT_FALSE(decoded.has_value()) << c.name;
            continue;
        }
        // An assertion that ends the test, since the next line dereferences the result. The name
        // tells which row stopped the loop.
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_TRUE(c.check(*decoded)) << c.name;
    }
}

TEST(SavedDecoding, EveryDecodedRecordRoundTrips)
{
    for (const auto &c : decodeCases) {
        // Refused inputs have no record to write.
        if (!c.check) continue;
        const auto decoded = Saved::decode(with(c.json));
        ASSERT_TRUE(decoded.has_value()) << c.name;
        const auto again = Saved::decode(decoded->encoded());
        ASSERT_TRUE(again.has_value()) << c.name;
        EXPECT_TRUE(*again == *decoded) << c.name << ": " << decoded->encoded().toStdString();
    }
}

TEST(SavedEncoding, WritesTheStoredFormsAndNoLegacyKeys)
{
    // Starting from the old layout shows that its binding and profile members do not survive at
    // the root.
    const auto migrated
        = Saved::decode(R"({"binding":{"origin":"https://old.example","token":"T","key":"AQID"},
        "profile":{"subscription":{"title":"Old","expires_at":100},"servers":[]}})");
    ASSERT_TRUE(migrated.has_value());
    Saved saved = *migrated;
    // Migration made up an id that the test cannot know, so a fixed one replaces it before the
    // text is compared.
    saved.subscriptions[0].id = QUuid::fromString(u"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f");
    // One and a half seconds after the reference date, which must be written as 1.5.
    saved.subscriptions[0].refreshedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), QTimeZone::utc());
    // The largest 64-bit value cannot be held by a double, which would round it up to 2^63. It
    // comes back exact only if it is written and read as an integer.
    saved.subscriptions[0].profile->subscription.traffic_limit = std::numeric_limits<qint64>::max();
    // Bytes of all ones produce slashes in Base64, which tells the standard alphabet from the
    // URL-safe one, where they would be underscores. 32 bytes also need one padding character.
    saved.pendingKey = QByteArray(32, '\xff');

    const QByteArray json = saved.encoded();
    // The output is a single line, and absent values are left out, not written as null. The second
    // check searches the whole text, so no string in this record may contain that word.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains("null"));
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    // Kept in a variable so that begin and end below belong to the same list.
    const QStringList keys = root.keys();
    // Compared as a set, since the order of keys does not matter. The list direct is written
    // although it is empty, while hardware id, selection and language are unset and leave no key.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
        (QSet<QString> { "direct", "subscriptions", "pendingKey", "options" }));
    const QJsonObject entry = root[u"subscriptions"].toArray().at(0).toObject();
    // Ids are written in upper case and without braces; the lower-case text assigned above shows
    // the conversion.
    EXPECT_EQ(entry[u"id"].toString(), u"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F");
    EXPECT_EQ(entry[u"key"].toString(), u"AQID");
    EXPECT_DOUBLE_EQ(entry[u"refreshedAt"].toDouble(), 1.5);
    EXPECT_FALSE(entry.contains(u"link"));
    EXPECT_EQ(
        entry[u"profile"][u"subscription"][u"traffic_limit"].toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(root[u"pendingKey"].toString(), u"//////////////////////////////////////////8=");
    // The input had no options, yet they are written in full with their default values. Decoding
    // needs that: options lacking a member would be discarded as a whole.
    EXPECT_EQ(root[u"options"].toObject(),
        (QJsonObject { { "autoConnect", false }, { "killSwitch", false }, { "customDNS", false },
            { "dns", "1.1.1.1, 1.0.0.1" }, { "split", "off" }, { "routes", QJsonArray() } }));
}

namespace {

// Builds an entry with just the members that decide its state. Without an expiry there is no
// profile at all, which differs from a profile that has expired.
SubscriptionEntry entryExpiring(
    std::optional<qint64> expiresAt, bool lapsed = false, std::optional<QString> code = std::nullopt)
{
    SubscriptionEntry entry;
    entry.lapsed = lapsed;
    entry.lapseCode = std::move(code);
    if (expiresAt) entry.profile = RemoteProfile { { QStringLiteral("t"), *expiresAt }, {} };
    return entry;
}

} // namespace

// A lapse outranks the expiry: the lapsed rows with expiry 1900000000 still have time left, yet
// are not active. The code then selects the reason, and a lapse without a code counts as expired.
// An entry with no profile and no lapse is neither active nor unusable, so callers cannot take one
// answer as the opposite of the other.
TEST(SubscriptionState, ActiveAndUnusableFollowLapseAndExpiry)
{
    using enum SubscriptionEntry::Unusable;
    // Half a second past 1800000000. An expiry of 1800000000 has therefore just passed, while
    // 1800000001 is still 500 ms ahead. The rows with the smallest and largest qint64 would
    // overflow if the expiry were multiplied by 1000 to compare it in milliseconds.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'500, QTimeZone::utc());
    struct Case {
        const char *name;
        SubscriptionEntry entry;
        bool active;
        std::optional<SubscriptionEntry::Unusable> state;
    };
    const Case cases[] = {
        { "no profile yet", entryExpiring(std::nullopt), false, std::nullopt },
        { "expires later", entryExpiring(1'800'000'001), true, std::nullopt },
        { "expires within the current second", entryExpiring(1'800'000'000), false, expired },
        { "expired", entryExpiring(1'700'000'000), false, expired },
        { "far future", entryExpiring(std::numeric_limits<qint64>::max()), true, std::nullopt },
        { "far past", entryExpiring(std::numeric_limits<qint64>::min()), false, expired },
        { "unrecognised device", entryExpiring(1'900'000'000, true, u"invalid_token"_qs), false,
            unknownDevice },
        { "access denied", entryExpiring(1'900'000'000, true, u"access_denied"_qs), false, accessDenied },
        { "traffic used up", entryExpiring(std::nullopt, true, u"traffic_exhausted"_qs), false,
            trafficExhausted },
        { "expired by the service", entryExpiring(1'900'000'000, true, u"subscription_expired"_qs), false,
            expired },
        { "refused without a code", entryExpiring(std::nullopt, true), false, expired },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.entry.active(now), c.active) << c.name;
        EXPECT_EQ(c.entry.unusable(now), c.state) << c.name;
    }
}
