// The desktop program as a user runs it: pelno on an X server (Xvfb) with a
// private session bus, a stand-in panel watcher, and the real tunnel service
// with a WireGuard peer in network namespaces. The tray menu is read and
// used over D-Bus the way a panel does.
#include "desktop/hand_over.h"
#include "desktop/interface_style.h"
#include "desktop/notices.h"
#include "desktop/shell.h"
#include "screen_world.h"
#include "support/dbus_menu_reader.h"
#include "support/netns_pair.h"
#include "support/status_notifier_watcher.h"
#include "support/test_files.h"
#include "ui/file_picker.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>

namespace {

// The top-level windows on screen whose UTF-8 title (_NET_WM_NAME) is `name`.
QList<unsigned long> viewableWindows(Display *display, const QString &name)
{
    QList<unsigned long> found;
    const Atom title = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window root = DefaultRootWindow(display), parent = 0, rootReturn = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes {};
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && XGetWindowProperty(
                   display, children[i], title, 0, 1024, False, utf8, &type, &format, &items, &after, &data)
                == Success
            && data) {
            if (QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(items)) == name)
                found << children[i];
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// What a window manager does when the user clicks a window's close button.
void askToClose(Display *display, unsigned long window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Windows come and go while they are looked at: an X error is no reason to end the test.
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Helpers end with this process, even when it ends abruptly.
void endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Starts a helper and reads the first line it prints (a display number, a bus address).
std::unique_ptr<QProcess> startReporting(
    const QString &program, const QStringList &arguments, QByteArray &line)
{
    auto process = std::make_unique<QProcess>();
    endWithParent(*process);
    process->start(program, arguments);
    if (!process->waitForStarted(5000)) return nullptr;
    QByteArray out;
    while (!out.contains('\n') && process->waitForReadyRead(10000))
        out += process->readAllStandardOutput();
    line = out.left(out.indexOf('\n')).trimmed();
    return process;
}

void stop(std::unique_ptr<QProcess> &process)
{
    if (!process) return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished();
    }
    process.reset();
}

class DesktopSession : public testing::Test, protected NetnsPair {
protected:
    DesktopSession()
        : NetnsPair({ .namespacePrefix = "pelno-d",
            .interfacePrefix = "pd",
            .underlay = "10.235.0",
            .tunnel = "10.236.0",
            .presharedKey = false })
    {
    }

    void SetUp() override
    {
        for (const char *tool : { "Xvfb", "dbus-daemon", "unshare" })
            if (!have(QString::fromLatin1(tool))) GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(home.isValid());
        bringUp(home.path());
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(waitForFile(socketPath));

        QByteArray line;
        xvfb = startReporting(
            "Xvfb", { "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp" }, line);
        ASSERT_TRUE(xvfb && !line.isEmpty());
        display = ":" + QString::fromLatin1(line);
        XSetErrorHandler(ignoreXErrors);
        x = XOpenDisplay(display.toLatin1().constData());
        ASSERT_TRUE(x);
        bus = startReporting("dbus-daemon", { "--session", "--nofork", "--print-address=1" }, line);
        ASSERT_TRUE(bus && !line.isEmpty());
        busAddress = QString::fromLatin1(line);
        connection
            = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, "desktop-session"));
        ASSERT_TRUE(connection->isConnected());

        // Only an installed program is offered the tunnel: a copy runs from
        // the install prefix, seen inside a mount namespace of its own.
        const QString prefix = home.filePath("prefix");
        ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
        ASSERT_TRUE(QFile::copy(PELNO_PATH, prefix + "/bin/pelno"));
        launcher = { "--mount", "--propagation", "private", "sh", "-c",
            "mount --bind \"$0\" " PELNO_INSTALL_PREFIX " && exec " PELNO_INSTALL_PREFIX "/bin/pelno \"$@\"",
            prefix };

