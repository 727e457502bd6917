#include "formats/config_lines.h"

#include <gtest/gtest.h>
#include <iterator>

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

namespace {

enum class Kind { plain, lineBreak, control };

// Code units around every edge of what the scanner looks for, and ones whose
// low or high byte alone would match (a byte-wise compare would stop there).
struct Unit {
    char16_t unit;
    Kind kind;
};
constexpr Unit units[] = {
    { 0x00, Kind::control },
    { 0x08, Kind::control },
    { 0x09, Kind::plain },
    { 0x0A, Kind::lineBreak },
    { 0x0B, Kind::lineBreak },
    { 0x0C, Kind::lineBreak },
    { 0x0D, Kind::lineBreak },
    { 0x0E, Kind::control },
    { 0x1B, Kind::control },
    { 0x1F, Kind::control },
    { 0x20, Kind::plain },
    { 0x7E, Kind::plain },
    { 0x7F, Kind::control },
    { 0x80, Kind::control },
    { 0x84, Kind::control },
    { 0x85, Kind::lineBreak },
    { 0x86, Kind::control },
    { 0x9F, Kind::control },
    { 0xA0, Kind::plain },
    { 0x010A, Kind::plain },
    { 0x0A00, Kind::plain },
    { 0x0185, Kind::plain },
    { 0x8500, Kind::plain },
    { 0x200A, Kind::plain },
    { 0x2027, Kind::plain },
    { 0x2028, Kind::lineBreak },
    { 0x2029, Kind::lineBreak },
    { 0x202A, Kind::plain },
    { 0x2128, Kind::plain },
    { 0xFFFF, Kind::plain },
};

// What the one-at-a-time definitions say.
Kind kindOf(QChar c)
{
    if (isLineBreak(c)) return Kind::lineBreak;
    if (isControlCharacter(c)) return Kind::control;
    return Kind::plain;
}

qsizetype slowNext(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (kindOf(text[i]) != Kind::plain) return i;
    return text.size();
}

} // namespace

TEST(ConfigLines, TheTableAgreesWithTheOneAtATimeDefinitions)
{
    for (const Unit &u : units)
        EXPECT_EQ(kindOf(QChar(u.unit)), u.kind) << std::hex << int(u.unit);
}

// Each unit alone in printable text, at every place in and around the first
// blocks and in the tail that no block covers, read from every offset (so
// the blocks begin at every alignment).
TEST(ConfigLines, FindsEachBreakAndControlCharacterAtEveryPosition)
{
    for (const Unit &u : units) {
        for (qsizetype size = 1; size <= 40; ++size) {
            for (qsizetype at = 0; at < size; ++at) {
                QString text(size, u'k');
                text[at] = QChar(u.unit);
                const bool found = u.kind != Kind::plain;
                for (qsizetype from = 0; from <= size; ++from) {
                    const qsizetype expected = found && from <= at ? at : size;
                    ASSERT_EQ(nextBreakOrControl(text, from), expected)
                        << std::hex << int(u.unit) << std::dec << " size " << size << " at " << at << " from "
                        << from;
                }
                EXPECT_EQ(controlCharacterIndex(text), u.kind == Kind::control ? at : -1);
                EXPECT_EQ(splitLines(text).size(), u.kind == Kind::lineBreak ? 2 : 1);

                Reader reader(text);
                qsizetype lines = 0;
                while (reader.next())
                    ++lines;
                EXPECT_EQ(lines, u.kind == Kind::lineBreak ? 2 : 1);
                EXPECT_EQ(reader.sawControlCharacter(), u.kind == Kind::control)
                    << std::hex << int(u.unit) << std::dec << " size " << size << " at " << at;
            }
        }
    }
}

// Mixed text, each code unit drawn from the table or a surrogate half, and
// read through views that start at odd addresses.
TEST(ConfigLines, ScanningMixedTextMatchesOneAtATime)
{
    quint32 seed = 12345;
    const auto draw = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 400; ++round) {
        QString text;
        const qsizetype size = draw(90);
        while (text.size() < size) {
            const quint32 pick = draw(40);
            if (pick < 4) { // a pair whose low half ends in 0x0A, 0x0D, 0x28 or 0x85
                static constexpr char32_t pairs[] = { 0x1000A, 0x1000D, 0x10028, 0x10085 };
                text += QString::fromUcs4(&pairs[pick], 1);
            } else if (pick < 12)
                text += QChar(units[draw(std::size(units))].unit);
            else
                text += QChar(u'a' + pick);
        }
        for (qsizetype skip = 0; skip < std::min<qsizetype>(3, text.size() + 1); ++skip) {
            const QStringView view = QStringView(text).sliced(skip);
            for (qsizetype from = 0; from <= view.size(); ++from)
                ASSERT_EQ(nextBreakOrControl(view, from), slowNext(view, from)) << round << ' ' << skip;
            qsizetype control = -1;
            for (qsizetype i = 0; i < view.size() && control < 0; ++i)
                if (isControlCharacter(view[i])) control = i;
            EXPECT_EQ(controlCharacterIndex(view), control) << round;
        }
    }
}

TEST(ConfigLines, ControlCharactersAreNotedAsTheLinesAreRead)
{
    const QString text = u"a = 1\nb = \u0090\n\nc = 3"_qs;
    Reader reader(text);
    ASSERT_TRUE(reader.next());
    EXPECT_FALSE(reader.sawControlCharacter());
    EXPECT_EQ(reader.remaining().toString(), u"b = \u0090\n\nc = 3"_qs);
    const auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text.toString(), u"b = \u0090"_qs);
    EXPECT_TRUE(reader.sawControlCharacter());
    EXPECT_EQ(reader.remaining().toString(), u"\nc = 3"_qs);

    // Surrogate pairs are read whole; the surrogates are no control characters.
    const QString pairs = u"k = \U0001000A\U0001F600\n\U00010085"_qs;
    EXPECT_EQ(strings(splitLines(pairs)), (QStringList { u"k = \U0001000A\U0001F600"_qs, u"\U00010085"_qs }));
    EXPECT_EQ(controlCharacterIndex(pairs), -1);

    Reader empty(u"");
    const auto only = empty.next();
    ASSERT_TRUE(only);
    EXPECT_TRUE(only->text.isEmpty());
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.sawControlCharacter());
    EXPECT_EQ(nextBreakOrControl(u""), 0);
    EXPECT_EQ(controlCharacterIndex(u""), -1);
}

// The reader finds a comment in the same walk: at every place in the blocks,
// with a second "#" and a control character after it.
TEST(ConfigLines, TheReaderCutsTheCommentAtEveryPosition)
{
    for (qsizetype size = 1; size <= 40; ++size) {
        for (qsizetype at = 0; at < size; ++at) {
            for (const bool control : { false, true }) {
                QString text(size, u'k');
                text[at] = u'#';
                if (at + 2 < size) text[at + 2] = u'#';
                if (control && at + 1 < size) text[size - 1] = QChar(0x1B);
                text += u"\nnext"_qs;
                Reader reader(text);
                const auto line = reader.next();
                ASSERT_TRUE(line);
                EXPECT_EQ(line->content.size(), at) << size << ' ' << at;
                EXPECT_EQ(line->text.size(), size);
                EXPECT_EQ(reader.sawControlCharacter(), control && at + 1 < size) << size << ' ' << at;
                const auto next = reader.next();
                ASSERT_TRUE(next);
                EXPECT_EQ(next->content.toString(), u"next"_qs);
            }
        }
    }
}
