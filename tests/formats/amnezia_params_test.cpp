#include "formats/amnezia_params.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using P = AmneziaParams::Parameter;
using Problem = AmneziaParams::Problem;
using Tag = AmneziaParams::Tag;
using Version = AmneziaParams::Version;
using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// The parameters of a real 1.0 configuration, which every case below
// changes in one place.
Pairs base()
{
    return { { "Jc", "4" }, { "Jmin", "40" }, { "Jmax", "70" }, { "S1", "52" }, { "S2", "68" },
        { "H1", "1180546412" }, { "H2", "1743269391" }, { "H3", "563290713" }, { "H4", "2040106549" } };
}

Pairs with(Pairs pairs, std::string_view key, std::string_view value)
{
    pairs.emplace_back(key, value);
    return pairs;
}

std::string repeated(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

Tag bytes(std::vector<uint8_t> value)
{
    return Tag { Tag::Kind::bytes, std::move(value), 0 };
}

Tag sized(Tag::Kind kind, uint32_t length)
{
    return Tag { kind, {}, length };
}

Tag bare(Tag::Kind kind)
{
    return Tag { kind, {}, 0 };
}

} // namespace

TEST(AmneziaParams, NamesEveryParameterAsAConfigurationSpellsIt)
{
    const std::pair<P, std::string_view> cases[] = { { P::jc, "Jc" }, { P::jmin, "Jmin" },
        { P::jmax, "Jmax" }, { P::s1, "S1" }, { P::s2, "S2" }, { P::s3, "S3" }, { P::s4, "S4" },
        { P::h1, "H1" }, { P::h2, "H2" }, { P::h3, "H3" }, { P::h4, "H4" }, { P::i1, "I1" }, { P::i2, "I2" },
        { P::i3, "I3" }, { P::i4, "I4" }, { P::i5, "I5" } };
    for (const auto &[parameter, name] : cases)
        EXPECT_EQ(AmneziaParams::name(parameter), name);
}

TEST(AmneziaParams, ReadsTheValuesOfARealConfiguration)
{
    const auto read = AmneziaParams::read(base());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->version, Version::v1_0);
    EXPECT_EQ(read->jc, 4u);
    EXPECT_EQ(read->jmin, 40u);
    EXPECT_EQ(read->jmax, 70u);
    EXPECT_EQ(read->s1, 52u);
    EXPECT_EQ(read->s2, 68u);
    EXPECT_EQ(read->s3, 0u);
    const std::array<AmneziaParams::Range, 4> h { { { 1180546412, 1180546412 }, { 1743269391, 1743269391 },
        { 563290713, 563290713 }, { 2040106549, 2040106549 } } };
    EXPECT_EQ(read->h, h);
    for (const auto &signature : read->i)
        EXPECT_TRUE(signature.empty());

    // Nothing set: WireGuard's own types, no padding, no junk.
    const auto plain = AmneziaParams::read(Pairs { { "PrivateKey", "x" }, { "Address", "10.0.0.2/32" } });
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, AmneziaParams {});

    // Keys in any case; the last non-empty value of a key counts.
    const auto spelled
        = AmneziaParams::read(Pairs { { "JC", "3" }, { "jc", "5" }, { "jC", "" }, { "h1", "7" } });
    ASSERT_TRUE(spelled.has_value());
    EXPECT_EQ(spelled->jc, 5u);
    EXPECT_EQ(spelled->h[0], (AmneziaParams::Range { 7, 7 }));
}

