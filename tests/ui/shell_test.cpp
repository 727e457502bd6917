/*
 * Runs the desktop Shell over a simulated UiWorld and checks which windows it makes and what
 * becomes of the files and links passed to take(). Such input ends as an offer in world.offers, as
 * servers in the saved record, or as a message in the model; files are read with a delay, so those
 * tests wait for the result. Other tests drive real windows with keys and clicks, or look into
 * their item and accessibility trees. The icons and the palette are tested without a shell.
 * Application-wide state, such as the palette and the loaded libraries, outlives a single test.
 */
#include "desktop/interface_style.h"
#include "desktop/shell.h"
#include "screen_world.h"
#include "support/test_files.h"
#include "ui/palette.h"

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

// The shell over a world: its windows and what it does with opened addresses.
class ShellTest : public testing::Test {
protected:
    // The world settles before the shell is built on its controller, and the engine is prepared
    // before the shell receives it.
    void SetUp() override
    {
        ASSERT_TRUE(world.settle());
        prepareEngine(engine);
        shell = std::make_unique<Shell>(world.controller(), engine);
    }
    Model &model() { return world.controller().model(); }

    UiWorld world;
    QQmlEngine engine;
    // Declared last and therefore destroyed first, while the engine and the world's controller
    // that it was built with still exist.
    std::unique_ptr<Shell> shell;
};

TEST_F(ShellTest, EachWindowOpensOnceAndComesForwardAgain)
{
    EXPECT_EQ(shell->window(Shell::Window::main), nullptr);
    shell->open(Shell::Window::main);
    QQuickWindow *main = shell->window(Shell::Window::main);
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
    // Closing only hides the window. The next open() must show the same object again, which the
    // pointer comparison below proves.
    main->close();
    EXPECT_FALSE(main->isVisible());
    shell->open(Shell::Window::main);
    EXPECT_EQ(shell->window(Shell::Window::main), main);
    EXPECT_TRUE(main->isVisible());

    shell->open(Shell::Window::settings);
    QQuickWindow *settings = shell->window(Shell::Window::settings);
    ASSERT_TRUE(settings);
    EXPECT_NE(settings, main);
    EXPECT_EQ(settings->width(), 500);
}

// The window made while its files are still being read ahead takes them as
// they come; a file of the list that the module no longer has shows here.
TEST_F(ShellTest, TheWindowIsMadeFromTheFilesReadAhead)
{
    Shell::ReadAhead ahead(engine);
    shell->open(Shell::Window::main);
    ASSERT_TRUE(shell->window(Shell::Window::main));
    // Reading ahead goes on only after the window was opened, so both use the same engine while
    // the list is unfinished. ready() is looked at once reading() has ended, because before that
    // it could not tell a broken file from a pending one.
    ahead.readLater();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ahead.reading(); }, 8000));
    EXPECT_TRUE(ahead.ready()) << "a file read ahead is missing or broken";
}

// The main window's first frame keeps the fonts its texts were laid out in,
// for the next start to open ahead; a garbled list is written anew.
TEST_F(ShellTest, TheFirstFrameKeepsTheFontsOfTheWindowsTexts)
{
    // The test fills this file before the shell is asked for a window, so the shell meets an
    // existing but useless list.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/pelno/window-fonts");
    QDir().mkpath(QFileInfo(path).path());
    QFile garbled(path);
    ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
    for (int line = 0; line < 100; ++line)
        garbled.write("not a font\n");
    garbled.close();
    {
        // Made and destroyed at once: the garbled list must neither stop the construction nor
        // leave anything that breaks the window opened next.
        const Shell::ReadAhead ahead(engine);
    } // a list it cannot use is passed over

    shell->open(Shell::Window::main);
    QQuickWindow *main = shell->window(Shell::Window::main);
    ASSERT_TRUE(main);
    // Reads the file afresh on each call, so it can be polled. A file that cannot be opened gives
    // an empty list, which also ends the wait below; the two has() checks at the end are what
    // demand real entries.
    const auto kept = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
            : QStringList();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kept().contains(QStringLiteral("not a font")); }, 8000));

    QList<QFont> fonts;
    for (const QString &line : kept()) {
        QFont font;
        // Each line must be readable by QFont::fromString, and no font may be listed twice.
        ASSERT_TRUE(font.fromString(line)) << qPrintable(line);
        EXPECT_FALSE(fonts.contains(font)) << qPrintable(line);
        fonts << font;
    }
    // The welcome's title and its line under the title, as the window laid them out.
    const auto has = [&](int pixels, int weight) {
        return std::ranges::any_of(
            fonts, [&](const QFont &font) { return font.pixelSize() == pixels && font.weight() == weight; });
    };
    EXPECT_TRUE(has(26, QFont::Bold));
    EXPECT_TRUE(has(12, QFont::Normal));
}

