#pragma once

#include <QString>

// AmneziaVPN sharing keys: "vpn://" and base64url of a JSON document, plain or
// zlib-compressed behind a 4-byte big-endian length. Direct::profiles reads them.
namespace AmneziaKey {

// The largest offered text, and the largest inflated JSON of a key, in bytes.
inline constexpr qsizetype maxSize = 1'048'576;

// Whether a trimmed text is a key rather than configuration text.
inline bool isKey(const QString &text)
{
    return text.startsWith(QLatin1StringView("vpn://"));
}

} // namespace AmneziaKey
