#include "desktop/dbus_menu.h"
#include "desktop/status_icon.h"
#include "desktop/status_menu.h"
#include "screen_world.h"
#include "support/dbus_menu_reader.h"
#include "support/private_bus.h"
#include "support/status_notifier_watcher.h"
#include "text/interface_language.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Entry = StatusMenu::Entry;
using Kind = Entry::Kind;

// One line per entry: a letter for its kind, the title, "[x]" when checked,
// "(off)" when disabled.
QStringList describe(const QList<Entry> &entries)
{
    QStringList lines;
    for (const Entry &e : entries) {
        if (e.kind == Kind::separator) {
            lines << QStringLiteral("-");
            continue;
        }
        const char *letter = e.kind == Kind::text ? "T"
            : e.kind == Kind::heading             ? "H"
            : e.kind == Kind::check               ? "C"
                                                  : "A";
        QString line = QLatin1String(letter) + u' ' + e.title;
        if (e.checked) line += QStringLiteral(" [x]");
        if (!e.enabled) line += QStringLiteral(" (off)");
        lines << line;
    }
    return lines;
}

ServerGroup own()
{
    return { QStringLiteral("local"), QStringLiteral("Свои серверы"), std::nullopt, std::nullopt,
        { { QStringLiteral("local:A"), QStringLiteral("Дом"), QStringLiteral("WG"), QStringLiteral("🌐"),
            true } } };
}

ServerGroup lapsed()
{
    return { QStringLiteral("S"), QStringLiteral("Семья"), QStringLiteral("Подписка истекла"),
        QUuid::createUuid(),
        { { QStringLiteral("sub:S:1"), QStringLiteral("Амстердам"), QStringLiteral("AWG"),
            QStringLiteral("🇳🇱"), false } } };
}

struct MenuCase {
    const char *what;
    StatusMenu::State state;
    QStringList lines;
};

class StatusMenuTable : public testing::Test {
protected:
    void SetUp() override
    {
        InterfaceLanguage::application().setSystem(
            SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        InterfaceLanguage::application().setChoice(std::nullopt);
    }
    void TearDown() override { InterfaceLanguage::application().setSystem(std::nullopt); }
};

const QStringList tail { QStringLiteral("A Открыть Pelno"), QStringLiteral("A Настройки…"),
    QStringLiteral("-"), QStringLiteral("A Завершить Pelno") };

} // namespace