TEST_F(ShellTest, AnOpenedFileBecomesTheOffer)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Дача.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Interface]\nAddress = 10.9.0.2/32\n");
    file.close();

    shell->take({ QUrl::fromLocalFile(path).toString() });
    // take() returns before the file is read, so the offer has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.offers.size() == 1; }, 5000));
    EXPECT_EQ(world.offers.last().text, QStringLiteral("[Interface]\nAddress = 10.9.0.2/32\n"));
    // The offer is named after the file without its extension: "Дача.conf" gives "Дача".
    EXPECT_EQ(world.offers.last().name, QStringLiteral("Дача"));
    // The test never calls open(): taking a file must bring up the main window by itself.
    ASSERT_TRUE(shell->window(Shell::Window::main));
    EXPECT_TRUE(shell->window(Shell::Window::main)->isVisible());
}

TEST_F(ShellTest, LinksAndBadAddresses)
{
    const struct {
        const char *address;
        const char *offered; // null: nothing offered
        const char *message;
    } cases[] = {
        { "pelno://add/https://example.org/s/code", "pelno://add/https://example.org/s/code", "" },
        { "https://example.org/s/code", "https://example.org/s/code", "" },
        { "ftp://example.org/wg0.conf", nullptr, "Pelno не открывает такие ссылки: ftp:" },
        // An AmneziaVPN key goes to the sheet as typed: a URL would lower-case its "host".
        { "vpn://AAAAbQ_Key-Case==", "vpn://AAAAbQ_Key-Case==", "" },
    };
    for (const auto &c : cases) {
        // Offers and message are cleared for each case, otherwise the result of the previous
        // address could satisfy the checks of this one.
        world.offers.clear();
        model().setMessage({});
        shell->take({ QString::fromUtf8(c.address) });
        // Optionals keep "nothing offered" apart from "an empty text offered". There is no waiting
        // here, so for links the offer and the message must be in place when take() returns.
        EXPECT_EQ(world.offers.isEmpty() ? std::nullopt : std::optional(world.offers.last().text),
            c.offered ? std::optional(QString::fromUtf8(c.offered)) : std::nullopt)
            << c.address;
        EXPECT_EQ(model().message(), QString::fromUtf8(c.message)) << c.address;
    }
    EXPECT_TRUE(model().saved().direct.isEmpty()); // nothing is stored before the user adds it
}

// Files handed over are read as the chooser reads them: QR code images too,
// and a failure says what kind of file it was.
TEST_F(ShellTest, HandedOverFilesAreReadAsChosenOnes)
{
    QTemporaryDir folder;
    // Writes the bytes into the temporary folder and returns the path as a file URL, the form in
    // which take() gets it.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        return QUrl::fromLocalFile(writeFile(folder.filePath(name), bytes)).toString();
    };
    // A valid PNG that is plain white: it can be decoded as an image, so the refusal must come
    // from finding no code in it.
    QImage blank(64, 64, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blank.save(&buffer, "PNG");
    // The binary content is given with its length because it contains a zero byte, at which a
    // plain C string would end. A null message means that some message is required but its wording
    // is left open.
    const struct {
        const char *what;
        QString text;
        const char *message;
    } cases[] = {
        { "an image without a code", write(QStringLiteral("office.png"), png),
            "На изображении не найден QR-код." },
        { "a binary file", write(QStringLiteral("office.bin"), QByteArray("\xff\xfe\x00\x01", 4)),
            "Ожидается текстовый файл размером до 1 МБ." },
        { "a file that is not there", QUrl::fromLocalFile(folder.filePath("gone.conf")).toString(), nullptr },
    };
    for (const auto &c : cases) {
        world.offers.clear();
        model().setMessage({});
        shell->take({ c.text });
        // The message is the sign that reading has ended, so only after it does an empty list of
        // offers mean that nothing was offered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model().message().isEmpty(); }, 5000)) << c.what;
        if (c.message) {
            EXPECT_EQ(model().message(), QString::fromUtf8(c.message)) << c.what;
        }
        EXPECT_TRUE(world.offers.isEmpty()) << c.what;
    }
}