        QDir(home.path()).mkpath("runtime");
        QFile::setPermissions(home.filePath("runtime"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "LC_ALL", "LC_MESSAGES", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY" })
            environment.remove(QString::fromLatin1(name));
        const QList<std::pair<QString, QString>> settings {
            { "HOME", home.path() },
            { "XDG_DATA_HOME", home.filePath("data") },
            { "XDG_CONFIG_HOME", home.filePath("config") },
            { "XDG_RUNTIME_DIR", home.filePath("runtime") },
            { "PELNO_KEYCHAIN", "file" },
            { "PELNO_TUNNELD_SOCKET", socketPath },
            { "DISPLAY", display },
            { "DBUS_SESSION_BUS_ADDRESS", busAddress },
            { "LANG", "ru_RU.UTF-8" },
            { "LANGUAGE", "ru" },
        };
        for (const auto &[name, value] : settings)
            environment.insert(name, value);

        const QString config = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.236.0.2/32\n\n"
                                              "[Peer]\nPublicKey = %2\nEndpoint = 10.235.0.1:51820\n"
                                              "AllowedIPs = 10.236.0.0/24\nPersistentKeepalive = 25\n")
                                   .arg(QString::fromLatin1(clientKey), QString::fromLatin1(serverPublic));
        // A name with the characters dbusmenu reads as shortcut markers.
        QFile file(home.filePath("Дом & сад_1.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
        file.close();
        QProcess add;
        add.setProcessEnvironment(environment);
        add.start(PELNOCTL_PATH, { "add", file.fileName() });
        ASSERT_TRUE(add.waitForFinished(20000));
        ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().constData();
    }

    void TearDown() override
    {
        stop(pelno);
        connection.reset();
        QDBusConnection::disconnectFromBus("desktop-session");
        stop(bus);
        if (x) XCloseDisplay(x);
        stop(xvfb);
        takeDown();
    }

    std::unique_ptr<QProcess> startPelno(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        endWithParent(*process);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start("unshare", launcher + arguments);
        return process;
    }

    // The menu of the one registered tray item, read as a panel reads it:
    // AboutToShow first (unless `announced` is false), then the layout.
    std::optional<MenuNode> menu(bool announced = true)
    {
        const auto items = watcher->registeredItems();
        if (items.isEmpty()) return std::nullopt;
        QDBusInterface properties(
            items[0].service, items[0].path, "org.freedesktop.DBus.Properties", *connection);
        const QDBusReply<QDBusVariant> path = properties.call("Get", "org.kde.StatusNotifierItem", "Menu");
        if (!path.isValid()) return std::nullopt;
        menuService = items[0].service;
        menuPath = path.value().variant().value<QDBusObjectPath>().path();
        QDBusInterface dbusmenu(menuService, menuPath, "com.canonical.dbusmenu", *connection);
        if (announced) dbusmenu.call("AboutToShow", 0);
        const QDBusMessage layout = dbusmenu.call("GetLayout", 0, -1, QStringList());
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() != 2)
            return std::nullopt;
        return readNode(layout.arguments().at(1).value<QDBusArgument>());
    }
    // The current menu's item with this label; a failure and the menu's root when there is none.
    MenuNode item(const QString &label)
    {
        const auto current = menu();
        if (!current) {
            ADD_FAILURE() << "no menu";
            return {};
        }
        for (const MenuNode &child : current->children)
            if (child.label() == label) return child;
        ADD_FAILURE() << "no item " << qPrintable(label) << " in " << qPrintable(labels(*current).join(u'|'));
        return {};
    }
    void choose(const MenuNode &node)
    {
        QDBusInterface dbusmenu(menuService, menuPath, "com.canonical.dbusmenu", *connection);
        dbusmenu.call("Event", node.id, "clicked", QVariant::fromValue(QDBusVariant(0)), 0u);
    }
    // Polls the menu until its status line reads `status`.
    bool menuSays(const QString &status, int milliseconds)
    {
        return QTest::qWaitFor(
            [&] {
                const auto current = menu();
                return current && !current->children.isEmpty() && current->children[0].label() == status;
            },
            milliseconds);
    }

    QTemporaryDir home;
    std::unique_ptr<QProcess> xvfb, bus, pelno;
    Display *x = nullptr;
    QString display, busAddress, menuService, menuPath;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<StatusNotifierWatcher> watcher;
    QStringList launcher;
    QProcessEnvironment environment;
};

} // namespace