TEST(AmneziaParams, TakesTheVersionFromTheParametersPresentAsTheLabelDoes)
{
    const std::pair<Pairs, Version> cases[] = {
        { {}, Version::wireGuard },
        { { { "Jc", "" } }, Version::wireGuard },
        { { { "Jc", "4" } }, Version::v1_0 },
        { { { "S2", "10" } }, Version::v1_0 },
        { { { "H3", "5" } }, Version::v1_0 },
        // S3 and S4 of zero ask for nothing 2.0 adds.
        { { { "S3", "0" }, { "S4", "0" } }, Version::v1_0 },
        { { { "I3", "<c>" } }, Version::v1_5 },
        { { { "I1", "<r 2>" }, { "S3", "0" } }, Version::v1_5 },
        { { { "S4", "3" } }, Version::v2_0 },
        { { { "S3", "7" }, { "I1", "<t>" } }, Version::v2_0 },
        { { { "H1", "100-200" } }, Version::v2_0 },
        // Later versions read as the newest known; callers tell them apart by the label.
        { { { "HeaderProtectionKey", "abc" } }, Version::v2_0 },
        { { { "RandomTrailers", "off" } }, Version::wireGuard },
        { { { "DisableCookies", "0" }, { "Jc", "2" } }, Version::v1_0 },
    };
    for (const auto &[pairs, version] : cases) {
        const auto read = AmneziaParams::read(pairs);
        ASSERT_TRUE(read.has_value()) << int(read.error().parameter) << ' ' << int(read.error().problem);
        EXPECT_EQ(read->version, version) << (pairs.empty() ? "" : pairs.front().first);
    }
}

TEST(AmneziaParams, AcceptsValuesAtTheirBounds)
{
    const Pairs cases[] = {
        with(base(), "Jc", "0"),
        with(base(), "Jc", "128"),
        with(with(base(), "Jmin", "1280"), "Jmax", "1280"),
        with(with(base(), "Jmin", "0"), "Jmax", "0"),
        with(base(), "Jmin", "70"), // equal to Jmax
        with(base(), "S1", "1132"),
        with(base(), "S2", "1188"),
        { { "S3", "1216" } },
        { { "S4", "1248" } },
        with(base(), "S1", "0000000000052"), // leading zeros
        with(base(), "H4", "4294967295"),
        // A message may keep WireGuard's own type: many real configurations do.
        { { "H1", "1" }, { "H2", "2" }, { "H3", "3" }, { "H4", "4" } },
        { { "H1", "1-1" }, { "H2", "5-10" }, { "H3", "11-11" }, { "H4", "12-4294967295" } },
        { { "H1", "0" } },
    };
    for (const Pairs &pairs : cases) {
        const auto read = AmneziaParams::read(pairs);
        EXPECT_TRUE(read.has_value()) << pairs.back().first << " = " << pairs.back().second << ": "
                                      << int(read.error().parameter) << ' ' << int(read.error().problem);
    }
    EXPECT_EQ(AmneziaParams::read(with(base(), "Jc", "128"))->jc, 128u);
    // Zero, as tools write a type left alone, keeps WireGuard's own: four zeros do not collide.
    const auto zeros
        = AmneziaParams::read(Pairs { { "H1", "0" }, { "H2", "0" }, { "H3", "00" }, { "H4", "0" } });
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(zeros->h, AmneziaParams {}.h);
    EXPECT_EQ(zeros->version, Version::v1_0);
    EXPECT_EQ(AmneziaParams::read(Pairs { { "H4", "12-4294967295" } })->h[3],
        (AmneziaParams::Range { 12, 4294967295u }));
}