QString ownConfig(int n)
{
    return QStringLiteral("[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\nAddress = "
                          "10.9.0.%1/32\n\n[Peer]\nPublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                          "Endpoint = 198.51.100.%1:51820\nAllowedIPs = 0.0.0.0/0\n")
        .arg(n);
}

// `pelno a.conf b.conf c.bin` from a file manager: the files are added at once
// and summed up, as several chosen in the file picker are.
TEST_F(ShellTest, SeveralOpenedFilesAreAddedTogether)
{
    QTemporaryDir folder;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        return QUrl::fromLocalFile(writeFile(folder.filePath(name), bytes)).toString();
    };
    shell->take({ write(QStringLiteral("a.conf"), ownConfig(1).toUtf8()),
        write(QStringLiteral("b.conf"), ownConfig(2).toUtf8()),
        write(QStringLiteral("c.bin"), QByteArray("\x00\xff\xfe", 3)) });
    // One message sums up the whole batch: two files added, one refused, then a line with the
    // refused file's name and reason. The first message to appear must already be this summary.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().message().isEmpty(); }, 5000));
    EXPECT_EQ(model().message(),
        QStringLiteral("Добавлено: 2, отклонено: 1.\nc.bin: Ожидается текстовый файл размером до 1 МБ."));
    EXPECT_EQ(model().saved().direct.size(), 2);
    EXPECT_TRUE(world.offers.isEmpty()); // not a single prefilled sheet
}

// The sheet holds one offer: files before links, the first link before the rest.
TEST_F(ShellTest, OfSeveralArgumentsTheSheetGetsOneOffer)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Дача.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ownConfig(3).toUtf8());
    file.close();
    const QString dacha = QUrl::fromLocalFile(path).toString();
    // In the last case the ftp scheme occurs twice but is named once, and the schemes appear in
    // the order they were first met: "ftp:, gopher:". The link between them is still offered.
    const struct {
        const char *what;
        QStringList texts;
        QString offered; // empty: nothing offered
        const char *message;
    } cases[] = {
        { "a key and a file", { QStringLiteral("vpn://AAAAbQ_Key=="), dacha }, ownConfig(3), "" },
        { "two links", { QStringLiteral("vpn://AAAAbQ_Key=="), QStringLiteral("https://example.org/s/code") },
            QStringLiteral("vpn://AAAAbQ_Key=="), "" },
        { "unknown schemes and a link",
            { QStringLiteral("ftp://a/x.conf"), QStringLiteral("https://example.org/s/code"),
                QStringLiteral("gopher://b/y"), QStringLiteral("ftp://c/z") },
            QStringLiteral("https://example.org/s/code"), "Pelno не открывает такие ссылки: ftp:, gopher:" },
    };
    for (const auto &c : cases) {
        world.offers.clear();
        model().setMessage({});
        shell->take(c.texts);
        if (!c.offered.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !world.offers.isEmpty(); }, 5000)) << c.what;
        }
        // The wait above ends with the first offer. This pause gives a surplus second one time to
        // arrive, so that the check for exactly one can catch it.
        QTest::qWait(50);
        ASSERT_EQ(world.offers.size(), 1) << c.what;
        EXPECT_EQ(world.offers.last().text, c.offered) << c.what;
        EXPECT_EQ(model().message(), QString::fromUtf8(c.message)) << c.what;
        // Drops what the model still holds of this hand-over, so the next case starts without it.
        model().clearIncoming();
    }
    EXPECT_TRUE(model().saved().direct.isEmpty());
}

TEST_F(ShellTest, RefusedHandOversAreSaidInTheWindow)
{
    // The flag chooses the reason: true says the file or link came from another user, false that
    // it could not be read. Either way the main window must exist afterwards, though nothing here
    // opened it.
    shell->refuseHandOver(true);
    EXPECT_EQ(model().message(), QStringLiteral("Файл или ссылка другого пользователя не приняты."));
    shell->refuseHandOver(false);
    EXPECT_EQ(model().message(), QStringLiteral("Не удалось прочитать переданный файл или ссылку."));
    EXPECT_TRUE(shell->window(Shell::Window::main));
}

