#include "desktop/status_icon.h"
#include "desktop/status_menu.h"
#include "screen_world.h"
#include "text/interface_language.h"

#include <QMenu>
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

// The menu and the icon over a real controller and the fake VPN platform.
class StatusMenuLive : public testing::Test {
protected:
    UiWorld world;
    std::unique_ptr<StatusMenu> menu;
    void SetUp() override
    {
        ASSERT_TRUE(world.settle());
        menu = std::make_unique<StatusMenu>(world.controller());
    }
    QStringList titles() const
    {
        QStringList list;
        for (QAction *action : menu->menu()->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }
    QAction *action(const QString &title) const
    {
        for (QAction *action : menu->menu()->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    static const QString ownConfig;
};

const QString StatusMenuLive::ownConfig
    = QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = "
                     "10.9.0.2/32\n\n[Peer]\n"
                     "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = "
                     "198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n");

TEST_F(StatusMenuLive, ConnectWithNothingSelectedOpensTheMainWindow)
{
    QSignalSpy opened(menu.get(), &StatusMenu::openMainRequested);
    QAction *connect = action(QStringLiteral("Подключить"));
    ASSERT_TRUE(connect);
    connect->trigger();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(world.controller().preparing());
}

TEST_F(StatusMenuLive, FollowsTheStoreAndConnects)
{
    ASSERT_TRUE(world.add(ownConfig, QStringLiteral("Дом & сад_1")));
    QTest::qWait(0); // the rebuild runs on the next turn
    QCoreApplication::processEvents();
    emit menu->menu()->aboutToShow(); // as the panel's AboutToShow does
    // "&" and "_" are doubled so the panel shows them as written.
    EXPECT_TRUE(titles().contains(QStringLiteral("🌐  Дом && сад__1"))) << qPrintable(titles().join(u'|'));

    QSignalSpy opened(menu.get(), &StatusMenu::openMainRequested);
    action(QStringLiteral("Подключить"))->trigger();
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.controller().vpn().isActive(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return action(QStringLiteral("Отключить")) != nullptr; }, 5000));
    // Open, the menu keeps its servers through the changes.
    EXPECT_TRUE(titles().contains(QStringLiteral("🌐  Дом && сад__1"))) << qPrintable(titles().join(u'|'));

    StatusIcon icon(world.controller(), menu->menu());
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon.opacity() == StatusIcon::onlineOpacity; }, 5000))
        << icon.opacity();
    EXPECT_EQ(icon.toolTip(), QStringLiteral("Pelno: Подключено"));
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
    EXPECT_TRUE(action(QStringLiteral("Подключить"))) << qPrintable(titles().join(u'|'));
    EXPECT_TRUE(action(QStringLiteral("Завершить Pelno"))) << qPrintable(titles().join(u'|'));

    emit menu->menu()->aboutToShow();
    // At once: the panel reads the layout as soon as its AboutToShow returns.
    ASSERT_TRUE(action(dacha)) << qPrintable(titles().join(u'|'));
    EXPECT_TRUE(titles().contains(QStringLiteral("Свои серверы"))) << qPrintable(titles().join(u'|'));
    QString dachaId, domId;
    for (const ServerGroup &group : world.controller().model().groups())
        for (const ServerItem &item : group.items)
            (item.name == QStringLiteral("Дача") ? dachaId : domId) = item.id;
    ASSERT_FALSE(dachaId.isEmpty());
    world.controller().select(domId);
    QTest::qWait(0);
    QCoreApplication::processEvents();

    emit menu->menu()->aboutToHide();
    QCoreApplication::processEvents();
    QAction *chosen = action(dacha);
    ASSERT_TRUE(chosen);
    chosen->trigger();
    EXPECT_EQ(world.controller().model().saved().selected, std::optional(dachaId));

    // A while after it closed the servers go, and come back with the next showing.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !menu->listsServers(); }, int(StatusMenu::keepServers.count()) + 5000));
    EXPECT_FALSE(titles().contains(dacha)) << qPrintable(titles().join(u'|'));
    emit menu->menu()->aboutToShow();
    EXPECT_TRUE(titles().contains(dacha)) << qPrintable(titles().join(u'|'));
}
