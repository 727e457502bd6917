/*
 * Tests how request addresses are built from a subscription link or a service origin, how a link
 * path is fingerprinted, and which title a subscription is shown under.
 */
#include "service/service_endpoints.h"

#include <gtest/gtest.h>

namespace {

// Registration extends the full link, keeping its path, while the profile and connection addresses
// are built on the origin. The port is kept, and a base ending in a slash does not lead to a
// double one. In the last check the id is percent-encoded, so its slash and question mark remain
// inside one path segment.
TEST(ServiceEndpoints, AppendPathsToTheBase)
{
    const QUrl link(QStringLiteral("https://vpn.example.com:8443/s/abcdefghijklmnop"));
    const QUrl origin(QStringLiteral("https://vpn.example.com:8443"));
    EXPECT_EQ(ServiceEndpoints::registration(link).toString(),
        QStringLiteral("https://vpn.example.com:8443/s/abcdefghijklmnop/devices"));
    EXPECT_EQ(ServiceEndpoints::profile(origin).toString(),
        QStringLiteral("https://vpn.example.com:8443/api/v1/profile"));
    EXPECT_EQ(ServiceEndpoints::profile(QUrl(QStringLiteral("https://vpn.example.com/"))).toString(),
        QStringLiteral("https://vpn.example.com/api/v1/profile"));
    EXPECT_EQ(ServiceEndpoints::connection(origin, QStringLiteral("42")).toString(),
        QStringLiteral("https://vpn.example.com:8443/api/v1/servers/42/connect"));
    // An id never reaches another path.
    EXPECT_EQ(ServiceEndpoints::connection(origin, QStringLiteral("../x?y")).path(QUrl::FullyEncoded),
        QStringLiteral("/api/v1/servers/..%2Fx%3Fy/connect"));
}

TEST(ServiceEndpoints, FingerprintIsTheSha256OfThePath)
{
    EXPECT_EQ(ServiceEndpoints::linkFingerprint(QStringLiteral("abc")),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The length stays at 64 hex digits for a path with non-ASCII letters.
    EXPECT_EQ(ServiceEndpoints::linkFingerprint(QStringLiteral("/s/абв")).size(), 64);
    // The two paths differ only in the case of the last letter, so the path must not be
    // case-folded before hashing.
    EXPECT_NE(ServiceEndpoints::linkFingerprint(QStringLiteral("/s/abcdefghijklmnop")),
        ServiceEndpoints::linkFingerprint(QStringLiteral("/s/abcdefghijklmnoP")));
}

// The entry is filled in step by step, and each step brings in a better title: a generic word at
// first, then the host without its port, then the title from the profile. The order of the
// assignments is what shows the precedence.
TEST(ServiceEndpoints, DisplayTitle)
{
    SubscriptionEntry entry;
    EXPECT_EQ(ServiceEndpoints::displayTitle(entry), QStringLiteral("Подписка"));
    entry.origin = QUrl(QStringLiteral("https://vpn.example.com:8443"));
    EXPECT_EQ(ServiceEndpoints::displayTitle(entry), QStringLiteral("vpn.example.com"));
    entry.profile = RemoteProfile { SubscriptionInfo { QStringLiteral("Семья"), 0 }, {} };
    EXPECT_EQ(ServiceEndpoints::displayTitle(entry), QStringLiteral("Семья"));
}

} // namespace
