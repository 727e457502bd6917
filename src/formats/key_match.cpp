#include "formats/key_match.h"

#include <QString>
#include <algorithm>

namespace {

// `key` (ASCII) in lower case equals `name`.
bool asciiEqualsLower(QStringView key, QLatin1StringView name)
{
    const char16_t *k = key.utf16();
    const char *n = name.data();
    for (qsizetype i = 0; i < key.size(); ++i) {
        char16_t c = k[i];
        if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
        if (c != char16_t(uchar(n[i]))) return false;
    }
    return true;
}

} // namespace

int lowerMatch(QStringView key, std::span<const QLatin1StringView> names)
{
    // An ASCII key keeps its length in lower case, and a key that equals a
    // name letter for letter is ASCII: names of the key's length are compared
    // first, most keys against none at all.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].size() == key.size() && asciiEqualsLower(key, names[i])) return int(i);
    if (std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; })) return -1;
    // Lower-casing never shortens a text below its number of code points,
    // so a key with more code points than the longest name cannot match.
    qsizetype longest = 0;
    for (const auto &name : names)
        longest = std::max(longest, name.size());
    const auto lowSurrogates
        = std::count_if(key.begin(), key.end(), [](QChar c) { return c.isLowSurrogate(); });
    if (key.size() - lowSurrogates > longest) return -1;
    const QString lowered = key.toString().toLower();
    for (size_t i = 0; i < names.size(); ++i)
        if (lowered == names[i]) return int(i);
    return -1;
}
