#include "formats/config_lines.h"

namespace ConfigLines {

qsizetype controlCharacterIndex(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isControlCharacter(text[i])) return i;
    return -1;
}

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.sliced(start));
    return lines;
}

template<typename List> static QString joined(const List &lines)
{
    qsizetype size = lines.isEmpty() ? 0 : lines.size() - 1;
    for (const auto &line : lines)
        size += line.size();
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) text += u'\n';
        text += lines[i];
    }
    return text;
}

QString joinLines(const QList<QStringView> &lines)
{
    return joined(lines);
}

QString joinLines(const QStringList &lines)
{
    return joined(lines);
}

QStringView withoutComment(QStringView line)
{
    const qsizetype hash = line.indexOf(u'#');
    return hash < 0 ? line : line.first(hash);
}

QStringView trimmed(QStringView line)
{
    qsizetype begin = 0, end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

QString sectionName(QStringView header)
{
    return header.toString().toLower();
}

qsizetype separatorIndex(QStringView content)
{
    qsizetype i = 0;
    while (i < content.size() && content[i] == u'=')
        ++i;
    return i < content.size() ? content.indexOf(u'=', i) : -1;
}

std::optional<KeyValue> keyValue(QStringView content)
{
    const qsizetype at = separatorIndex(content);
    if (at < 0 || at + 1 == content.size()) return std::nullopt;
    return KeyValue { trimmed(content.first(at)), trimmed(content.sliced(at + 1)) };
}

bool equalsLower(QStringView text, QLatin1StringView lower)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) return text.toString().toLower() == lower;
    if (text.size() != lower.size()) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
        if (c != char16_t(uchar(lower[i].toLatin1()))) return false;
    }
    return true;
}

std::optional<Line> Reader::next()
{
    if (done) return std::nullopt;
    qsizetype end = 0;
    while (end < rest.size() && !isLineBreak(rest[end]))
        ++end;
    Line line;
    line.text = rest.first(end);
    if (end == rest.size()) {
        done = true;
        rest = {};
    } else {
        rest = rest.sliced(end + 1);
    }
    line.content = content(line.text);
    line.header = isSectionHeader(line.content);
    if (line.header) section = line.content;
    line.section = section;
    return line;
}

QHash<QString, QString> fieldTable(QStringView text)
{
    QHash<QString, QString> table;
    Reader reader(text);
    QString prefix;
    while (const auto line = reader.next()) {
        if (line->header) {
            prefix = sectionName(line->content);
            continue;
        }
        const auto pair = keyValue(line->content);
        if (!pair) continue;
        table.insert(prefix + pair->key.toString().toLower(), pair->value.toString());
    }
    return table;
}

} // namespace ConfigLines