TEST(AmneziaParams, RefusesABadParameterNamingIt)
{
    struct Case {
        Pairs pairs;
        P parameter;
        Problem problem;
    };
    // The pairs view their text: this one has to outlive the table.
    const std::string longPacket = "<r 65000><b 0x" + repeated("ab", 508) + ">";
    const Case cases[] = {
        // Not numbers: signs, spaces, hex, fractions, words.
        { with(base(), "Jc", "-1"), P::jc, Problem::notANumber },
        { with(base(), "Jc", "+4"), P::jc, Problem::notANumber },
        { with(base(), "Jmin", "4 0"), P::jmin, Problem::notANumber },
        { with(base(), "Jmax", " 70"), P::jmax, Problem::notANumber },
        { with(base(), "S1", "0x20"), P::s1, Problem::notANumber },
        { with(base(), "S2", "1.5"), P::s2, Problem::notANumber },
        { { { "S3", "many" } }, P::s3, Problem::notANumber },
        { { { "S4", "-5" } }, P::s4, Problem::notANumber },
        { with(base(), "H1", "12a"), P::h1, Problem::notANumber },
        { with(base(), "H2", "5-"), P::h2, Problem::notANumber },
        { with(base(), "H3", "-5"), P::h3, Problem::notANumber },
        { with(base(), "H4", "5-6-7"), P::h4, Problem::notANumber },
        { with(base(), "H4", "5 - 6"), P::h4, Problem::notANumber },
        // Counts and sizes one past their bounds, and far past.
        { with(base(), "Jc", "129"), P::jc, Problem::outOfRange },
        { with(base(), "Jc", "99999999999999999999999999"), P::jc, Problem::outOfRange },
        { with(base(), "Jmax", "1281"), P::jmax, Problem::outOfRange },
        { with(with(base(), "Jmin", "1281"), "Jmax", "1281"), P::jmin, Problem::outOfRange },
        { with(base(), "S1", "1133"), P::s1, Problem::outOfRange },
        { with(base(), "S2", "1189"), P::s2, Problem::outOfRange },
        { { { "S3", "1217" } }, P::s3, Problem::outOfRange },
        { { { "S4", "1249" } }, P::s4, Problem::outOfRange },
        { with(base(), "H1", "4294967296"), P::h1, Problem::outOfRange },
        { with(base(), "H2", "5-4294967296"), P::h2, Problem::outOfRange },
        { with(base(), "H3", "200-100"), P::h3, Problem::outOfRange },
        { with(base(), "Jmin", "71"), P::jmin, Problem::jminAboveJmax },
        { { { "Jmin", "10" } }, P::jmin, Problem::jminAboveJmax },
        // Message types: equal to another's, or to another WireGuard type.
        { with(base(), "H2", "1180546412"), P::h2, Problem::collides },
        { with(base(), "H4", "563290713"), P::h4, Problem::collides },
        { { { "H1", "2" } }, P::h1, Problem::collides },
        { { { "H2", "1" } }, P::h2, Problem::collides },
        { { { "H1", "5" }, { "H2", "1" } }, P::h2, Problem::collides },
        { { { "H1", "5" }, { "H2", "6" }, { "H3", "7" }, { "H4", "3" } }, P::h4, Problem::collides },
        { { { "H1", "1" }, { "H2", "2" }, { "H3", "4" }, { "H4", "3" } }, P::h3, Problem::collides },
        { { { "H1", "1-100" } }, P::h1, Problem::collides }, // holds 2, 3 and 4
        // Ranges sharing a value, at the edge too.
        { { { "H1", "10-20" }, { "H2", "20-30" } }, P::h2, Problem::overlaps },
        { { { "H1", "10-20" }, { "H3", "15" } }, P::h3, Problem::overlaps },
        { { { "H1", "100-200" }, { "H2", "300-400" }, { "H3", "500-600" }, { "H4", "50-1000" } }, P::h4,
            Problem::overlaps },
        // Initiation and response the same size; in 2.0 cookie and transport too.
        { with(with(base(), "S1", "0"), "S2", "56"), P::s2, Problem::sameSizes },
        { with(with(base(), "S1", "10"), "S2", "66"), P::s2, Problem::sameSizes },
        { with(base(), "S3", "136"), P::s3, Problem::sameSizes }, // 64 + 136 == 148 + 52
        { with(base(), "S3", "96"), P::s3, Problem::sameSizes }, // 64 + 96 == 92 + 68
        { with(base(), "S4", "168"), P::s4, Problem::sameSizes }, // 32 + 168 == 148 + 52
        { with(base(), "S4", "128"), P::s4, Problem::sameSizes }, // 32 + 128 == 92 + 68
        { with(with(base(), "S3", "5"), "S4", "37"), P::s4, Problem::sameSizes }, // 32 + 37 == 64 + 5
        // Signature packets.
        { { { "I1", "<b 0x1>" } }, P::i1, Problem::badTags },
        { { { "I2", "<r 10" } }, P::i2, Problem::badTags },
        { { { "I5", "<t><x>" } }, P::i5, Problem::badTags },
        { { { "I3", "<r 65508>" } }, P::i3, Problem::tooLong },
        { { { "I4", longPacket } }, P::i4, Problem::tooLong },
    };
    for (const Case &c : cases) {
        const auto read = AmneziaParams::read(c.pairs);
        ASSERT_FALSE(read.has_value()) << c.pairs.back().first << " = " << c.pairs.back().second;
        EXPECT_EQ(read.error(), (AmneziaParams::Failure { c.parameter, c.problem }))
            << c.pairs.back().first << " = " << c.pairs.back().second << ": got "
            << AmneziaParams::name(read.error().parameter) << ' ' << int(read.error().problem);
    }
}

