#include "formats/config_lines.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ConfigLines {

namespace {

// The first line break or control character (and with `comments`, "#") at or
// after `from`, or the text's size.
template<bool comments> qsizetype nextMark(QStringView text, qsizetype from)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
#if defined(__SSE2__)
    // Unsigned "u - first <= span" as a saturating subtraction that leaves zero.
    const auto within = [](__m128i u, short first, short span) {
        const __m128i shifted = _mm_sub_epi16(u, _mm_set1_epi16(first));
        return _mm_cmpeq_epi16(_mm_subs_epu16(shifted, _mm_set1_epi16(span)), _mm_setzero_si128());
    };
    const __m128i hash = _mm_set1_epi16(u'#');
    const auto plainBlock = [&](qsizetype at) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        __m128i plain = within(u, 0x20, 0x7E - 0x20);
        if constexpr (comments) plain = _mm_andnot_si128(_mm_cmpeq_epi16(u, hash), plain);
        return plain;
    };
    // Long lines (address lists) pass two blocks at a time.
    for (; i + 16 <= size; i += 16)
        if (_mm_movemask_epi8(_mm_and_si128(plainBlock(i), plainBlock(i + 8))) != 0xFFFF) break;
    for (; i + 8 <= size; i += 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        // Printable ASCII (U+0020..U+007E) settles the block at once.
        __m128i plain = within(u, 0x20, 0x7E - 0x20);
        if constexpr (comments) plain = _mm_andnot_si128(_mm_cmpeq_epi16(u, hash), plain);
        if (_mm_movemask_epi8(plain) == 0xFFFF) continue;
        const __m128i low = _mm_andnot_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16(u'\t')), within(u, 0, 0x1F));
        const __m128i c1 = within(u, 0x7F, 0x9F - 0x7F); // DEL, the C1 set and U+0085
        __m128i marks = _mm_or_si128(low, _mm_or_si128(c1, within(u, 0x2028, 1)));
        if constexpr (comments) marks = _mm_or_si128(marks, _mm_cmpeq_epi16(u, hash));
        const int found = _mm_movemask_epi8(marks);
        if (found != 0) return i + std::countr_zero(unsigned(found)) / 2;
    }
#endif
    for (; i < size; ++i)
        if (isBreakOrControl(data[i]) || (comments && data[i] == u'#')) return i;
    return size;
}

} // namespace

qsizetype nextBreakOrControl(QStringView text, qsizetype from)
{
    return nextMark<false>(text, from);
}

qsizetype controlCharacterIndex(QStringView text)
{
    for (qsizetype i = nextBreakOrControl(text); i < text.size(); i = nextBreakOrControl(text, i + 1))
        if (isControlCharacter(text[i])) return i;
    return -1;
}

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = nextBreakOrControl(text); i < text.size(); i = nextBreakOrControl(text, i + 1)) {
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

QString sectionName(QStringView header)
{
    return header.toString().toLower();
}

qsizetype separatorIndex(QStringView content)
{
    qsizetype i = 0;
    while (i < content.size() && content[i] == u'=')
        ++i;
    // Keys are short: a plain loop finds the "=" sooner than a call to a block search.
    for (; i < content.size(); ++i)
        if (content[i] == u'=') return i;
    return -1;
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
    // One walk to the line's end notes its comment and control characters.
    qsizetype comment = -1;
    qsizetype end = nextMark<true>(rest, 0);
    while (end < rest.size() && !isLineBreak(rest[end])) {
        if (rest[end] == u'#' && comment < 0) {
            comment = end;
        } else if (rest[end] != u'#') {
            control = true;
        }
        end = comment < 0 ? nextMark<true>(rest, end + 1) : nextMark<false>(rest, end + 1);
    }
    Line line;
    line.text = rest.first(end);
    if (end == rest.size()) {
        done = true;
        rest = {};
    } else {
        rest = rest.sliced(end + 1);
    }
    line.content = trimmed(comment < 0 ? line.text : line.text.first(comment));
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
