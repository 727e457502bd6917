/*
 * Checks the parsers for networks, domain names, routes and DNS server lists against tables of
 * input and expected output. An expected nullopt means that the input has to be refused; otherwise
 * the table holds the form the parser should return. Table texts are decoded from UTF-8 first, so
 * non-ASCII characters reach the parsers as real characters.
 */
#include "tunnel/cidr.h"
#include "tunnel/routes.h"

#include <gtest/gtest.h>

namespace {

// Parses and prints again, so a single text comparison covers both the base address and the prefix
// length.
std::optional<QString> described(const char *text)
{
    const auto parsed = CIDR::parse(QString::fromUtf8(text));
    return parsed ? std::optional(parsed->description()) : std::nullopt;
}

struct ParseCase {
    const char *text;
    std::optional<QString> description;
};
const ParseCase parseCases[] = {
    { "10.0.0.1", "10.0.0.1/32" },
    { "0.0.0.0/0", "0.0.0.0/0" },
    { "10.1.2.3/8", "10.0.0.0/8" },
    { "255.255.255.255/31", "255.255.255.254/31" },
    { "01.02.03.004/+24", "1.2.3.0/24" },
    { "1.2.3.4/-0", "0.0.0.0/0" },
    { "1.2.3.4/08", "1.0.0.0/8" },
    { "010.007.0.1/32", "10.7.0.1/32" },
    { "1.2.3", std::nullopt },
    { "1.2.3.4.5", std::nullopt },
    { "1.2.3.256", std::nullopt },
    { "1..3.4", std::nullopt },
    { "1.2.3.0004", std::nullopt },
    { " 1.2.3.4", std::nullopt },
    { "1.2.3.4 ", std::nullopt },
    { "1.2.3.4 /8", std::nullopt },
    { "1.2.3.4/ 8", std::nullopt },
    { "1.2.3.4/", std::nullopt },
    { "1.2.3.4/33", std::nullopt },
    { "1.2.3.4/-1", std::nullopt },
    { "1.2.3.4/+", std::nullopt },
    { "1.2.3.4/8/8", std::nullopt },
    { "1.2.3.+4", std::nullopt },
    { "1.2.3.\xd9\xa4", std::nullopt }, // an Arabic-Indic digit four
    { "1.2.3.4/99999999999999999999", std::nullopt },
    { "", std::nullopt },
};

TEST(CIDR, ParsesNetworksAndClearsHostBits)
{
    for (const auto &c : parseCases)
        EXPECT_EQ(described(c.text), c.description) << c.text;
}

TEST(CIDR, ComparesBaseAndPrefixExactly)
{
    EXPECT_EQ(CIDR::parse(u"10.1.2.3/8"), CIDR::parse(u"10.0.0.0/8"));
    EXPECT_NE(CIDR::parse(u"10.0.0.0/8"), CIDR::parse(u"10.1.0.0/16"));
    EXPECT_NE(CIDR::parse(u"10.0.0.0/8"), CIDR::parse(u"10.0.0.0/9"));
    EXPECT_EQ(CIDR::parse(u"0.0.0.0/0"), (CIDR { 0, 0 }));
    EXPECT_EQ(CIDR::parseAddress(u"192.168.001.010"), std::optional<quint32>(0xC0A8010A));
}

struct TextCase {
    const char *text;
    std::optional<QString> expected;
};

// Leading blanks are dropped and letters lowered, but a trailing newline or dot is refused.
// International names pass only in their xn-- form.
const TextCase domainCases[] = {
    { "  \tExample.COM", "example.com" },
    { "a.io", "a.io" },
    { "xn--e1afmkfd.xn--p1ai", "xn--e1afmkfd.xn--p1ai" },
    { "my-host.example.org", "my-host.example.org" },
    { "a.b", std::nullopt },
    { "example.com.", std::nullopt },
    { "-bad.example.com", std::nullopt },
    { "bad-.example.com", std::nullopt },
    { "example.c0m-", std::nullopt },
    { "пример.рф", std::nullopt },
    { "localhost", std::nullopt },
    { "10.0.0.1", std::nullopt },
    { "10.0.0.0/8", std::nullopt },
    { "1.2.3.256", std::nullopt },
    { "example.com\n", std::nullopt },
    { "exa mple.com", std::nullopt },
};

TEST(Tuning, DomainName)
{
    for (const auto &c : domainCases)
        EXPECT_EQ(Tuning::domainName(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(Tuning, DomainNameLengthLimit)
{
    // Labels of 63 characters joined to exactly 253, then one more.
    const QString label(63, u'a');
    // Three labels of 63 plus three dots plus 61 make 253.
    const QString name253 = label + u'.' + label + u'.' + label + u'.' + QString(61, u'b');
    ASSERT_EQ(name253.size(), 253);
    EXPECT_EQ(Tuning::domainName(name253), name253);
    EXPECT_EQ(Tuning::domainName(u'a' + name253), std::nullopt);
}

const TextCase routeCases[] = {
    { "https://Sub.Example.COM:8443/path?q=1#top", "sub.example.com" },
    { " \r\nexample.com/\u2028", "example.com" },
    { "example.com#frag", "example.com" },
    { "8.8.8.8/32", "8.8.8.8" },
    { "008.8.8.8", "008.8.8.8" },
    { "http://10.0.0.1/24", "10.0.0.0/24" },
    { "10.1.2.3/8", "10.0.0.0/8" },
    { "http://10.0.0.1:80/x", std::nullopt },
    { "intranet", std::nullopt },
    { "user@example.com", std::nullopt },
    { "", std::nullopt },
};

TEST(Tuning, NormalizedRoute)
{
    for (const auto &c : routeCases)
        EXPECT_EQ(Tuning::normalizedRoute(QString::fromUtf8(c.text)), c.expected) << c.text;
}

struct DnsCase {
    const char *text;
    std::optional<QStringList> servers;
};
// Commas, semicolons, spaces and newlines separate entries and empty entries are skipped, while
// tabs and carriage returns are refused. One bad entry rejects the whole list. Spelling and
// duplicates are kept as typed.
const DnsCase dnsCases[] = {
    { "1.1.1.1, 1.0.0.1", QStringList { "1.1.1.1", "1.0.0.1" } },
    { "9.9.9.9;;2620:fe::fe", QStringList { "9.9.9.9", "2620:fe::fe" } },
    { "010.0.0.1\n::ffff:1.2.3.4 ::1", QStringList { "010.0.0.1", "::ffff:1.2.3.4", "::1" } },
    { "8.8.8.8,8.8.8.8", QStringList { "8.8.8.8", "8.8.8.8" } },
    { "", std::nullopt },
    { " , ;", std::nullopt },
    { "1.1.1.1, dns", std::nullopt },
    { "1.1.1.1\t1.0.0.1", std::nullopt },
    { "1.1.1.1\r\n", std::nullopt },
    { "[::1]", std::nullopt },
    { "fe80::1%eth0", std::nullopt },
    { "::1/128", std::nullopt },
    { "1.1.1.1/32", std::nullopt },
};

TEST(Tuning, DnsServers)
{
    for (const auto &c : dnsCases)
        EXPECT_EQ(Tuning::dnsServers(QString::fromUtf8(c.text)), c.servers) << c.text;
}

TEST(Tuning, DnsServersRefuseTextHiddenBehindNul)
{
    // The length of 8 takes in ::1, the NUL and the four letters after it. A parser that stopped
    // at the NUL would see a valid address.
    EXPECT_EQ(Tuning::dnsServers(QStringView(u"::1\0junk", 8)), std::nullopt);
}

} // namespace
