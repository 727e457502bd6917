#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

// The folders of src/, bottom up: a file includes only from its own folder and
// from the folders before it.
namespace {

const QStringList layers {
    "text",
    "async",
    "records",
    "formats",
    "tunnel",
    "protocol",
    "service",
    "platform",
    "vpn",
    "core",
    "app",
    "ui",
    "tunneld",
    "cli",
};

} // namespace

TEST(IncludeGraph, NoFileIncludesFromAHigherFolder)
{
    static const QRegularExpression include(
        QStringLiteral(R"(^\s*#\s*include\s+"([a-z_]+)/)"), QRegularExpression::MultilineOption);
    const QString root = QStringLiteral(PELNO_SOURCE_DIR "/src/");
    QStringList upward;
    qsizetype files = 0;
    QDirIterator it(
        root, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        const qsizetype own = layers.indexOf(relative.section(u'/', 0, 0));
        if (own < 0) continue;
        ++files;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto &match : include.globalMatch(text)) {
            const qsizetype target = layers.indexOf(match.captured(1));
            if (target > own) upward << relative + QStringLiteral(" includes ") + match.captured(1) + u'/';
        }
    }
    EXPECT_GT(files, 100) << "the source folder was not found";
    EXPECT_TRUE(upward.isEmpty()) << qPrintable(upward.join(u'\n'));
}
