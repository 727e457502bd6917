/*
 * Checks how Tuning::shape rewrites a tunnel configuration according to the options and a map of
 * resolved names. The function cases() builds a table whose expected value is either the shaped
 * text with its excluded networks or a Failure, and one test runs through it. A second test covers
 * line breaks, which are normalized even when no option is on. When several failures apply, dns is
 * reported first, then noInterface, then emptySplit.
 */
#include "tunnel/shaping.h"

#include <gtest/gtest.h>

namespace Tuning {
// Has to live in the namespace of its argument, because GoogleTest finds printers by
// argument-dependent lookup. Without it a failed comparison would show raw bytes.
void PrintTo(const Shaped &shaped, std::ostream *out)
{
    *out << "config \"" << shaped.config.toStdString() << "\" excluded "
         << shaped.excluded.join(u',').toStdString();
}
void PrintTo(Failure failure, std::ostream *out)
{
    *out << "Failure " << int(failure);
}
} // namespace Tuning

namespace {

using Tuning::Failure;
using Tuning::Shaped;

// The replacements in cases() search for exact pieces of this text. QString::replace does nothing
// when there is no match, so a change here needs the same change there.
const char *const kConfig = "[Interface]\n"
                            "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
                            "Address = 10.8.0.2/32\n"
                            "DNS = 192.0.2.1\n"
                            "\n"
                            "[Peer]\n"
                            "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                            "Endpoint = 198.51.100.1:51820\n"
                            "AllowedIPs = 0.0.0.0/0, ::/0\n"
                            "PersistentKeepalive = 25\n";

// The DNS text is stored even when customDNS is false, which lets a case show that it is then not
// looked at.
TunnelOptions options(bool customDNS, const char *dns, SplitMode split, QStringList routes = {})
{
    TunnelOptions o;
    o.customDNS = customDNS;
    o.dns = QString::fromUtf8(dns);
    o.split = split;
    o.routes = std::move(routes);
    return o;
}

// The text in what is printed when a comparison fails, as the table rows have no other label.
struct Case {
    const char *what;
    QString config;
    TunnelOptions options;
    Tuning::ResolvedAddresses resolved;
    std::expected<Shaped, Failure> expected;
};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Holds a name that resolved to nothing. The cases also use missing.example, which has no entry at
// all, and both must contribute no network.
const Tuning::ResolvedAddresses kResolved {
    { "example.com", { "203.0.113.7" } },
    { "unresolved.example", {} },
};

std::vector<Case> cases()
{
    const QString config = text(kConfig);
    QString shapedDNS = config;
    // The servers go directly below the header, joined by a comma and a space whatever separator
    // was typed.
    shapedDNS.replace(text("[Interface]\n"), text("[Interface]\nDNS = 192.0.2.53, 198.51.100.53\n"));
    // The pattern includes the line break, so the old line disappears whole and leaves no empty
    // line.
    shapedDNS.replace(text("DNS = 192.0.2.1\n"), QString());
    QString shapedOnly = shapedDNS;
    // The routes come first, with example.com replaced by its address from kResolved. The DNS
    // servers follow as /32 networks so that they stay reachable through the tunnel.
    shapedOnly.replace(text("AllowedIPs = 0.0.0.0/0, ::/0"),
        text("AllowedIPs = 10.0.0.0/8, 203.0.113.7/32, 192.0.2.53/32, 198.51.100.53/32"));
    const QStringList exampleRoutes { "10.0.0.0/8", "example.com" };

    return {
        { "own DNS and only", config,
            options(true, "192.0.2.53; 198.51.100.53", SplitMode::only, exampleRoutes), kResolved,
            Shaped { shapedOnly, {} } },
        { "own DNS and except", config,
            options(true, "192.0.2.53; 198.51.100.53", SplitMode::except, exampleRoutes), kResolved,
            Shaped { shapedDNS, { "10.0.0.0/8", "203.0.113.7/32" } } },
        { "everything off keeps the text", config, options(false, "", SplitMode::off), {},
            Shaped { config, {} } },

        { "one invalid own DNS address", config, options(true, "1.1.1.1, 1.1.1.300", SplitMode::off), {},
            std::unexpected(Failure::dns) },
        { "dns comes before the other failures", text("[Peer]\n"), options(true, "", SplitMode::only), {},
            std::unexpected(Failure::dns) },
        { "header with a trailing comment", text("[Interface] # main\nDNS = 1.1.1.1\n"),
            options(true, "9.9.9.9", SplitMode::off), {}, std::unexpected(Failure::noInterface) },
        { "header with spaces inside", text("[ Interface ]\nAddress = 10.0.0.2/32\n"),
            options(true, "9.9.9.9", SplitMode::only), {}, std::unexpected(Failure::noInterface) },
        { "no header needed without own DNS", text("[Interface] # main\r\nDNS = 1.1.1.1"),
            options(false, "not checked", SplitMode::off), {},
            Shaped { text("[Interface] # main\n\nDNS = 1.1.1.1"), {} } },
        { "noInterface before emptySplit", text("Address = 10.0.0.2/32\n"),
            options(true, "9.9.9.9", SplitMode::only), {}, std::unexpected(Failure::noInterface) },

        { "every DNS line goes, look-alikes stay",
            text("  [interface]  \n"
                 "dns=1.1.1.1 # old\n"
                 "\tDns  =  8.8.8.8\n"
                 "DNS\n"
                 "= DNS = 1.2.3.4\n"
                 "DNSSec = on\n"
                 "# DNS = 4.4.4.4\n"
                 "[Peer]\n"
                 "DNS = 8.8.4.4\n"),
            options(true, "2606:4700::1111", SplitMode::off), {},
            Shaped { text("  [interface]  \n"
                          "DNS = 2606:4700::1111\n"
                          "DNS\n"
                          "= DNS = 1.2.3.4\n"
                          "DNSSec = on\n"
                          "# DNS = 4.4.4.4\n"
                          "[Peer]\n"),
                {} } },
        { "own DNS goes after the first interface header",
            text("[Interface]\nAddress = 10.0.0.2/32\n[Interface]\n"),
            options(true, "9.9.9.9", SplitMode::off), {},
            Shaped { text("[Interface]\nDNS = 9.9.9.9\nAddress = 10.0.0.2/32\n[Interface]\n"), {} } },

        { "except with an empty list", config, options(false, "", SplitMode::except), kResolved,
            Shaped { config, {} } },
        { "except with unresolved domains only", config,
            options(false, "", SplitMode::except, { "unresolved.example", "missing.example" }), kResolved,
            Shaped { config, {} } },
        { "except keeps first occurrences and skips junk", config,
            options(false, "", SplitMode::except,
                { "10.1.2.3/8", "example.com", "10.0.0.0/8", "203.0.113.7/32", "not a route", "1.2.3.4/33" }),
            kResolved, Shaped { config, { "10.0.0.0/8", "203.0.113.7/32" } } },

        { "only with unresolved domains only", config,
            options(false, "", SplitMode::only, { "unresolved.example", "missing.example" }), kResolved,
            std::unexpected(Failure::emptySplit) },
        { "only lists each network once at its first position", text("[Peer]\nAllowedIPs = 0.0.0.0/0\n"),
            options(false, "", SplitMode::only, { "203.0.113.7", "10.0.0.0/8", "example.com", "10.9.9.9/8" }),
            kResolved, Shaped { text("[Peer]\nAllowedIPs = 203.0.113.7/32, 10.0.0.0/8\n"), {} } },
        { "only keeps IPv4 DNS servers of the text reachable",
            text("[Interface]\n"
                 "DNS = 1.1.1.1, , 2606:4700::1111,1.0.0.1 # two\n"
                 "DNS=10.0.0.53\n"
                 "[Peer]\n"
                 "AllowedIPs = ::/0\n"),
            options(false, "", SplitMode::only, { "10.0.0.0/8" }), {},
            Shaped { text("[Interface]\n"
                          "DNS = 1.1.1.1, , 2606:4700::1111,1.0.0.1 # two\n"
                          "DNS=10.0.0.53\n"
                          "[Peer]\n"
                          "AllowedIPs = 10.0.0.0/8, 1.1.1.1/32, 1.0.0.1/32, 10.0.0.53/32\n"),
                {} } },
        { "only with two peers",
            text("[Peer]\nallowedips=1.0.0.0/8\n[Peer]\n  AllowedIPs = 2.0.0.0/8 # b\nEndpoint = x\n"),
            options(false, "", SplitMode::only, { "192.168.0.0/16" }), {},
            Shaped { text("[Peer]\nAllowedIPs = 192.168.0.0/16\n[Peer]\nEndpoint = x\n"), {} } },
        { "only without an AllowedIPs line adds none",
            text("[Peer]\n# AllowedIPs = 0.0.0.0/0\n=AllowedIPs = 0.0.0.0/0\nEndpoint = x:1\n"),
            options(false, "", SplitMode::only, { "192.168.0.0/16" }), {},
            Shaped {
                text("[Peer]\n# AllowedIPs = 0.0.0.0/0\n=AllowedIPs = 0.0.0.0/0\nEndpoint = x:1\n"), {} } },
    };
}

TEST(Shape, ShapesConfigurationsByTheOptions)
{
    // Comparing two std::expected values checks first that both hold a result or both hold a
    // failure, then the content.
    for (const Case &c : cases())
        EXPECT_EQ(Tuning::shape(c.config, c.options, c.resolved), c.expected) << c.what;
}

// A carriage return and a line feed each end a line, so every CRLF becomes a line break followed
// by an empty line.
TEST(Shape, CarriageReturnsBecomeEmptyLinesInEveryMode)
{
    const QString crlf = text("[Interface]\r\nAddress = 10.0.0.2/32\r\n[Peer]\r\nAllowedIPs = 0.0.0.0/0\r\n");
    const QString lf = text("[Interface]\n\nAddress = 10.0.0.2/32\n\n[Peer]\n\nAllowedIPs = 0.0.0.0/0\n\n");
    // Neither mode edits the lines themselves: except reports its networks separately, so both
    // must give the same text.
    for (SplitMode mode : { SplitMode::off, SplitMode::except }) {
        const auto shaped = Tuning::shape(crlf, options(false, "", mode, { "10.0.0.0/8" }), {});
        // Stops here on a failure, because the next line reads the value.
        ASSERT_TRUE(shaped.has_value());
        EXPECT_EQ(shaped->config, lf);
    }
    QString narrowed = lf;
    // The AllowedIPs line is replaced where it stands, and the empty line after it remains.
    narrowed.replace(text("0.0.0.0/0"), text("10.0.0.0/8"));
    EXPECT_EQ(
        Tuning::shape(crlf, options(false, "", SplitMode::only, { "10.0.0.0/8" }), {})->config, narrowed);
    QString ownDNS = lf;
    // The DNS line goes between the header and the empty line that came from the carriage return,
    // not after that empty line.
    ownDNS.replace(text("[Interface]\n"), text("[Interface]\nDNS = 9.9.9.9\n"));
    EXPECT_EQ(Tuning::shape(crlf, options(true, "9.9.9.9", SplitMode::off), {})->config, ownDNS);
    // Every other line break character ends a line as well.
    EXPECT_EQ(Tuning::shape(text("a\u2028b\u0085c\vd\fe"), options(false, "", SplitMode::off), {})->config,
        text("a\nb\nc\nd\ne"));
}

} // namespace
