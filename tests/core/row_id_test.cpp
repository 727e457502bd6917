/*
 * Checks the text form of row ids in both directions: parse() must give the expected row or
 * nothing at all, and text() must write the form that parse() reads back.
 */
#include "core/row_id.h"

#include <gtest/gtest.h>

namespace {

// Contains hex letters, so its lower-case form differs and the case that must be refused is a real
// one.
const QUuid profile = QUuid::fromString(QStringLiteral("0B6E3F2A-8C41-4D7E-9A55-1F2E3D4C5B6A"));
const QString profileText = QStringLiteral("0B6E3F2A-8C41-4D7E-9A55-1F2E3D4C5B6A");

} // namespace

TEST(RowID, ReadsAndWritesBothKindsOfRows)
{
    struct Case {
        QString text;
        std::optional<RowID> row;
        const char *what;
    };
    // For "a:b" the node is everything after the UUID's colon. An extra colon before the UUID is
    // tolerated, but the parsed row equals the one written with a single colon.
    const Case cases[] = {
        { "local:" + profileText, RowID::local(profile), "own profile" },
        { "sub:" + profileText + ":de-1", RowID::ofNode(profile, "de-1"), "subscription node" },
        { "sub:" + profileText + ":a:b", RowID::ofNode(profile, "a:b"), "node id keeps its colons" },
        { "sub::" + profileText + ":1", RowID::ofNode(profile, "1"), "empty piece passed over" },
        { "sub:" + profileText.toLower() + ":1", std::nullopt, "lower-case UUID" },
        { "local:{" + profileText + "}", std::nullopt, "braces" },
        { "sub:" + profileText, std::nullopt, "no node" },
        { "sub:" + profileText + ":", std::nullopt, "empty node" },
        { "local:" + profileText + ":1", std::nullopt, "own profile with a node" },
        { "remote:" + profileText, std::nullopt, "unknown kind" },
        { "local:not-a-uuid", std::nullopt, "not a UUID" },
        { QString(), std::nullopt, "empty" },
    };
    // A nullopt row means the text must be refused, so one comparison serves both outcomes.
    for (const auto &c : cases) {
        EXPECT_EQ(RowID::parse(c.text), c.row) << c.what;
    }
    EXPECT_EQ(RowID::local(profile).text(), "local:" + profileText);
    EXPECT_EQ(RowID::ofNode(profile, "a:b").text(), "sub:" + profileText + ":a:b");
    EXPECT_EQ(RowID::parse(RowID::ofNode(profile, "x").text()), RowID::ofNode(profile, "x"));
}
