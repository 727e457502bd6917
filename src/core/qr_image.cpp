#include "core/qr_image.h"

#include "text/localized.h"

#include <csetjmp>
#include <cstdio>
#include <optional>
#include <png.h>
#include <vector>
// jpeglib.h needs the declarations of stdio.h first.
#include <jpeglib.h>
#define ZX_USE_UTF8 // text() as UTF-8
#include <ZXing/ReadBarcode.h>

namespace {

// A small file may unpack to a huge bitmap; a photo of a code needs far less.
constexpr qint64 mostPixels = 64 * 1024 * 1024;

struct Grey {
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
};

std::optional<Grey> fromPng(const QByteArray &data)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size()))) return std::nullopt;
    if (qint64(image.width) * image.height > mostPixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_GRAY;
    Grey grey;
    grey.width = int(image.width);
    grey.height = int(image.height);
    grey.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return grey;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure *>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) { }

std::optional<Grey> fromJpeg(const QByteArray &data)
{
    jpeg_decompress_struct info {};
    JpegFailure failure {};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.output_message = jpegQuiet;
    // Everything the jump may skip over is set up before it.
    Grey grey;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(
        &info, reinterpret_cast<const unsigned char *>(data.constData()), (unsigned long)data.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK
        || qint64(info.image_width) * info.image_height > mostPixels) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    grey.width = int(info.output_width);
    grey.height = int(info.output_height);
    grey.pixels.resize(size_t(grey.width) * size_t(grey.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = grey.pixels.data() + size_t(info.output_scanline) * size_t(grey.width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return grey;
}

} // namespace

bool QrImage::looksLikeImage(const QByteArray &head)
{
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xff\xd8\xff");
}

std::expected<QString, QString> QrImage::text(const QByteArray &data)
{
    if (data.size() > largestImage)
        return std::unexpected(localized("Ожидается изображение размером до 16 МБ."));
    const auto grey = data.startsWith("\x89PNG") ? fromPng(data) : fromJpeg(data);
    if (!grey || grey->width == 0 || grey->height == 0)
        return std::unexpected(localized("Не удалось прочитать изображение."));
    const ZXing::ImageView view(grey->pixels.data(), grey->width, grey->height, ZXing::ImageFormat::Lum);
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::unexpected(localized("На изображении не найден QR-код."));
    return QString::fromStdString(result.text());
}
