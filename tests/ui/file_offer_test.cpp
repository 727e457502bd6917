/*
 * Writes files into a temporary folder and checks what FileOffer::read makes of them: an offer of
 * text and name, or a Russian sentence saying why not. Text files, pictures with a QR code, a
 * folder, a pipe and a damaged image go through the same call. The last test compares the
 * background variant with the direct one.
 */
#include "screens_support.h"
#include "support/test_files.h"
#include "ui/file_offer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

using Text = std::expected<QString, QString>;
// One sentence covers both refusals, too many bytes and bytes that are not UTF-8, so the error
// does not tell which check refused a case.
const QString tooLarge = QStringLiteral("Ожидается текстовый файл размером до 1 МБ.");

class Reading : public RussianSystem {
protected:
    QTemporaryDir dir;
    QString write(const QString &name, const QByteArray &data) { return writeFile(dir.filePath(name), data); }
};

TEST_F(Reading, TextFilesUpToOneMebibyteOfUtf8)
{
    struct Case {
        const char *what;
        QByteArray data;
        Text text;
    };
    const QByteArray exact(1'048'576, 'a');
    // The limit is inclusive: 1,048,576 bytes pass and 1,048,577 do not. 0xd0 begins a two-byte
    // character, so alone it is refused, while an empty file is a valid empty text.
    const Case cases[] = {
        { "exactly 1 MiB", exact, QString::fromLatin1(exact) },
        { "one byte more", exact + 'a', std::unexpected(tooLarge) },
        { "Cyrillic", "Сервер\n", QStringLiteral("Сервер\n") },
        { "not UTF-8", "[Interface]\n\xff\xfe\n", std::unexpected(tooLarge) },
        { "cut inside a character", "\xd0", std::unexpected(tooLarge) },
        { "empty", "", QString() },
    };
    for (const Case &c : cases) {
        const auto read = FileOffer::read(write(QStringLiteral("case.conf"), c.data));
        // Reduced to text or error, so that one comparison covers both outcomes; the name has a
        // test of its own.
        EXPECT_EQ(read ? Text(read->text) : Text(std::unexpected(read.error())), c.text) << c.what;
    }
}

TEST_F(Reading, TheNameIsTheFileNameWithoutItsLastExtension)
{
    struct Case {
        const char *file;
        const char *name;
    };
    // Only the part from the last dot goes, so home.vpn.conf keeps home.vpn; .conf stays whole, as
    // cutting there would leave no name.
    const Case cases[] = {
        { "home.conf", "home" },
        { "home.vpn.conf", "home.vpn" },
        { "Дом", "Дом" },
        { ".conf", ".conf" },
    };
    for (const Case &c : cases) {
        const auto read = FileOffer::read(write(QString::fromUtf8(c.file), "x"));
        ASSERT_TRUE(read) << c.file;
        EXPECT_EQ(read->name, QString::fromUtf8(c.name)) << c.file;
    }
}

TEST_F(Reading, FoldersAndMissingFilesAreRefusedWithAReason)
{
    EXPECT_EQ(FileOffer::read(dir.path()), std::unexpected(QStringLiteral("Это папка, а не файл.")));
    const auto missing = FileOffer::read(dir.filePath(QStringLiteral("gone.conf")));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().startsWith(QStringLiteral("Не удалось открыть файл: ")))
        << qPrintable(missing.error());
    EXPECT_GT(missing.error().size(), qsizetype(qstrlen("Не удалось открыть файл: ")));

    // Nobody writes to this pipe: reading it would never end.
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(FileOffer::read(pipe), std::unexpected(QStringLiteral("Это не обычный файл.")));
}

TEST_F(Reading, ImagesAreReadForTheirQrCode)
{
    const QString config = ownConfig(1);
    const QString png = dir.filePath(QStringLiteral("phone.png"));
    ASSERT_TRUE(writeQrCode(png, config));
    EXPECT_EQ(FileOffer::read(png), (FileOffer { config, QStringLiteral("phone") }));

    // A camera's JPEG: lossy, larger, not aligned to the module grid.
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    // One and a half times the width, say 300 to 450 pixels, puts module edges between pixels.
    ASSERT_TRUE(image.scaledToWidth(image.width() * 3 / 2).save(jpeg, "JPEG", 80));
    EXPECT_EQ(FileOffer::read(jpeg), (FileOffer { config, QStringLiteral("photo") }));

    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString empty = dir.filePath(QStringLiteral("blank.png"));
    ASSERT_TRUE(blank.save(empty));
    EXPECT_EQ(FileOffer::read(empty), std::unexpected(QStringLiteral("На изображении не найден QR-код.")));

    // The PNG signature followed by bytes that form no chunk: a picture that cannot be decoded has
    // an error of its own, apart from one that shows no code.
    EXPECT_EQ(FileOffer::read(
                  write(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(64, 'x'))),
        std::unexpected(QStringLiteral("Не удалось прочитать изображение.")));
}

TEST_F(Reading, InTheBackgroundGivesTheSameResult)
{
    const QString path = write(QStringLiteral("home.conf"), "text");
    EXPECT_EQ(awaitTask(FileOffer::readInBackground(path)).value, FileOffer::read(path));
}

} // namespace