TEST(AmneziaParams, ParsesTheTagLanguage)
{
    using K = Tag::Kind;
    const std::pair<std::string_view, AmneziaParams::Signature> cases[] = {
        { "", {} },
        { "   ", {} },
        { "<b 0x01ab>", { bytes({ 0x01, 0xab }) } },
        { "<b 0XFFee00>", { bytes({ 0xff, 0xee, 0x00 }) } },
        { "<r 16>", { sized(K::random, 16) } },
        { "<rc 8>", { sized(K::letters, 8) } },
        { "<rd 3>", { sized(K::digits, 3) } },
        { "<c>", { bare(K::counter) } },
        { "<t>", { bare(K::timestamp) } },
        { "<b 0xc0><r 4><rc 2><rd 1><c><t>",
            { bytes({ 0xc0 }), sized(K::random, 4), sized(K::letters, 2), sized(K::digits, 1),
                bare(K::counter), bare(K::timestamp) } },
        // Spaces between tags and around an argument are taken as written by hand.
        { " <b   0x00> <r 2 >\t<c> ", { bytes({ 0x00 }), sized(K::random, 2), bare(K::counter) } },
        { "<r 0001>", { sized(K::random, 1) } },
    };
    for (const auto &[text, expected] : cases) {
        const auto parsed = AmneziaParams::parseSignature(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(AmneziaParams, RefusesTagsThatDoNotParse)
{
    const std::string_view cases[] = {
        "<b 0x1>", // odd hex
        "<b 0xabc>",
        "<b 0xzz>",
        "<b 0x>",
        "<b ab>", // no 0x
        "<b>",
        "<b 0x12", // unterminated
        "<r 10",
        "<",
        "<r>",
        "<r 0>",
        "<r -1>",
        "<r +1>",
        "<r 1.5>",
        "<r ten>",
        "<r 1 2>",
        "<rc>",
        "<c 4>",
        "<t now>",
        "<R 4>", // tag names are lower case
        "<x>",
        "<>",
        "<rr 4>",
        "text<r 2>",
        "<r 2>text",
        "<r 2>>",
        "<r <c>>",
        "0x0102",
    };
    for (std::string_view text : cases) {
        const auto parsed = AmneziaParams::parseSignature(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), Problem::badTags) << text;
    }
}

TEST(AmneziaParams, HoldsASignaturePacketToTheLargestUdpPayload)
{
    // 65507 bytes is the most one IPv4 UDP datagram carries.
    const std::pair<std::string, bool> cases[] = {
        { "<r 65507>", true },
        { "<r 65508>", false },
        { "<r 65503><c>", true },
        { "<r 65504><t>", false },
        { "<b 0x" + repeated("5a", 65507) + ">", true },
        { "<b 0x" + repeated("5a", 65508) + ">", false },
        { "<rc 30000><rd 30000><r 5507>", true },
        { "<rc 30000><rd 30000><r 5508>", false },
        { "<r 4294967295>", false },
        { "<r 99999999999999999999>", false },
        // Lengths that would wrap a 32-bit sum.
        { "<r 4294967295><r 4294967295><r 2>", false },
    };
    for (const auto &[text, fits] : cases) {
        const auto parsed = AmneziaParams::parseSignature(text);
        EXPECT_EQ(parsed.has_value(), fits) << text.substr(0, 40);
        if (!fits && !parsed) {
            EXPECT_EQ(parsed.error(), Problem::tooLong) << text.substr(0, 40);
        }
    }
    const auto big = AmneziaParams::parseSignature("<b 0x" + repeated("5a", 65507) + ">");
    ASSERT_TRUE(big.has_value());
    ASSERT_EQ(big->size(), 1u);
    EXPECT_EQ(big->front().bytes.size(), 65507u);
    EXPECT_EQ(big->front().bytes.back(), 0x5a);
}