TEST_F(DesktopSession, TheTrayMenuConnectsAndTheProgramOutlivesItsWindow)
{
    pelno = startPelno({});
    ASSERT_TRUE(pelno->waitForStarted(5000));
    // The window comes up before any panel: the icon must follow the panel when it appears.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !viewableWindows(x, QStringLiteral("Pelno")).isEmpty(); }, 20000));
    watcher = std::make_unique<StatusNotifierWatcher>(*connection);
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->registeredItems().isEmpty(); }, 10000));

    // Whether the server added is listed, as the panel shows a label: "_"
    // marks a shortcut, "__" is an underscore.
    const auto listsServer = [](const QStringList &shown) {
        return std::any_of(shown.cbegin(), shown.cend(), [](const QString &label) {
            QString text;
            for (qsizetype i = 0; i < label.size(); ++i) {
                if (label[i] == u'_' && i + 1 < label.size()) ++i; // the marked or the doubled character
                text += label[i];
            }
            return text == QStringLiteral("🌐  Дом & сад_1");
        });
    };
    // The server items are made when the menu is about to show: read without
    // AboutToShow, the menu still has its commands, and no server; read after
    // it (below), the server is there.
    {
        const QStringList unannounced = labels(menu(false).value_or(MenuNode {}));
        EXPECT_TRUE(unannounced.contains(QStringLiteral("Открыть Pelno")))
            << qPrintable(unannounced.join(u'|'));
        EXPECT_TRUE(unannounced.contains(QStringLiteral("Завершить Pelno")))
            << qPrintable(unannounced.join(u'|'));
        EXPECT_FALSE(listsServer(unannounced)) << qPrintable(unannounced.join(u'|'));
    }
    ASSERT_TRUE(menuSays(QStringLiteral("Отключено"), 10000));
    // The panel names the item with the display name, not the program's file name.
    {
        const auto items = watcher->registeredItems();
        QDBusInterface properties(
            items[0].service, items[0].path, "org.freedesktop.DBus.Properties", *connection);
        const QDBusReply<QDBusVariant> title = properties.call("Get", "org.kde.StatusNotifierItem", "Title");
        ASSERT_TRUE(title.isValid());
        EXPECT_EQ(title.value().variant().toString(), QStringLiteral("Pelno"));
    }
    const QStringList shown = labels(menu().value_or(MenuNode {}));
    EXPECT_EQ(shown.value(1), QStringLiteral("Подключить")) << qPrintable(shown.join(u'|'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Свои серверы (off)"))) << qPrintable(shown.join(u'|'));
    EXPECT_TRUE(listsServer(shown)) << qPrintable(shown.join(u'|'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Открыть Pelno"))) << qPrintable(shown.join(u'|'));
    EXPECT_TRUE(shown.contains(QStringLiteral("Завершить Pelno"))) << qPrintable(shown.join(u'|'));

    choose(item(QStringLiteral("Подключить")));
    ASSERT_TRUE(menuSays(QStringLiteral("Подключено"), 90000))
        << qPrintable(labels(menu().value_or(MenuNode {})).join(u'|'));
    EXPECT_TRUE(pingThroughTunnel());

    // A second start hands over to this one and ends.
    auto second = startPelno({});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    auto withFile = startPelno({ home.filePath("Дом & сад_1.conf") });
    ASSERT_TRUE(withFile->waitForFinished(15000));
    EXPECT_EQ(withFile->exitCode(), 0); // taken: the running one answers only once it read the address

    // Closing the window leaves the program, its tray and the tunnel.
    const auto windows = viewableWindows(x, QStringLiteral("Pelno"));
    ASSERT_EQ(windows.size(), 1);
    askToClose(x, windows[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewableWindows(x, QStringLiteral("Pelno")).isEmpty(); }, 5000));
    QTest::qWait(500);
    EXPECT_EQ(pelno->state(), QProcess::Running);
    ASSERT_TRUE(menuSays(QStringLiteral("Подключено"), 15000));
    EXPECT_TRUE(pingThroughTunnel());

    // "Открыть Pelno" brings the window back; then disconnect and quit from the tray.
    choose(item(QStringLiteral("Открыть Pelno")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !viewableWindows(x, QStringLiteral("Pelno")).isEmpty(); }, 5000));
    choose(item(QStringLiteral("Отключить")));
    EXPECT_TRUE(menuSays(QStringLiteral("Отключено"), 30000));

    // The panel restarts: the icon comes back to the new one.
    connection->unregisterObject("/StatusNotifierWatcher");
    ASSERT_TRUE(connection->unregisterService("org.kde.StatusNotifierWatcher"));
    watcher = std::make_unique<StatusNotifierWatcher>(*connection);
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->registeredItems().isEmpty(); }, 10000));
    EXPECT_TRUE(menuSays(QStringLiteral("Отключено"), 15000));

    choose(item(QStringLiteral("Завершить Pelno")));
    EXPECT_TRUE(pelno->waitForFinished(10000));
    EXPECT_EQ(pelno->exitCode(), 0);
}

