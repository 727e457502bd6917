#pragma once

#include <QString>
#include <expected>
#include <qcoro/qcorotask.h>

class QImage;

// A file the user picked or dropped for adding: its text and the name it
// suggests. Text files hold at most 1 MiB of UTF-8; PNG and JPEG images are
// read for the QR code they show.
struct FileOffer {
    QString text;
    QString name;
    bool operator==(const FileOffer &) const = default;

    // Images of phone cameras run to several megabytes; more is no photo of a code.
    static constexpr qint64 largestImage = 16 * 1'048'576;

    // Failures are the text the user reads.
    static std::expected<FileOffer, QString> read(const QString &path);
    // The same on a worker thread, so a slow disk or a large image never holds up the window.
    static QCoro::Task<std::expected<FileOffer, QString>> readInBackground(QString path);
};

// The text of the first QR code in the image, or nothing when it shows none.
std::optional<QString> decodeQrCode(const QImage &image);