TEST_F(StatusMenuTable, EntriesFollowTheState)
{
    const MenuCase cases[] = {
        { "no servers at all: no sections and no second separator",
            { .statusText = "Отключено", .appName = "Pelno" },
            QStringList { "T Отключено (off)", "A Подключить", "-" } + tail },
        { "an own server selected, a lapsed subscription's server listed but not choosable",
            { .statusText = "Отключено",
                .groups = { own(), lapsed() },
                .selected = "local:A",
                .appName = "Pelno" },
            QStringList { "T Отключено (off)", "A Подключить", "-", "H Свои серверы (off)", "C 🌐  Дом [x]",
                "H Семья (off)", "C 🇳🇱  Амстердам (off)", "-" }
                + tail },
        { "preparing before the tunnel is engaged: disconnect offered but disabled",
            { .controllerPreparing = true,
                .statusText = "Отключено",
                .groups = { own() },
                .appName = "Pelno" },
            QStringList {
                "T Подключение… (off)", "A Отключить (off)", "-", "H Свои серверы (off)", "C 🌐  Дом", "-" }
                + tail },
        { "the VPN's own preparing counts as busy too",
            { .vpnPreparing = true, .statusText = "Отключено", .appName = "Pelno" },
            QStringList { "T Подключение… (off)", "A Отключить (off)", "-" } + tail },
        { "preparing while the service waits for approval: disconnect cancels",
            { .controllerPreparing = true,
                .awaitingApproval = true,
                .statusText = "Отключено",
                .appName = "Pelno" },
            QStringList { "T Подключение… (off)", "A Отключить", "-" } + tail },
        { "disconnecting: disabled whatever else holds",
            { .active = true,
                .disconnecting = true,
                .awaitingApproval = true,
                .statusText = "Отключение…",
                .appName = "Pelno" },
            QStringList { "T Отключение… (off)", "A Отключить (off)", "-" } + tail },
        { "down under a held kill switch: the disconnect that lifts it is offered",
            { .killSwitchHeld = true,
                .statusText = "Отключено",
                .groups = { own() },
                .selected = "local:A",
                .appName = "Pelno" },
            QStringList {
                "T Отключено (off)", "A Отключить", "-", "H Свои серверы (off)", "C 🌐  Дом [x]", "-" }
                + tail },
        { "connected", { .active = true, .statusText = "Подключено", .appName = "Pelno" },
            QStringList { "T Подключено (off)", "A Отключить", "-" } + tail },
        { "another display name", { .statusText = "Отключено", .appName = "Acme VPN" },
            QStringList { "T Отключено (off)", "A Подключить", "-", "A Открыть Acme VPN", "A Настройки…", "-",
                "A Завершить Acme VPN" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(StatusMenu::entries(c.state)), c.lines) << c.what;
}

TEST_F(StatusMenuTable, CommandsOfTheEntries)
{
    const auto entries
        = StatusMenu::entries({ .statusText = "Отключено", .groups = { own() }, .appName = "Pelno" });
    QList<StatusMenu::Command> commands;
    QStringList shortcuts;
    for (const Entry &e : entries) {
        commands << e.command;
        if (!e.shortcut.isEmpty()) shortcuts << e.shortcut;
    }
    using C = StatusMenu::Command;
    EXPECT_EQ(commands,
        (QList<C> { C::none, C::toggle, C::none, C::none, C::select, C::none, C::openMain, C::openSettings,
            C::none, C::quit }));
    EXPECT_EQ(entries[4].id, QStringLiteral("local:A"));
    EXPECT_EQ(shortcuts, (QStringList { "Ctrl+,", "Ctrl+Q" }));
}

// What a panel reads of each kind of entry: dbusmenu's properties, with
// only those that differ from its defaults.
TEST_F(StatusMenuTable, EntriesReachThePanelAsDbusmenuItems)
{
    using Map = QVariantMap;
    const struct {
        const char *what;
        Entry entry;
        Map properties;
    } cases[] = {
        { "an action", { .title = "Открыть Pelno", .command = StatusMenu::Command::openMain },
            Map { { "label", "Открыть Pelno" } } },
        { "the status line, disabled", { .kind = Kind::text, .title = "Отключено", .enabled = false },
            Map { { "label", "Отключено" }, { "enabled", false } } },
        { "a heading is a disabled item, not a section",
            { .kind = Kind::heading, .title = "Свои серверы", .enabled = false },
            Map { { "label", "Свои серверы" }, { "enabled", false } } },
        { "the selected server: a checkmark that is on, \"_\" doubled and \"&\" as written",
            { .kind = Kind::check, .title = "🌐  Дом & сад_1", .checked = true },
            Map { { "label", "🌐  Дом & сад__1" }, { "toggle-type", "checkmark" }, { "toggle-state", 1 } } },
        { "another server, off and not choosable",
            { .kind = Kind::check, .title = "🇳🇱  Амстердам", .enabled = false },
            Map { { "label", "🇳🇱  Амстердам" }, { "enabled", false }, { "toggle-type", "checkmark" },
                { "toggle-state", 0 } } },
        { "a separator", { .kind = Kind::separator, .enabled = false }, Map { { "type", "separator" } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusMenu::properties(c.entry), c.properties) << c.what;

    // The shortcuts in dbusmenu's key names.
    const Map quit = StatusMenu::properties({ .title = "Завершить Pelno", .shortcut = "Ctrl+Q" });
    EXPECT_EQ(
        quit.value("shortcut").value<QList<QStringList>>(), (QList<QStringList> { { "Control", "Q" } }));
    const Map settings = StatusMenu::properties({ .title = "Настройки…", .shortcut = "Ctrl+," });
    EXPECT_EQ(
        settings.value("shortcut").value<QList<QStringList>>(), (QList<QStringList> { { "Control", "," } }));
}

// The mark's first point, moved up by two units, lies on the stroke; the
// corner of the box lies off the mark.
TEST(StatusIconImage, AlphaFollowsTheOpacity)
{
    for (const qreal opacity :
        { StatusIcon::onlineOpacity, StatusIcon::activeOpacity, StatusIcon::idleOpacity }) {
        const QImage image = StatusIcon::image(opacity, 100);
        EXPECT_NEAR(qAlpha(image.pixel(14, 28)), 255 * opacity, 2) << opacity;
        EXPECT_NEAR(qAlpha(image.pixel(86, 28)), 255 * opacity, 2) << opacity; // the dot
        EXPECT_EQ(qAlpha(image.pixel(2, 97)), 0) << opacity;
        EXPECT_EQ(qAlpha(image.pixel(50, 92)), 0) << opacity; // below the middle, off the stroke
    }
    // The stroke is light and its edge dark, so it reads on either panel.
    const QImage image = StatusIcon::image(1.0, 100);
    EXPECT_GT(qGray(image.pixel(14, 28)), 200);
    EXPECT_LT(qGray(image.pixel(14, 28 - 7)), 60);
}

// The menu and the icon over a real controller and the fake VPN platform,
// on a bus of the test's own, used as a panel uses them.
class StatusMenuLive : public testing::Test {
protected:
    UiWorld world;
    PrivateBus bus;
    std::unique_ptr<StatusMenu> menu;
    std::optional<QDBusConnection> server, panel;
    void SetUp() override
    {
        ASSERT_TRUE(world.settle());
        if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon does not start";
        menu = std::make_unique<StatusMenu>(world.controller());
        server = bus.connect(QStringLiteral("menu-server"));
        ASSERT_TRUE(server->registerObject(
            QStringLiteral("/MenuBar"), menu->dbusMenu(), QDBusConnection::ExportScriptableContents));
        panel = bus.connect(QStringLiteral("menu-panel"));
        ASSERT_TRUE(panel->isConnected());
    }
    void TearDown() override { server.reset(), panel.reset(); }
    // A call as the panel makes it, with the event loop turning meanwhile.
    QDBusMessage call(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(server->baseService(),
            QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), method);
        message.setArguments(arguments);
        QDBusPendingCall pending = panel->asyncCall(message, 5000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 6000)) << qPrintable(method);
        return pending.reply();
    }
    MenuNode layout()
    {
        const QDBusMessage reply = call(QStringLiteral("GetLayout"), { 0, -1, QStringList() });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            ADD_FAILURE() << "GetLayout: " << qPrintable(reply.errorMessage());
            return {};
        }
        return readNode(reply.arguments().at(1).value<QDBusArgument>());
    }
    QStringList titles()
    {
        QStringList list;
        for (const MenuNode &child : layout().children)
            list << (child.separator() ? QStringLiteral("-") : child.label());
        return list;
    }
    // The id of the item with this label in the layout the panel reads now; 0 when there is none.
    int item(const QString &label)
    {
        for (const MenuNode &child : layout().children)
            if (child.label() == label) return child.id;
        return 0;
    }
    void click(int id)
    {
        const QDBusMessage reply = call(QStringLiteral("Event"),
            { id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    }
    // AboutToShow of the root; whether the panel should read the layout again.
    bool aboutToShow()
    {
        const QDBusMessage reply = call(QStringLiteral("AboutToShow"), { 0 });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        return reply.arguments().value(0).toBool();
    }
    void closed()
    {
        call(QStringLiteral("Event"),
            { 0, QStringLiteral("closed"), QVariant::fromValue(QDBusVariant(0)), 0u });
    }
    static const QString ownConfig;
};

// Keeps the LayoutUpdated signals a panel receives.
class LayoutWatch : public QObject {
    Q_OBJECT
public:
    QList<uint> revisions;
    QList<int> parents;
public slots:
    void updated(uint revision, int parent)
    {
        revisions << revision;
        parents << parent;
    }
};

// Counts a D-Bus signal a panel receives.
class Seen : public QObject {
    Q_OBJECT
public:
    int times = 0;
public slots:
    void count() { ++times; }
};

// a(iiay) as (width, height, bytes).
QList<std::tuple<int, int, QByteArray>> readPixmaps(const QDBusArgument &argument)
{
    QList<std::tuple<int, int, QByteArray>> pixmaps;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        pixmaps.append({ width, height, bytes });
    }
    argument.endArray();
    return pixmaps;
}

// The ToolTip's title, from (sa(iiay)ss).
QString readToolTipTitle(const QDBusArgument &argument)
{
    QString icon, title, description;
    argument.beginStructure();
    argument >> icon;
    readPixmaps(argument);
    argument >> title >> description;
    argument.endStructure();
    return title;
}

const QString StatusMenuLive::ownConfig
    = QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = "
                     "10.9.0.2/32\n\n[Peer]\n"
                     "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = "
                     "198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n");

TEST_F(StatusMenuLive, ConnectWithNothingSelectedOpensTheMainWindow)
{
    QSignalSpy opened(menu.get(), &StatusMenu::openMainRequested);
    const int connect = item(QStringLiteral("Подключить"));
    ASSERT_NE(connect, 0) << qPrintable(titles().join(u'|'));
    click(connect);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(world.controller().preparing());
}

TEST_F(StatusMenuLive, FollowsTheStoreAndConnects)
{
    ASSERT_TRUE(world.add(ownConfig, QStringLiteral("Дом & сад_1")));
    QTest::qWait(0); // the rebuild runs on the next turn
    QCoreApplication::processEvents();
    EXPECT_TRUE(aboutToShow());
    // "_" is doubled so the panel shows it as written; "&" means nothing to dbusmenu.
    EXPECT_TRUE(titles().contains(QStringLiteral("🌐  Дом & сад__1"))) << qPrintable(titles().join(u'|'));

    QSignalSpy opened(menu.get(), &StatusMenu::openMainRequested);
    click(item(QStringLiteral("Подключить")));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.controller().vpn().isActive(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("Отключить")) != 0; }, 5000));
    // Open, the menu keeps its servers through the changes.
    EXPECT_TRUE(titles().contains(QStringLiteral("🌐  Дом & сад__1"))) << qPrintable(titles().join(u'|'));

    StatusIcon icon(world.controller(), *menu, bus.connect(QStringLiteral("icon-server")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon.opacity() == StatusIcon::onlineOpacity; }, 5000))
        << icon.opacity();
    EXPECT_EQ(icon.toolTip(), QStringLiteral("Pelno: Подключено"));
}

