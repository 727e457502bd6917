#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

// The root daemon and the command-line client link no desktop library, and
// the AmneziaWG layer no Qt: the dynamic section of each program names what it
// needs at run time.
namespace {

QStringList neededLibraries(const QString &program)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), { QStringLiteral("-d"), QStringLiteral("-W"), program });
    EXPECT_TRUE(readelf.waitForFinished(30000)) << qPrintable(program);
    EXPECT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().constData();
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    QStringList names;
    for (const auto &match : needed.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())))
        names << match.captured(1);
    return names;
}

struct ProgramCase {
    const char *path;
    QStringList forbidden; // name prefixes
    bool qtCore = true;
};

} // namespace

TEST(NeededLibraries, TheDaemonTheClientAndTheLayerLinkNoDesktopLibraries)
{
    const QStringList desktop { "libQt6Gui", "libQt6Quick", "libQt6Qml", "libQt6Widgets" };
    const ProgramCase cases[] = {
        // The root service keeps to Qt Core and Network: no keychain, no ICU formatters.
        { TUNNELD_PATH, desktop + QStringList { "libsecret", "libicui18n" } },
        { PELNOCTL_PATH, desktop },
        // The AmneziaWG layer runs beside the engine per tunnel: no Qt at all.
        { AWG_PATH, { "libQt", "libsecret", "libicu", "libz" }, false },
    };
    for (const auto &c : cases) {
        const QStringList names = neededLibraries(QString::fromUtf8(c.path));
        EXPECT_EQ(names.contains(QStringLiteral("libQt6Core.so.6")), c.qtCore)
            << c.path << ": " << qPrintable(names.join(' '));
        for (const QString &name : names)
            for (const QString &prefix : c.forbidden)
                EXPECT_FALSE(name.startsWith(prefix)) << c.path << " needs " << qPrintable(name);
    }
}

// The keychain loads libsecret, with GIO and GObject, at its first call: the
// loader does not map them at every start.
TEST(NeededLibraries, TheProgramsLeaveLibsecretToTheKeychain)
{
    for (const char *program : { PELNO_PATH, PELNOCTL_PATH })
        for (const QString &name : neededLibraries(QString::fromUtf8(program)))
            for (const char *prefix : { "libsecret", "libgio", "libgobject" })
                EXPECT_FALSE(name.startsWith(QLatin1String(prefix)))
                    << program << " needs " << qPrintable(name);
}

// The desktop program is a Qt Gui application: its tray goes out over QtDBus
// and its fallback file dialog runs in pelno-choose-files, so Qt Widgets is
// neither linked nor loaded at its start.
TEST(NeededLibraries, TheDesktopProgramLinksNoWidgets)
{
    const QStringList names = neededLibraries(QStringLiteral(PELNO_PATH));
    EXPECT_TRUE(names.contains(QStringLiteral("libQt6Gui.so.6"))) << qPrintable(names.join(' '));
    for (const QString &name : names)
        EXPECT_FALSE(name.startsWith(QLatin1String("libQt6Widgets")))
            << PELNO_PATH << " needs " << qPrintable(name);
}
