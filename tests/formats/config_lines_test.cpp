#include "formats/config_lines.h"

#include <gtest/gtest.h>

using namespace ConfigLines;

namespace {

QStringList strings(const QList<QStringView> &views)
{
    QStringList out;
    for (auto v : views)
        out << v.toString();
    return out;
}

} // namespace

TEST(ConfigLines, SplitsAtEveryLineBreakCharacter)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        { u"a\nb"_qs, { u"a"_qs, u"b"_qs } },
        { u"a\r\nb\r\n"_qs, { u"a"_qs, u""_qs, u"b"_qs, u""_qs, u""_qs } },
        { u"a\vb\fc\rd"_qs, { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs } },
        { u"a\u0085b\u2028c\u2029d"_qs, { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs } },
        { u""_qs, { u""_qs } },
        { u"\n"_qs, { u""_qs, u""_qs } },
        // Other separators and tabs are not line ends.
        { u"a\u00A0b\tc\u200Bd"_qs, { u"a\u00A0b\tc\u200Bd"_qs } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(strings(splitLines(c.text)), c.lines) << qPrintable(c.text);
}

TEST(ConfigLines, JoinKeepsEveryLineAndUsesSingleLineFeeds)
{
    const QString text = u"[Interface] # mine\r\n  Address = 10.0.0.2/32\u2028\n\tDNS=1.1.1.1  "_qs;
    const QString expected = u"[Interface] # mine\n\n  Address = 10.0.0.2/32\n\n\tDNS=1.1.1.1  "_qs;
    EXPECT_EQ(joinLines(splitLines(text)), expected);
    EXPECT_EQ(joinLines(QStringList { u"a"_qs, u""_qs, u"b"_qs }), u"a\n\nb"_qs);
}

TEST(ConfigLines, ContentDropsTheCommentAndTrimsSpacesAndTabs)
{
    const std::pair<QString, QString> cases[] = {
        { u"  PrivateKey = abc= # old key"_qs, u"PrivateKey = abc="_qs },
        { u"\t[Peer]\t"_qs, u"[Peer]"_qs },
        { u"# only a comment"_qs, u""_qs },
        { u"\u00A0\u3000Key=Value\u2003"_qs, u"Key=Value"_qs },
        { u"Key = a#b#c"_qs, u"Key = a"_qs },
        // A format character is not a space.
        { u"\u200BKey"_qs, u"\u200BKey"_qs },
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(content(line).toString(), expected) << qPrintable(line);
}

TEST(ConfigLines, KeyValueSplitsAtTheFirstUsableEqualsSign)
{
    struct Case {
        QString content;
        std::optional<std::pair<QString, QString>> pair;
    };
    const Case cases[] = {
        { u"PublicKey = AAAA/BBB=="_qs, std::pair(u"PublicKey"_qs, u"AAAA/BBB=="_qs) },
        { u"a=b=c"_qs, std::pair(u"a"_qs, u"b=c"_qs) },
        { u"==x=y"_qs, std::pair(u"==x"_qs, u"y"_qs) },
        { u"Key \t=\t Value With Case"_qs, std::pair(u"Key"_qs, u"Value With Case"_qs) },
        // Only spaces after the "=": present but empty.
        { u"Endpoint =  "_qs, std::pair(u"Endpoint"_qs, u""_qs) },
        { u"Endpoint ="_qs, std::nullopt },
        { u"Endpoint"_qs, std::nullopt },
        { u"==="_qs, std::nullopt },
        { u"=value"_qs, std::nullopt },
        { u""_qs, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto pair = keyValue(c.content);
        std::optional<std::pair<QString, QString>> got;
        if (pair) got = std::pair(pair->key.toString(), pair->value.toString());
        EXPECT_EQ(got, c.pair) << qPrintable(c.content);
    }
}

TEST(ConfigLines, ReaderTracksTheSectionInEffect)
{
    const QString text = u"Top = 1\n[Interface]\nA = 1 # x\n\n[ Peer ] extra\nB=2"_qs;
    Reader reader(text);
    QStringList seen;
    while (const auto line = reader.next()) {
        seen << u"%1|%2|%3|%4"_qs.arg(
            line->text, line->content, line->section, line->header ? u"h"_qs : u""_qs);
    }
    EXPECT_EQ(seen,
        (QStringList {
            u"Top = 1|Top = 1||"_qs,
            u"[Interface]|[Interface]|[Interface]|h"_qs,
            u"A = 1 # x|A = 1|[Interface]|"_qs,
            u"||[Interface]|"_qs,
            u"[ Peer ] extra|[ Peer ] extra|[ Peer ] extra|h"_qs,
            u"B=2|B=2|[ Peer ] extra|"_qs,
        }));
}

TEST(ConfigLines, FieldTableQualifiesKeysAndKeepsTheLastValue)
{
    const QString text = u"Orphan = 1\n"
                         "[INTERFACE]\nPrivateKey = Key+Case=\n"
                         "[Peer]\nPublicKey = first\nEndpoint = a:1\n"
                         "[peer]\npublickey = second\n"
                         "[ Peer ]\nAllowedIPs = 0.0.0.0/0\n"
                         "[Peer] # note\nDNS =  \n"_qs;
    const auto table = fieldTable(text);
    EXPECT_EQ(table.value(u"orphan"_qs), u"1"_qs);
    EXPECT_EQ(table.value(u"[interface]privatekey"_qs), u"Key+Case="_qs);
    EXPECT_EQ(table.value(u"[peer]publickey"_qs), u"second"_qs);
    EXPECT_EQ(table.value(u"[peer]endpoint"_qs), u"a:1"_qs);
    EXPECT_EQ(table.value(u"[ peer ]allowedips"_qs), u"0.0.0.0/0"_qs);
    EXPECT_FALSE(table.contains(u"[peer]allowedips"_qs));
    // "DNS =" after trimming has nothing after the "=", so it is no pair.
    EXPECT_FALSE(table.contains(u"[peer]dns"_qs));
}

TEST(ConfigLines, EqualsLowerFollowsUnicodeLowerCase)
{
    EXPECT_TRUE(equalsLower(u"[InterFACE]", QLatin1StringView("[interface]")));
    EXPECT_FALSE(equalsLower(u"[interface] ", QLatin1StringView("[interface]")));
    // KELVIN SIGN lower-cases to "k".
    EXPECT_TRUE(equalsLower(u"\u212Aey", QLatin1StringView("key")));
    EXPECT_FALSE(equalsLower(u"k\u00E9y", QLatin1StringView("key")));
}
