#pragma once

#include "formats/config_text.h"

#include <QList>
#include <QString>
#include <expected>

// AmneziaVPN sharing keys: "vpn://" and base64url of a JSON document, plain or
// zlib-compressed behind a 4-byte big-endian length. AmneziaKey::profiles reads them.
namespace AmneziaKey {

// The largest offered text, and the largest inflated JSON of a key, in bytes.
inline constexpr qsizetype maxSize = 1'048'576;

// Whether a trimmed text is a key rather than configuration text.
inline bool isKey(const QString &text)
{
    return text.startsWith(QLatin1StringView("vpn://"));
}

// The profiles an offered text makes: those of an AmneziaVPN key ("vpn://"),
// else the text itself as a configuration named `fallbackName`.
std::expected<QList<Direct>, ProfileFailure> profiles(const QString &text, const QString &fallbackName);

} // namespace AmneziaKey
