/*
 * Checks how a subscription link is accepted or refused and how a deep link is turned into one.
 * Both parts are driven by tables: a row holds the input and the expected outcome, and one loop
 * feeds the rows to SubscriptionLink. Parsing yields either a failure code or a link with url,
 * origin and path, while unwrapping yields optional text and does not validate it. New edge cases
 * usually need only a new row.
 */
#include "formats/subscription_link.h"

#include <gtest/gtest.h>

namespace {

using Failure = SubscriptionLink::Failure;

// The shortest and longest codes accepted. The table also tries 15 and 129 characters, one step
// beyond either end. Both constants must stay above parseCases, since objects of one file are
// initialised in order of definition.
const QString code16 = QStringLiteral("abcdefghijklmnop");
const QString code128 = QString(128, u'x');

// The type held by the variant decides the check: a Failure means parsing must refuse the text, a
// string means it must succeed.
struct ParseCase {
    QString text;
    std::variant<Failure, const char *> result; // the failure, or the stored path
};

// A nullptr result still means success: the loop then takes the expected path from QUrl, which
// spares writing out 128 characters. A bare '?' or '#' is refused even with nothing after it. QUrl
// lowercases schemes, so the rows with "HTTPS" and "Https" hold only if the scheme is checked as
// written. A text with no scheme at all counts as malformed, not as notHTTPS.
const ParseCase parseCases[] = {
    { QStringLiteral("https://vpn.example.com/s/") + code16, "/s/abcdefghijklmnop" },
    { QStringLiteral("https://vpn.example.com/s/A-b_0123456789xyz"), "/s/A-b_0123456789xyz" },
    { QStringLiteral("https://vpn.example.com/s/") + code128, nullptr },
    // A percent-encoded letter is decoded before the pattern check and stored decoded.
    { QStringLiteral("https://vpn.example.com/s/%61bcdefghijklmnop"), "/s/abcdefghijklmnop" },
    { QStringLiteral("https://vpn.example.com/s/abcdefghijklmno"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/") + QString(129, u'x'), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefgh.ijklmnop"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefgh%2Fijklmnop"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop/"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop?"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop?a=1"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop#"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop#top"), Failure::malformed },
    { QStringLiteral("https://user@vpn.example.com/s/abcdefghijklmnop"), Failure::malformed },
    { QStringLiteral("https://user:pw@vpn.example.com/s/abcdefghijklmnop"), Failure::malformed },
    { QStringLiteral("https:///s/abcdefghijklmnop"), Failure::malformed },
    { QStringLiteral("/s/abcdefghijklmnop"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/x/abcdefghijklmnop"), Failure::malformed },
    { QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop\n"), Failure::malformed },
    { QStringLiteral("https://exa mple.com/s/abcdefghijklmnop"), Failure::malformed },
    { QStringLiteral("http://vpn.example.com/s/abcdefghijklmnop"), Failure::notHTTPS },
    { QStringLiteral("HTTPS://vpn.example.com/s/abcdefghijklmnop"), Failure::notHTTPS },
    { QStringLiteral("Https://vpn.example.com/s/abcdefghijklmnop"), Failure::notHTTPS },
    { QStringLiteral("ftp://vpn.example.com/s/abcdefghijklmnop"), Failure::notHTTPS },
};

TEST(SubscriptionLink, ValidatesTheLinkAndKeepsItsDecodedPath)
{
    for (const auto &c : parseCases) {
        const auto link = SubscriptionLink::parse(c.text);
        if (const auto *failure = std::get_if<Failure>(&c.result)) {
            // ASSERT rather than EXPECT, because error() may be read only when there is no value.
            // It also ends the whole test, so later rows do not run after such a failure.
            ASSERT_FALSE(link.has_value()) << qPrintable(c.text);
            EXPECT_EQ(link.error(), *failure) << qPrintable(c.text);
            continue;
        }
        ASSERT_TRUE(link.has_value()) << qPrintable(c.text);
        const char *path = std::get<const char *>(c.result);
        EXPECT_EQ(link->path, path ? QString::fromUtf8(path) : QUrl(c.text).path()) << qPrintable(c.text);
        // One origin serves all accepted rows, so a new accepted row has to use the same host and
        // no port.
        EXPECT_EQ(link->origin, QUrl(QStringLiteral("https://vpn.example.com"))) << qPrintable(c.text);
    }
}

TEST(SubscriptionLink, OriginKeepsSchemeHostAndPortOnly)
{
    // The host comes back in lower case in both origin and url, while the port 8443 stays. Code
    // that compares origins can rely on this one spelling.
    const auto link
        = SubscriptionLink::parse(QStringLiteral("https://Vpn.Example.com:8443/s/abcdefghijklmnop"));
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->origin.toString(), QStringLiteral("https://vpn.example.com:8443"));
    EXPECT_EQ(link->origin.port(), 8443);
    EXPECT_TRUE(link->origin.path().isEmpty());
    EXPECT_EQ(link->url.toString(), QStringLiteral("https://vpn.example.com:8443/s/abcdefghijklmnop"));

    // An IPv6 host must keep its brackets in the origin, or its colons would run into the one
    // before port 9000.
    const auto ipv6 = SubscriptionLink::parse(QStringLiteral("https://[::1]:9000/s/abcdefghijklmnop"));
    ASSERT_TRUE(ipv6.has_value());
    EXPECT_EQ(ipv6->origin.toString(), QStringLiteral("https://[::1]:9000"));
}

// An empty link means the text is no deep link, or is one with nothing left after trimming.
struct UnwrapCase {
    const char *text;
    std::optional<QString> link;
};

const UnwrapCase unwrapCases[] = {
    { "awg://add/https%3A%2F%2Fvpn.example.com%2Fs%2Fabcdefghijklmnop",
        QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop") },
    { "pelno://add/vpn.example.com/s/abcdefghijklmnop",
        QStringLiteral("https://vpn.example.com/s/abcdefghijklmnop") },
    { "AWG://ADD/vpn.example.com/s/AbCdEfGhIjKlMnOp",
        QStringLiteral("https://vpn.example.com/s/AbCdEfGhIjKlMnOp") },
    { "Pelno://Add/http://vpn.example.com/s/abcdefghijklmnop",
        QStringLiteral("http://vpn.example.com/s/abcdefghijklmnop") },
    // A broken escape leaves the text undecoded.
    { "awg://add/vpn.example.com/s/100%zz", QStringLiteral("https://vpn.example.com/s/100%zz") },
    { "awg://add/vpn.example.com/s/%FF%FE", QStringLiteral("https://vpn.example.com/s/%FF%FE") },
    { "awg://add/%20vpn.example.com%0A", QStringLiteral("https://vpn.example.com") },
    { "awg://add/   ", std::nullopt },
    { "awg://add/%20%0A", std::nullopt },
    { "awg://add/", std::nullopt },
    { "awg://add", std::nullopt },
    { "awg://other/vpn.example.com", std::nullopt },
    { "https://vpn.example.com/s/abcdefghijklmnop", std::nullopt },
    { " awg://add/vpn.example.com", std::nullopt },
};

TEST(SubscriptionLink, UnwrapsTheApplicationsDeepLinks)
{
    // Comparing two optionals covers both kinds of row: an empty one equals only another empty
    // one.
    for (const auto &c : unwrapCases)
        EXPECT_EQ(SubscriptionLink::unwrapDeepLink(QString::fromUtf8(c.text)), c.link) << qPrintable(c.text);
}

} // namespace
