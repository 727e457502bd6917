#pragma once

#include <QIODevice>
#include <QString>
#include <optional>

// A file offered for import: at most 1 MiB of UTF-8.
inline constexpr qint64 largestOfferedFile = 1'048'576;

// The whole text, or nothing when the device cannot be read, holds more than
// 1 MiB or is not valid UTF-8.
std::optional<QString> readOfferedText(QIODevice &device);
std::optional<QString> readOfferedFile(const QString &path);

// The display name a file suggests: its name without the last extension
// ("home.vpn.conf" gives "home.vpn").
QString offeredName(const QString &path);

// An offered text read the way adding reads it: trimmed, a deep link
// unwrapped, and an http(s) link taken as a subscription link; any other text
// is profile text (a configuration or AmneziaVPN keys).
struct Offer {
    QString text;
    bool subscription = false;
    bool operator==(const Offer &) const = default;

    static Offer read(const QString &offered);
};
