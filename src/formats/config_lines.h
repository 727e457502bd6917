#pragma once

#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// How every reader of WireGuard/AmneziaWG configuration text sees it: lines,
// comments, trimming, section headers and key/value pairs. Readers work on
// views into the caller's text, so an editor can keep every line it does not
// touch exactly as written and rebuild the text with joinLines().
namespace ConfigLines {

// Line ends: U+000A..U+000D, U+0085, U+2028, U+2029. Each one ends a line on
// its own, so "\r\n" leaves an empty line between the two halves.
inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    if (u > 0x0D && u < 0x85) return false;
    return u >= 0x0A && (u <= 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029);
}

// Control characters other than tab and the line breaks (NUL, escape, DEL,
// the C1 set). Text holding one is not read at all: a shell drops a NUL when
// it reads the file, so "Post\0Up" would be a command to another tool while
// it is an unknown key here.
inline bool isControlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20) return u != u'\t' && !isLineBreak(c);
    return u >= 0x7F && u <= 0x9F && u != 0x85;
}

// Either of the above: what a reader must look at more closely.
inline bool isBreakOrControl(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20) return u != u'\t';
    return (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// Position of the first line break or control character at or after `from`,
// or the text's size when there is none. Reads a block of characters at a
// time: configuration text is almost all printable ASCII.
qsizetype nextBreakOrControl(QStringView text, qsizetype from = 0);

// Position of the first control character in the text, or -1.
qsizetype controlCharacterIndex(QStringView text);

// The text cut at every line break. Empty lines are kept, so joinLines() of
// the result gives the text back with every line break turned into "\n".
QList<QStringView> splitLines(QStringView text);

// Lines joined with single line feeds.
QString joinLines(const QList<QStringView> &lines);
QString joinLines(const QStringList &lines);

// The line up to its first "#"; there is no quoting, so "#" never belongs to a value.
QStringView withoutComment(QStringView line);

// Spaces (Unicode Zs) and tabs.
inline bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u' ' || u == u'\t') return true;
    if (u < 0xA0) return false;
    return c.category() == QChar::Separator_Space;
}
// The line without spaces and tabs at either end.
inline QStringView trimmed(QStringView line)
{
    qsizetype begin = 0, end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

// What a line carries: no comment, trimmed. Empty for lines that carry nothing.
inline QStringView content(QStringView line)
{
    return trimmed(withoutComment(line));
}

// A content line that begins with "[" is a section header; its name is the
// whole line in lower case, brackets and anything after "]" included.
inline bool isSectionHeader(QStringView content)
{
    return content.startsWith(u'[');
}
QString sectionName(QStringView header);

// Position of the "=" that splits a content line into key and value: the
// first "=" after the leading run of "=", or -1 when there is none.
qsizetype separatorIndex(QStringView content);

struct KeyValue {
    QStringView key; // trimmed, case as written
    QStringView value; // trimmed, case as written; may be empty
};

// A key/value line: split at separatorIndex(). Not one (nullopt) when the line
// has no separator or nothing at all follows it.
std::optional<KeyValue> keyValue(QStringView content);

// Whether `text` in lower case equals `lower` (an ASCII lower-case literal).
// Cheap for ASCII text; other text is lower-cased in full as Unicode says.
bool equalsLower(QStringView text, QLatin1StringView lower);

// One line of a configuration as a reader walks it.
struct Line {
    QStringView text; // the line as written, without its line break
    QStringView content; // no comment, trimmed
    QStringView section; // content of the header in effect (case as written); empty before the first
    bool header = false; // this line is a section header
};

// Walks the lines of a text in order, tracking the section in effect. The
// same pass that finds each line's end notes control characters, so a check
// that refuses them needs no walk of its own.
//   ConfigLines::Reader reader(text);
//   while (auto line = reader.next()) { ... }
class Reader {
public:
    explicit Reader(QStringView text)
        : rest(text)
    {
    }
    // The next line, empty lines included; nullopt after the last one.
    std::optional<Line> next();
    // Whether a line returned so far holds a control character.
    bool sawControlCharacter() const { return control; }
    // The text after the last line returned.
    QStringView remaining() const { return rest; }

private:
    QStringView rest;
    QStringView section;
    bool done = false;
    bool control = false;
};

// The field table: lower-cased section name followed by the lower-cased key
// ("[interface]privatekey") to the trimmed value as written. A later line
// replaces an earlier one with the same qualified key.
QHash<QString, QString> fieldTable(QStringView text);

} // namespace ConfigLines
