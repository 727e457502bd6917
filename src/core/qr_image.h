#pragma once

#include <QByteArray>
#include <QString>
#include <expected>

// The text of the QR code in a PNG or JPEG image, read without a window
// system, so the command line reads the images the add sheet reads.
namespace QrImage {

inline constexpr qint64 largestImage = 16 * 1024 * 1024;

// Whether the data starts like a PNG or a JPEG file.
bool looksLikeImage(const QByteArray &head);

// The code's text, or the text the user reads for why there is none.
std::expected<QString, QString> text(const QByteArray &image);

} // namespace QrImage
