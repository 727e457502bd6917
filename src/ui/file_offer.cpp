#include "ui/file_offer.h"

#include "async/blocking.h"
#include "core/offered_file.h"
#include "text/interface_language.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>
#define ZX_USE_UTF8 // text() as UTF-8
#include <ZXing/ReadBarcode.h>

namespace {

bool isImage(const QByteArray &head)
{
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xff\xd8\xff");
}

std::expected<FileOffer, QString> readImage(QFile &file, const QString &name)
{
    const QByteArray data = file.read(FileOffer::largestImage + 1);
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(localized("Не удалось прочитать файл: %@", file.errorString()));
    if (data.size() > FileOffer::largestImage)
        return std::unexpected(localized("Ожидается изображение размером до 16 МБ."));
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    // A small file may unpack to a huge bitmap; a photo of a code needs far less.
    reader.setAllocationLimit(256);
    const QImage image = reader.read();
    if (image.isNull()) return std::unexpected(localized("Не удалось прочитать изображение."));
    const auto text = decodeQrCode(image);
    if (!text) return std::unexpected(localized("На изображении не найден QR-код."));
    return FileOffer { *text, name };
}

} // namespace

std::optional<QString> decodeQrCode(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    return QString::fromStdString(result.text());
}

std::expected<FileOffer, QString> FileOffer::read(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) return std::unexpected(localized("Это папка, а не файл."));
    // A pipe or a device would hold the reading open with no end in sight.
    if (info.exists() && !info.isFile()) return std::unexpected(localized("Это не обычный файл."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(localized("Не удалось открыть файл: %@", file.errorString()));
    const QString name = offeredName(path);
    if (isImage(file.peek(8))) return readImage(file, name);
    const auto text = readOfferedText(file);
    if (!text) {
        if (file.error() != QFileDevice::NoError)
            return std::unexpected(localized("Не удалось прочитать файл: %@", file.errorString()));
        return std::unexpected(localized("Ожидается текстовый файл размером до 1 МБ."));
    }
    return FileOffer { *text, name };
}

QCoro::Task<std::expected<FileOffer, QString>> FileOffer::readInBackground(QString path)
{
    // Named first: g++ 12 destroys a closure made inside the co_await twice.
    const auto reading = [path] { return FileOffer::read(path); };
    auto offer = co_await runBlocking(*QThreadPool::globalInstance(), reading);
    co_return offer;
}