// This process is the running instance; the real program, started with a
// file or a link, hands it over.
class HandOverToRunning : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.settle());
        prepareEngine(engine);
        shell = std::make_unique<Shell>(world.controller(), engine);
        ASSERT_TRUE(HandOver::defaultPath());
        ASSERT_TRUE(handOver.listen(*HandOver::defaultPath()));
        QObject::connect(&handOver, &HandOver::received, shell.get(), &Shell::take);
    }
    int runSecond(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(PELNO_PATH, arguments);
        // It waits for this process's answer: keep the event loop turning.
        if (!QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 15000)) return -1;
        return second.exitCode();
    }
    Model &model() { return world.controller().model(); }

    UiWorld world;
    QQmlEngine engine;
    std::unique_ptr<Shell> shell;
    HandOver handOver;
};

TEST_F(HandOverToRunning, ASecondStartOffersItsFileHere)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("Дача.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Interface]\nAddress = 10.9.0.2/32\n");
    file.close();

    EXPECT_EQ(runSecond({ path }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.offers.isEmpty(); }, 5000));
    EXPECT_EQ(world.offers.last().text, QStringLiteral("[Interface]\nAddress = 10.9.0.2/32\n"));
    EXPECT_EQ(world.offers.last().name, QStringLiteral("Дача"));
    EXPECT_TRUE(shell->window(Shell::Window::main)->isVisible());

    world.offers.clear();
    EXPECT_EQ(runSecond({ "gopher://example.org/wg0.conf" }), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().message().isEmpty(); }, 5000));
    EXPECT_EQ(model().message(), QStringLiteral("Pelno не открывает такие ссылки: gopher:"));
    EXPECT_TRUE(world.offers.isEmpty());
    EXPECT_TRUE(model().saved().direct.isEmpty());
}

// `pelno office.png` and `pelno vpn://KEY` as a user types them: the image is
// read for its code, the key reaches the sheet byte for byte.
TEST_F(HandOverToRunning, ImagesAndKeysAreOfferedAsTheyAre)
{
    QTemporaryDir folder;
    const QString png = folder.filePath("office.png");
    const QString config = QStringLiteral("[Interface]\nAddress = 10.9.0.7/32\n");
    QProcess qrencode;
    qrencode.start("qrencode", { "-s", "6", "-o", png });
    ASSERT_TRUE(qrencode.waitForStarted());
    qrencode.write(config.toUtf8());
    qrencode.closeWriteChannel();
    ASSERT_TRUE(qrencode.waitForFinished() && qrencode.exitCode() == 0);

    EXPECT_EQ(runSecond({ png }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.offers.isEmpty(); }, 5000))
        << qPrintable(model().message());
    EXPECT_EQ(world.offers.last().text, config);
    EXPECT_EQ(world.offers.last().name, QStringLiteral("office"));

    world.offers.clear();
    const QString key = QStringLiteral("vpn://AAAAbQ_MixedCase-Key==");
    EXPECT_EQ(runSecond({ key }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.offers.isEmpty(); }, 5000))
        << qPrintable(model().message());
    EXPECT_EQ(world.offers.last().text, key);
    EXPECT_TRUE(model().message().isEmpty()) << qPrintable(model().message());
}

// `pelno a.conf b.conf` as a file manager starts it: both files reach this
// instance and are added together.
TEST_F(HandOverToRunning, ASecondStartHandsOverEveryFile)
{
    QTemporaryDir folder;
    QStringList paths;
    for (int n : { 1, 2 }) {
        paths << folder.filePath(QStringLiteral("office%1.conf").arg(n));
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
                                  "Address = 10.9.0.%1/32\n\n[Peer]\n"
                                  "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\n"
                                  "Endpoint = 198.51.100.%1:51820\nAllowedIPs = 0.0.0.0/0\n")
                       .arg(n)
                       .toUtf8());
    }
    EXPECT_EQ(runSecond(paths), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().message().isEmpty(); }, 5000));
    EXPECT_EQ(model().message(), QStringLiteral("Добавлено: 2."));
    EXPECT_EQ(model().saved().direct.size(), 2);
}