// Every symbol the screens use is in the resources and draws something.
TEST(Symbols, EveryOneDraws)
{
    const char *names[] = { "power", "gearshape", "plus", "chevron.up.chevron.down", "chevron.right",
        "arrow.clockwise", "checkmark", "checkmark.circle.fill", "circle", "xmark", "server.rack", "doc",
        "doc.on.clipboard", "link", "exclamationmark.triangle", "info.circle", "trash", "pencil",
        "lock.shield", "globe", "arrow.triangle.branch", "antenna.radiowaves" };
    for (const char *name : names) {
        // An image is null both when the resource is missing and when Qt cannot decode it, so a
        // misspelt name and a missing SVG image plugin both stop here.
        const QImage image(QStringLiteral(":/qt/qml/Pelno/icons/%1.svg").arg(QLatin1String(name)));
        ASSERT_FALSE(image.isNull()) << name;
        // Counts the pixels that are more than half opaque. The symbol must have more of them than
        // the image is wide, so an image 24 pixels wide needs at least 25; an empty drawing or a
        // few stray dots are not enough.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, image.width()) << name;
    }
}

TEST_F(ShellTest, ShortcutsOpenTheSettingsAndQuit)
{
    shell->open(Shell::Window::main);
    QQuickWindow *main = shell->window(Shell::Window::main);
    ASSERT_TRUE(main);
    // Key events go to the active window, so the shortcuts are sent only once the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keySequence(main, QKeySequence(QStringLiteral("Ctrl+,")));
    ASSERT_TRUE(shell->window(Shell::Window::settings));
    EXPECT_TRUE(shell->window(Shell::Window::settings)->isVisible());

    // Quitting is only requested by a signal, so the test can observe it while its own process
    // keeps running.
    QSignalSpy quit(shell.get(), &Shell::quitRequested);
    QTest::keySequence(main, QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(quit.count(), 1);
}

// A visual descendant by object name (QML items are not all QObject children).
static QQuickItem *item(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = item(child, name)) return found;
    return nullptr;
}

TEST_F(ShellTest, TheGearOfTheHomeScreenOpensTheSettings)
{
    shell->open(Shell::Window::main);
    QQuickWindow *main = shell->window(Shell::Window::main);
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    auto *gear = item(main->contentItem(), QStringLiteral("settingsButton"));
    ASSERT_TRUE(gear);
    EXPECT_EQ(shell->window(Shell::Window::settings), nullptr);
    // The click needs window coordinates, so the centre of the button is mapped from its own
    // coordinates to those of the scene.
    const QPointF centre = gear->mapToScene(QPointF(gear->width() / 2, gear->height() / 2));
    QTest::mouseClick(main, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(shell->window(Shell::Window::settings));
    EXPECT_TRUE(shell->window(Shell::Window::settings)->isVisible());
}

// Whether a library of Qt Quick Controls (their templates, their own items or a
// style) is mapped into this process.
static bool controlsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = maps.readAll();
    for (const char *library : { "libQt6QuickTemplates2.so", "libqtquicktemplates2plugin.so",
             "libQt6QuickControls2Impl.so", "libqtquickcontrols2plugin.so", "fusionstyleplugin.so" })
        if (text.contains(library)) return true;
    return false;
}

// The main window's first screen loads no Qt Quick Controls (it starts sooner
// for it): without servers and the service's guide over it, then with a
// server; the settings window loads them, which shows the check sees them.
TEST_F(ShellTest, TheMainWindowShowsWithoutQtQuickControls)
{
    // A library loaded by an earlier test stays visible in the list of this process, so the first
    // check could no longer say anything about the main window.
    if (controlsLoaded()) GTEST_SKIP() << "an earlier test of this process loaded Qt Quick Controls";
    world.setServicePresence(1);
    shell->open(Shell::Window::main);
    QQuickWindow *main = shell->window(Shell::Window::main);
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(item(main->contentItem(), QStringLiteral("welcome")));
    // The guide appears some time after the welcome, so it is waited for: checking the libraries
    // before it is there would miss what it loads.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item(main->contentItem(), QStringLiteral("installBody")) != nullptr; }));
    EXPECT_FALSE(controlsLoaded());

    ASSERT_TRUE(world.add(ownConfig(2), QStringLiteral("Офис")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item(main->contentItem(), QStringLiteral("serverCard")) != nullptr; }));
    // The pause lets anything that loads shortly after the server card show up before the
    // libraries are checked again.
    QTest::qWait(50);
    EXPECT_FALSE(controlsLoaded());

    shell->open(Shell::Window::settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window(Shell::Window::settings)));
    EXPECT_TRUE(controlsLoaded());
}