// The icon registers with the panel's watcher when it appears and again when
// it restarts; the panel reads it, its menu and its changes over the bus.
TEST_F(StatusMenuLive, TheIconRegistersWithEachWatcherAndShowsTheState)
{
    StatusIcon icon(world.controller(), *menu, bus.connect(QStringLiteral("icon-server")));
    ASSERT_FALSE(icon.service().isEmpty());
    QSignalSpy activated(&icon, &StatusIcon::activated);
    // The panel comes after the icon.
    QDBusConnection panelBus = bus.connect(QStringLiteral("watcher"));
    auto watcher = std::make_unique<StatusNotifierWatcher>(panelBus);
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->registeredItems().isEmpty(); }, 5000));
    const StatusNotifierWatcher::Item registered = watcher->registeredItems()[0];
    EXPECT_EQ(registered.service, icon.service());
    EXPECT_EQ(registered.path, QStringLiteral("/StatusNotifierItem"));

    const auto readItem = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(registered.service, registered.path,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        get << QStringLiteral("org.kde.StatusNotifierItem");
        QDBusPendingCall pending = panelBus.asyncCall(get);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
        return qdbus_cast<QVariantMap>(pending.reply().arguments().value(0));
    };
    const QVariantMap properties = readItem();
    EXPECT_EQ(properties.value("Title").toString(), QStringLiteral("Pelno"));
    EXPECT_EQ(properties.value("Category").toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(properties.value("Status").toString(), QStringLiteral("Active"));
    EXPECT_EQ(properties.value("ItemIsMenu"), QVariant(false));
    EXPECT_EQ(properties.value("Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
    EXPECT_EQ(readToolTipTitle(properties.value("ToolTip").value<QDBusArgument>()),
        QStringLiteral("Pelno: Отключено"));
    const auto pixmaps = readPixmaps(properties.value("IconPixmap").value<QDBusArgument>());
    QList<int> sizes;
    for (const auto &[width, height, bytes] : pixmaps) {
        sizes << width;
        EXPECT_EQ(height, width);
        EXPECT_EQ(bytes.size(), width * height * 4);
    }
    EXPECT_EQ(sizes, (QList<int> { 16, 22, 24, 32, 48, 64 }));
    // ARGB, alpha first, not premultiplied: the white stroke at the idle opacity.
    ASSERT_EQ(pixmaps.size(), 6);
    const QByteArray &large = std::get<2>(pixmaps.last());
    const qsizetype at = 4 * (18 * 64 + 9);
    EXPECT_NEAR(uchar(large[at]), 255 * StatusIcon::idleOpacity, 3);
    for (int channel = 1; channel < 4; ++channel)
        EXPECT_GT(uchar(large[at + channel]), 200) << channel;
    EXPECT_EQ(large.mid(0, 4), QByteArray(4, '\0')); // the corner lies off the mark

    // The menu is where the item says, on the item's own connection.
    QDBusMessage getLayout = QDBusMessage::createMethodCall(registered.service, QStringLiteral("/MenuBar"),
        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList();
    QDBusPendingCall layoutCall = panelBus.asyncCall(getLayout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutCall.isFinished(); }, 5000));
    ASSERT_EQ(layoutCall.reply().arguments().size(), 2) << qPrintable(layoutCall.reply().errorMessage());
    EXPECT_TRUE(labels(readNode(layoutCall.reply().arguments().at(1).value<QDBusArgument>()))
                    .contains(QStringLiteral("Подключить")));

    // A click on the icon.
    QDBusMessage activate = QDBusMessage::createMethodCall(registered.service, registered.path,
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 10 << 10;
    panelBus.asyncCall(activate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 5000));

    // Connected: the panel is told of the new icon and tool tip.
    Seen newIcon, newToolTip;
    for (const auto &[name, seen] :
        { std::pair { "NewIcon", &newIcon }, std::pair { "NewToolTip", &newToolTip } })
        ASSERT_TRUE(panelBus.connect(registered.service, registered.path,
            QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name), seen, SLOT(count())));
    ASSERT_TRUE(world.add(ownConfig, QStringLiteral("Дом")));
    world.controller().toggle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon.opacity() == StatusIcon::onlineOpacity; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return newIcon.times > 0 && newToolTip.times > 0; }, 5000));
    const QVariantMap online = readItem();
    EXPECT_EQ(readToolTipTitle(online.value("ToolTip").value<QDBusArgument>()),
        QStringLiteral("Pelno: Подключено"));
    const auto shown = readPixmaps(online.value("IconPixmap").value<QDBusArgument>());
    ASSERT_EQ(shown.size(), 6);
    EXPECT_NEAR(uchar(std::get<2>(shown.last())[at]), 255, 3);

    // The panel restarts: the icon registers with the new watcher.
    panelBus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    ASSERT_TRUE(panelBus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    watcher = std::make_unique<StatusNotifierWatcher>(panelBus);
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->registeredItems().isEmpty(); }, 5000));
    EXPECT_EQ(watcher->registeredItems()[0].service, icon.service());
}