TEST(NoDisplay, SaysSoAndShowsTheCommandLine)
{
    QProcess pelno;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    environment.insert("LANGUAGE", "ru");
    environment.insert("LANG", "ru_RU.UTF-8");
    environment.remove("LC_ALL");
    pelno.setProcessEnvironment(environment);
    pelno.start(PELNO_PATH, {});
    ASSERT_TRUE(pelno.waitForFinished(10000));
    EXPECT_NE(pelno.exitCode(), 0);
    const QStringList lines
        = QString::fromUtf8(pelno.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(
        lines[0], QStringLiteral("Нет графического сеанса: Pelno показывает окна только на рабочем столе."));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("pelnoctl connect"))) << qPrintable(lines[1]);
}

// The fallback file chooser as the desktop program starts it, on an X server:
// its dialog is titled as asked (in the interface language) and belongs to the program's window, and
// closing it answers "cancelled".
TEST(FileChooserProgram, ShowsItsDialogForTheWindowItBelongsTo)
{
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    QByteArray line;
    auto xvfb = startReporting(
        "Xvfb", { "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp" }, line);
    ASSERT_TRUE(xvfb && !line.isEmpty());
    const QString display = ":" + QString::fromLatin1(line);
    XSetErrorHandler(ignoreXErrors);
    Display *x = XOpenDisplay(display.toLatin1().constData());
    ASSERT_TRUE(x);
    // The program's window, as far as the dialog needs one.
    const Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 400, 300, 0, 0, 0);
    XStoreName(x, owner, "Pelno");
    XMapWindow(x, owner);
    XFlush(x);

    const FilePicker picker;
    QProcess chooser;
    endWithParent(chooser);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("DISPLAY", display);
    chooser.setProcessEnvironment(environment);
    chooser.start(CHOOSER_PATH,
        picker.programArguments() << QStringLiteral("--transient-for") << QString::number(owner));
    ASSERT_TRUE(chooser.waitForStarted(5000));
    QList<unsigned long> dialogs;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !(dialogs = viewableWindows(x, FilePicker::title())).isEmpty(); }, 15000));
    if (!dialogs.isEmpty()) {
        Window transientFor = 0;
        EXPECT_TRUE(XGetTransientForHint(x, dialogs[0], &transientFor));
        EXPECT_EQ(transientFor, owner);
        askToClose(x, dialogs[0]);
    }
    EXPECT_TRUE(chooser.waitForFinished(10000));
    EXPECT_EQ(chooser.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(chooser.exitCode(), 1);
    EXPECT_TRUE(chooser.readAllStandardOutput().isEmpty());
    XCloseDisplay(x);
    stop(xvfb);
}

namespace {

// The desktop's notification service, keeping what it is asked to show.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString application, icon, summary, body;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString &application, uint, const QString &icon, const QString &summary,
        const QString &body, const QStringList &, const QVariantMap &, int)
    {
        shown.append({ application, icon, summary, body });
        return uint(shown.size());
    }
};

} // namespace

TEST(DesktopNotices, ReachTheNotificationService)
{
    if (!have("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    QByteArray address;
    auto bus = startReporting("dbus-daemon", { "--session", "--nofork", "--print-address=1" }, address);
    ASSERT_TRUE(bus && !address.isEmpty());
    {
        QDBusConnection serving
            = QDBusConnection::connectToBus(QString::fromLatin1(address), "notices-service");
        QDBusConnection client
            = QDBusConnection::connectToBus(QString::fromLatin1(address), "notices-client");
        NotificationService service;
        ASSERT_TRUE(serving.registerObject(
            "/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serving.registerService("org.freedesktop.Notifications"));

        Notices::desktop(client)(
            QStringLiteral("Pelno"), QStringLiteral("Сервер не отвечает. Выберите другой сервер."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.shown.isEmpty(); }, 5000));
        EXPECT_EQ(service.shown[0].application, QStringLiteral("Pelno"));
        EXPECT_EQ(service.shown[0].icon, QStringLiteral("pelno"));
        EXPECT_EQ(service.shown[0].summary, QStringLiteral("Pelno"));
        EXPECT_EQ(service.shown[0].body, QStringLiteral("Сервер не отвечает. Выберите другой сервер."));
    }
    QDBusConnection::disconnectFromBus("notices-service");
    QDBusConnection::disconnectFromBus("notices-client");
    stop(bus);
}

#include "session_test.moc"
