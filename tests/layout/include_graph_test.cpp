#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

// Who may use whom: each folder of src/ names the folders its files may
// include besides its own. The lists name only folders further down, so no
// two folders use each other.
namespace {

struct Folder {
    const char *name;
    QStringList uses;
};

// The base library and the application core, as the libraries group them.
const QStringList base { "text", "async", "records", "formats", "tunnel", "protocol" };
const QStringList application = base + QStringList { "service", "platform", "vpn", "core", "app" };

// Bottom up.
const Folder folders[] {
    { "text", {} },
    { "async", {} },
    { "records", { "text" } },
    { "formats", { "text", "records" } },
    { "tunnel", { "text", "async", "records", "formats" } },
    { "protocol", { "text", "records" } },
    { "service", { "text", "async", "records", "formats" } },
    { "platform", base },
    { "vpn", base + QStringList { "platform" } },
    { "core", base + QStringList { "service", "platform" } },
    { "app", base + QStringList { "service", "platform", "vpn", "core" } },
    { "ui", application },
    { "desktop", application + QStringList { "ui" } },
    // The root service runs on the base library alone.
    { "tunneld", base },
    // The AmneziaWG layer runs without Qt beside the engine: only the parameter reader.
    { "awg", { "formats" } },
    { "cli", application },
    // The fallback file chooser, a Widgets program on its own.
    { "choose_files", {} },
};

// Folders whose files include no Qt header either.
const QStringList withoutQt { "awg" };

qsizetype position(const QString &name)
{
    for (qsizetype i = 0; i < qsizetype(std::size(folders)); ++i)
        if (name == QLatin1String(folders[i].name)) return i;
    return -1;
}

} // namespace

TEST(IncludeGraph, EachFolderUsesOnlyFoldersBelowIt)
{
    for (qsizetype i = 0; i < qsizetype(std::size(folders)); ++i)
        for (const QString &used : folders[i].uses) {
            const qsizetype at = position(used);
            EXPECT_GE(at, 0) << folders[i].name << " lists the unknown folder " << qPrintable(used);
            EXPECT_LT(at, i) << folders[i].name << " lists " << qPrintable(used) << ", which is not below it";
        }
}

TEST(IncludeGraph, EachFileIncludesOnlyTheFoldersItsFolderMayUse)
{
    static const QRegularExpression include(
        QStringLiteral(R"(^\s*#\s*include\s+"([a-z_]+)/)"), QRegularExpression::MultilineOption);
    static const QRegularExpression qtInclude(
        QStringLiteral(R"(^\s*#\s*include\s+<(Q|qcoro))"), QRegularExpression::MultilineOption);
    const QString root = QStringLiteral(PELNO_SOURCE_DIR "/src/");
    QStringList wrong;
    qsizetype files = 0;
    QDirIterator it(
        root, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        const QString folder = relative.section(u'/', 0, 0);
        ++files;
        const qsizetype own = position(folder);
        if (own < 0) {
            wrong << relative + QStringLiteral(": its folder has no list of the folders it may use");
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto &match : include.globalMatch(text)) {
            const QString used = match.captured(1);
            if (used != folder && !folders[own].uses.contains(used))
                wrong << relative + QStringLiteral(" includes ") + used
                        + QStringLiteral("/, not on the list of ") + folder + u'/';
        }
        if (withoutQt.contains(folder) && qtInclude.match(text).hasMatch())
            wrong << relative + QStringLiteral(" includes Qt");
    }
    EXPECT_GT(files, 100) << "the source folder was not found";
    EXPECT_TRUE(wrong.isEmpty()) << qPrintable(wrong.join(u'\n'));
}