// The system colours follow the platform palette, light and dark.
TEST(PaletteColours, FollowALightOrDarkPlatformPalette)
{
    // The palette belongs to the whole application, so it is kept here and put back below. The
    // checks in between are all EXPECT, which do not leave the test, so a failed one does not skip
    // the restoring.
    const QPalette original = QGuiApplication::palette();
    Palette palette;
    QSignalSpy changed(&palette, &Palette::changed);

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QGuiApplication::setPalette(dark);
    // Lets pending events be handled before the colours are read, in case the palette change
    // reaches its receivers through the event loop.
    QCoreApplication::processEvents();
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(palette.dark());
    EXPECT_EQ(palette.windowBackground(), QColor(30, 30, 30));
    EXPECT_EQ(palette.welcomeBackground(), QColor::fromRgbF(0.02f, 0.13f, 0.09f));
    // rgb() leaves out the transparency, so this compares only the colour, white like the dark
    // palette's text. The alpha is checked separately, with a tolerance because it is not stored
    // as an exact decimal.
    EXPECT_EQ(palette.softFill().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(palette.softFill().alphaF(), 0.08, 0.01);

    // Built from the original palette, not from the dark one, so the white text colour does not
    // carry over.
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QGuiApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_FALSE(palette.dark());
    EXPECT_EQ(palette.welcomeBackground(), QColor(Qt::white));
    QGuiApplication::setPalette(original);

    EXPECT_EQ(Palette::accent(), QColor(QStringLiteral("#2a7de1"))); // from the resources
    EXPECT_EQ(palette.brandGradient(), (QVariantList { Palette::brandGreen(), Palette::accent() }));
}

namespace {

// Every control of the window's accessibility tree as "role: name", and
// the ones without a name.
void walk(QAccessibleInterface *node, QStringList &controls, QStringList &unnamed, int depth = 0)
{
    // The depth limit ends the recursion even if the tree is unexpectedly deep or leads back into
    // itself.
    if (!node || depth > 60) return;
    static const QList<QAccessible::Role> controlRoles { QAccessible::Button, QAccessible::CheckBox,
        QAccessible::RadioButton, QAccessible::ComboBox, QAccessible::Link, QAccessible::List,
        QAccessible::EditableText, QAccessible::ListItem };
    const auto state = node->state();
    if (!state.invisible && controlRoles.contains(node->role())) {
        const QString name = node->text(QAccessible::Name);
        controls << name;
        if (name.trimmed().isEmpty()) unnamed << QStringLiteral("role %1").arg(int(node->role()));
    }
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), controls, unnamed, depth + 1);
}

} // namespace

// A screen reader finds every control of both windows by its name, in either language.
TEST_F(ShellTest, EveryControlHasANameAndARole)
{
    // With a server stored, the main window has a server entry and a connect button to look for.
    ASSERT_TRUE(world.add(ownConfig(2), QStringLiteral("Офис")));
    QAccessible::setActive(true);
    // The second language meets the windows already made for the first, since open() brings the
    // same ones forward again. Their names must therefore change in place, not just be right when
    // a window is made.
    for (const char *language : { "ru", "en" }) {
        world.setLanguage(QString::fromLatin1(language));
        for (const auto which : { Shell::Window::main, Shell::Window::settings }) {
            shell->open(which);
            QQuickWindow *window = shell->window(which);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            // Gives the window time to finish its contents and take over the new language before
            // its tree is read.
            QTest::qWait(50);
            QStringList controls, unnamed;
            walk(QAccessible::queryAccessibleInterface(window), controls, unnamed);
            const bool russian = language[0] == 'r';
            // These names are only a required part of the tree: other controls may be present, and
            // the check for unnamed ones below covers those too. "Офис, WireGuard" is the same in
            // both languages because it begins with the name the server was added under.
            const QStringList expected = which == Shell::Window::main
                ? QStringList { russian ? "Настройки" : "Settings", russian ? "Добавить" : "Add",
                      russian ? "Подключить" : "Connect", "Офис, WireGuard" }
                : QStringList { russian ? "Автоподключение" : "Auto-connect",
                      russian ? "Блокировать интернет без VPN" : "Block internet without VPN",
                      russian ? "Свои DNS-серверы" : "Own DNS servers", russian ? "Язык" : "Language",
                      russian ? "Раздельное туннелирование: Выключено" : "Split tunnelling: Off" };
            for (const QString &name : expected)
                EXPECT_TRUE(controls.contains(name)) << language << ": no control named " << qPrintable(name)
                                                     << " among " << qPrintable(controls.join(u'|'));
            EXPECT_TRUE(unnamed.isEmpty()) << language << ": " << qPrintable(unnamed.join(u',')) << " among "
                                           << qPrintable(controls.join(u'|'));
        }
    }
}
