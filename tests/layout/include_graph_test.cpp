#include <QDirIterator>
#include <QFile>
#include <QHash>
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
    "awg",
};

// Folders held to a shorter list than "everything below": the AmneziaWG layer
// runs without Qt beside the engine, so it takes only the parameter reader.
const QHash<QString, QStringList> narrower {
    { "awg", { "formats" } },
};

} // namespace

TEST(IncludeGraph, NoFileIncludesFromAHigherFolder)
{
    static const QRegularExpression include(
        QStringLiteral(R"(^\s*#\s*include\s+"([a-z_]+)/)"), QRegularExpression::MultilineOption);
    static const QRegularExpression qtInclude(
        QStringLiteral(R"(^\s*#\s*include\s+<(Q|qcoro))"), QRegularExpression::MultilineOption);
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
        const QString folder = layers[own];
        for (const auto &match : include.globalMatch(text)) {
            const QString used = match.captured(1);
            const qsizetype target = layers.indexOf(used);
            if (target > own)
                upward << relative + QStringLiteral(" includes ") + used + u'/';
            else if (narrower.contains(folder) && used != folder && !narrower[folder].contains(used))
                upward << relative + QStringLiteral(" includes ") + used
                        + QStringLiteral("/, not for its folder");
        }
        if (narrower.contains(folder) && qtInclude.match(text).hasMatch())
            upward << relative + QStringLiteral(" includes Qt");
    }
    EXPECT_GT(files, 100) << "the source folder was not found";
    EXPECT_TRUE(upward.isEmpty()) << qPrintable(upward.join(u'\n'));
}