// The server items exist only from the menu's AboutToShow on: a panel reading
// the menu right after it sees them, and a choice sent after the menu closed
// still reaches its server.
TEST_F(StatusMenuLive, ServersAreListedOnceTheMenuIsAboutToShow)
{
    ASSERT_TRUE(world.add(ownConfig, QStringLiteral("Дом")));
    QString other = ownConfig;
    other.replace(QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk="),
        QStringLiteral("cGVsbm8tdGVzdC1rZXktMzItYnl0ZXMtbG9uZy0xMjM="));
    other.replace(QStringLiteral("198.51.100.1"), QStringLiteral("198.51.100.2"));
    ASSERT_TRUE(world.add(other, QStringLiteral("Дача")));
    QTest::qWait(0);
    QCoreApplication::processEvents();
    const QString dacha = QStringLiteral("🌐  Дача");
    EXPECT_FALSE(titles().contains(dacha)) << qPrintable(titles().join(u'|'));
    EXPECT_NE(item(QStringLiteral("Подключить")), 0) << qPrintable(titles().join(u'|'));
    EXPECT_NE(item(QStringLiteral("Завершить Pelno")), 0) << qPrintable(titles().join(u'|'));

    // At once: the panel reads the layout as soon as its AboutToShow returns, told to.
    EXPECT_TRUE(aboutToShow());
    const int chosen = item(dacha);
    ASSERT_NE(chosen, 0) << qPrintable(titles().join(u'|'));
    EXPECT_TRUE(titles().contains(QStringLiteral("Свои серверы"))) << qPrintable(titles().join(u'|'));
    // Shown already: nothing more to read.
    EXPECT_FALSE(aboutToShow());
    QString dachaId, domId;
    for (const ServerGroup &group : world.controller().model().groups())
        for (const ServerItem &item : group.items)
            (item.name == QStringLiteral("Дача") ? dachaId : domId) = item.id;
    ASSERT_FALSE(dachaId.isEmpty());
    world.controller().select(domId);
    QTest::qWait(0);
    QCoreApplication::processEvents();

    // The panel clicks the item of the layout it read before the change.
    closed();
    QCoreApplication::processEvents();
    click(chosen);
    EXPECT_EQ(world.controller().model().saved().selected, std::optional(dachaId));

    // A while after it closed the servers go, and come back with the next showing.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !menu->listsServers(); }, int(StatusMenu::keepServers.count()) + 5000));
    EXPECT_FALSE(titles().contains(dacha)) << qPrintable(titles().join(u'|'));
    EXPECT_TRUE(aboutToShow());
    EXPECT_TRUE(titles().contains(dacha)) << qPrintable(titles().join(u'|'));
}

