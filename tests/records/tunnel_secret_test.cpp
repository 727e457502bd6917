/*
 * Tests the JSON form of a tunnel secret: encoding and decoding must give back an equal value,
 * optional members are left out when absent, and malformed input yields no value.
 */
#include "records/tunnel_secret.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(TunnelSecret, WireFormKeepsEveryMemberAndLeavesOutAbsentOnes)
{
    // The config holds line breaks, quotes and Cyrillic, so the round trip also covers JSON
    // escaping and UTF-8.
    const TunnelSecret subscription { QStringLiteral("sub:7:de-1"),
        QStringLiteral("[Interface]\nPrivateKey = a\n# «Сервер» \"q\"\n"), 1798761600,
        QStringList { QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.1.1/32") } };
    const auto object = QJsonDocument::fromJson(subscription.encoded()).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of the fields.
    EXPECT_EQ(object.keys(), (QStringList { "config", "exclude", "expires", "profileID" }));
    EXPECT_EQ(object.value("expires").toInteger(), 1798761600);
    EXPECT_EQ(TunnelSecret::decode(subscription.encoded()), subscription);
    EXPECT_EQ(subscription.jsonText(), QString::fromUtf8(subscription.encoded()));

    const TunnelSecret own { QStringLiteral("local:1"), QStringLiteral("[Interface]"), std::nullopt,
        std::nullopt };
    EXPECT_EQ(
        QJsonDocument::fromJson(own.encoded()).object().keys(), (QStringList { "config", "profileID" }));
    EXPECT_EQ(TunnelSecret::decode(own.encoded()), own);

    // Present and empty stays present.
    const TunnelSecret empty { QStringLiteral("local:2"), QString(), std::nullopt, QStringList {} };
    // An absent list and an empty one are different values, so the empty one needs its key on the
    // wire.
    EXPECT_TRUE(QJsonDocument::fromJson(empty.encoded()).object().contains("exclude"));
    EXPECT_EQ(TunnelSecret::decode(empty.encoded()), empty);
}

TEST(TunnelSecret, DecodeRefusesMalformedMembers)
{
    // Both profileID and config are required. The expiry has to be a whole number that fits 64
    // bits: 1.5 has a fraction and 1e300 is far out of range. One item of the wrong type in
    // exclude refuses the whole secret; it is not skipped.
    const char *bad[] = {
        "",
        "[]",
        R"({"config":"c"})",
        R"({"profileID":"p"})",
        R"({"profileID":1,"config":"c"})",
        R"({"profileID":"p","config":"c","expires":1.5})",
        R"({"profileID":"p","config":"c","expires":"1"})",
        R"({"profileID":"p","config":"c","expires":1e300})",
        R"({"profileID":"p","config":"c","exclude":"10.0.0.0/8"})",
        R"({"profileID":"p","config":"c","exclude":["10.0.0.0/8",3]})",
    };
    for (const char *json : bad)
        EXPECT_EQ(TunnelSecret::decode(json), std::nullopt) << json;
    // Unknown members are ignored, and a negative expiry is accepted as it stands.
    EXPECT_EQ(
        TunnelSecret::decode(R"({"profileID":"p","config":"c","expires":-1,"other":true})")->expires, -1);
}
