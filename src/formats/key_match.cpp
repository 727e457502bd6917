#include "formats/key_match.h"

#include <QString>
#include <algorithm>
#include <cstring>

int lowerMatch(QStringView key, std::span<const QLatin1StringView> names)
{
    qsizetype longest = 0;
    for (const auto &name : names)
        longest = std::max(longest, name.size());

    const bool ascii = std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        // Lower-casing never shortens a text below its number of code points,
        // so a key with more code points than the longest name cannot match.
        const auto lowSurrogates
            = std::count_if(key.begin(), key.end(), [](QChar c) { return c.isLowSurrogate(); });
        if (key.size() - lowSurrogates > longest) return -1;
        const QString lowered = key.toString().toLower();
        for (size_t i = 0; i < names.size(); ++i)
            if (lowered == names[i]) return int(i);
        return -1;
    }
    if (key.size() > longest) return -1;
    char buffer[64];
    const qsizetype size = std::min<qsizetype>(key.size(), sizeof buffer);
    for (qsizetype i = 0; i < size; ++i) {
        char c = char(key[i].unicode());
        buffer[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
    }
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].size() == size && std::memcmp(names[i].data(), buffer, size_t(size)) == 0) return int(i);
    return -1;
}