// What panels ask besides the layout, and what they are told of a change.
TEST_F(StatusMenuLive, AnswersThePanelsOtherQuestions)
{
    // LayoutUpdated as the panel receives it.
    LayoutWatch watch;
    ASSERT_TRUE(panel->connect(server->baseService(), QStringLiteral("/MenuBar"),
        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"), &watch,
        SLOT(updated(uint, int))));
    const QDBusMessage first = call(QStringLiteral("GetLayout"), { 0, -1, QStringList() });
    ASSERT_EQ(first.type(), QDBusMessage::ReplyMessage) << qPrintable(first.errorMessage());
    const uint before = first.arguments().at(0).toUInt();
    const int connect = item(QStringLiteral("Подключить"));
    ASSERT_NE(connect, 0);

    // One item, some of its properties; a property left at its default.
    const QDBusMessage one = call(QStringLiteral("GetLayout"), { connect, 0, QStringList { "label" } });
    ASSERT_EQ(one.type(), QDBusMessage::ReplyMessage) << qPrintable(one.errorMessage());
    const MenuNode node = readNode(one.arguments().at(1).value<QDBusArgument>());
    EXPECT_EQ(node.id, connect);
    EXPECT_EQ(node.properties, (QVariantMap { { "label", "Подключить" } }));
    const QDBusMessage enabled = call(QStringLiteral("GetProperty"), { connect, QStringLiteral("enabled") });
    ASSERT_EQ(enabled.type(), QDBusMessage::ReplyMessage) << qPrintable(enabled.errorMessage());
    EXPECT_EQ(enabled.arguments().at(0).value<QDBusVariant>().variant(), QVariant(true));

    // Every item when no id is named.
    const QDBusMessage group = call(
        QStringLiteral("GetGroupProperties"), { QVariant::fromValue(QList<int>()), QStringList { "label" } });
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << qPrintable(group.errorMessage());
    QList<DBusMenu::Properties> all;
    group.arguments().at(0).value<QDBusArgument>() >> all;
    EXPECT_EQ(all.size(), menu->dbusMenu()->items().size());

    // An id that is not there is an error, or named back in a group.
    EXPECT_EQ(
        call(QStringLiteral("GetLayout"), { 9999, -1, QStringList() }).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(call(QStringLiteral("Event"),
                  { 9999, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u })
                  .type(),
        QDBusMessage::ErrorMessage);
    DBusMenu::GroupEvent missing { 9999, QStringLiteral("clicked"), QDBusVariant(0), 0 };
    const QDBusMessage events = call(
        QStringLiteral("EventGroup"), { QVariant::fromValue(QList<DBusMenu::GroupEvent> { missing }) });
    ASSERT_EQ(events.type(), QDBusMessage::ReplyMessage) << qPrintable(events.errorMessage());
    EXPECT_EQ(qdbus_cast<QList<int>>(events.arguments().at(0)), QList<int> { 9999 });

    // A change: a new revision, told with LayoutUpdated.
    ASSERT_TRUE(world.add(ownConfig, QStringLiteral("Дом")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.revisions.isEmpty(); }, 5000));
    const QDBusMessage after = call(QStringLiteral("GetLayout"), { 0, -1, QStringList() });
    EXPECT_GT(after.arguments().at(0).toUInt(), before);
    EXPECT_EQ(watch.revisions.last(), after.arguments().at(0).toUInt());
    EXPECT_EQ(watch.parents.last(), 0);
    // The properties of the menu itself.
    QDBusMessage get = QDBusMessage::createMethodCall(server->baseService(), QStringLiteral("/MenuBar"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    get << QStringLiteral("com.canonical.dbusmenu");
    QDBusPendingCall pending = panel->asyncCall(get);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
    const QVariantMap properties = qdbus_cast<QVariantMap>(pending.reply().arguments().value(0));
    EXPECT_EQ(properties.value("Version").toUInt(), 3u);
    EXPECT_EQ(properties.value("TextDirection").toString(), QStringLiteral("ltr"));
    EXPECT_EQ(properties.value("Status").toString(), QStringLiteral("normal"));
    EXPECT_TRUE(properties.contains("IconThemePath"));
}

#include "status_menu_test.moc"
