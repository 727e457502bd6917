// Renders one screen in one language to a PNG, over the same world as the QML
// tests: ui_screenshot SCREEN LANG OUT.png. PELNO_SHOT_DARK=1 renders it in a
// dark system palette; QT_SCALE_FACTOR=2 at twice the size.
#include "desktop/interface_style.h"
#include "screen_world.h"
#include "support/store_helpers.h"
#include "ui/add_sheet.h"
#include "ui/split_form.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <cstdio>
#include <functional>

// A statically linked QML plugin has to be imported by name; without this the `import Pelno` in
// main's generated QML would fail.
Q_IMPORT_QML_PLUGIN(PelnoPlugin)

namespace {

// A row of the table below, used by main in a fixed order: prepare changes the world before any
// QML exists, then view and properties go into the generated window, then act works on that
// finished window just before the picture is taken. An empty prepare or act is skipped.
struct Scene {
    const char *name;
    const char *view; // a component of the Pelno module with a `controller` property
    QSize size;
    std::function<void(UiWorld &)> prepare;
    // More of the view's properties, as QML bindings; `world` is at hand.
    const char *properties = "";
    // What the user does on the screen before it is taken, as in a test.
    std::function<void(QObject &window)> act = {};
    // A part of a screen: no controller, centred in the window.
    bool part = false;
};

// Stores a split-tunnel list with one entry of each form: a domain, a network and a single
// address.
void splitOnly(UiWorld &world)
{
    Model &model = world.controller().model();
    Saved record = model.saved();
    record.options.split = SplitMode::only;
    record.options.routes
        = { QStringLiteral("example.com"), QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.1.7") };
    (void)commitWhole(model, record);
}

// The configuration has neither a private key nor a peer, so the sheet has something to complain
// about. The text goes in before add(), which works on what the sheet holds.
void addNonsense(QObject &window)
{
    auto *sheet = window.findChild<AddSheet *>();
    sheet->setText(QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n"));
    sheet->add();
}

const QString ownServer
    = QStringLiteral("[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\nAddress = "
                     "10.9.0.2/32\n\n[Peer]\n"
                     "PublicKey = bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nEndpoint = "
                     "198.51.100.1:51820\nAllowedIPs = 0.0.0.0/0\n");

// Fills the lists with an own server, a running subscription of three servers and one that ran out
// two days ago by the world's clock (days = -2).
void withServers(UiWorld &world)
{
    world.add(ownServer, QStringLiteral("Офис"));
    world.addSubscription(QStringLiteral("Семья"),
        { QStringLiteral("1|Амстердам|nl"), QStringLiteral("2|Франкфурт|de"),
            QStringLiteral("3|Хельсинки|fi") },
        3);
    world.addSubscription(QStringLiteral("Работа"), { QStringLiteral("7|Варшава|pl") }, -2);
    // Picks the first server of the second group. This needs the servers above to have been
    // stored, because at() requires an index that exists.
    world.controller().model().select(world.controller().model().groups().at(1).items.at(0).id);
}

// Brings the fake tunnel up with a believable answer. The reply and the uptime are set before
// toggle(), so they are in place when the connection starts.
void connected(UiWorld &world)
{
    withServers(world);
    world.controller().model().select(world.controller().model().groups().at(0).items.at(0).id);
    const qint64 now = world.clock.now().toSecsSinceEpoch();
    // The handshake time is absolute, so it is worked out from the world's clock: now - 14 reads
    // as a handshake 14 seconds ago.
    world.setTunnelReply(
        QStringLiteral("engine=up\nlast_handshake_time_sec=%1\nrx_bytes=48321904\ntx_bytes=3567211\n")
            .arg(now - 14));
    // 1847 seconds is 30 minutes and 47 seconds.
    world.fakeTunnel().upFor = std::chrono::seconds(1847);
    world.controller().toggle();
    // The result is not looked at: if the tunnel is not shown connected in time, the picture shows
    // whatever state was reached.
    world.settleOnline();
}

// One row per screen and state. Branches that build a screen add its states here.
const Scene scenes[] = {
    { "home", "HomeView", { 420, 640 }, {} },
    { "home-off", "HomeView", { 420, 640 }, withServers },
    { "home-connecting", "HomeView", { 420, 640 },
        [](UiWorld &world) {
            withServers(world);
            world.controller().model().select(world.controller().model().groups().at(0).items.at(0).id);
            // Connecting is the only status in the sequence, so the tunnel stays there. It has to
            // be set before toggle() starts the tunnel, and there is no settleOnline(), which
            // would only wait out its time limit.
            world.fakeTunnel().startSequence = { TunnelStatus::Connecting };
            world.controller().toggle();
        } },
    { "home-on", "HomeView", { 420, 640 }, connected },
    { "home-unanswered", "HomeView", { 420, 640 },
        [](UiWorld &world) {
            withServers(world);
            world.controller().model().select(world.controller().model().groups().at(0).items.at(0).id);
            world.setAutoConnect(true);
            // The engine is up but has never had a handshake (time 0). With a keepalive of 25
            // seconds and an uptime of 40, a whole keepalive interval has gone by without one.
            world.setTunnelReply(
                QStringLiteral("engine=up\npersistent_keepalive_interval=25\nlast_handshake_time_sec=0\n"));
            world.fakeTunnel().upFor = std::chrono::seconds(40);
            world.controller().toggle();
        } },
    { "home-no-selection", "HomeView", { 420, 640 },
        [](UiWorld &world) { world.addSubscription(QStringLiteral("Семья"), {}, 30); } },
    { "home-damaged", "HomeView", { 420, 640 }, [](UiWorld &world) { world.damageStore(); } },
    { "install-guide", "HomeView", { 420, 640 }, [](UiWorld &world) { world.setServicePresence(1); } },
    { "servers", "ServersView", { 420, 520 }, withServers },
    { "subscription", "SubscriptionView", { 460, 560 },
        [](UiWorld &world) {
            const QString id = world.addSubscription(QStringLiteral("Семья"),
                { QStringLiteral("1|Амстердам|nl"), QStringLiteral("2|Франкфурт|de") }, 12);
            // Three of five devices, and 1.5 of 10 GiB: 1536 * 1024 * 1024 bytes is 1.5 GiB. The
            // LL suffix makes the products 64-bit, as 10 GiB does not fit into 32 bits.
            world.setUsage(id, 3, 5, 1536LL * 1024 * 1024, 10LL * 1024 * 1024 * 1024);
        },
        "subscription: world.lastSubscription" },
    { "settings", "SettingsView", { 500, 640 }, {} },
    { "welcome", "WelcomeView", { 420, 640 }, {}, "", {}, true },
    { "add", "AddView", { 460, 340 }, {} },
    { "add-failure", "AddView", { 460, 380 }, {}, "", addNonsense },
    { "settings-subscription", "SettingsView", { 500, 640 },
        [](UiWorld &world) {
            world.addSubscription(QStringLiteral("Семья"), { QStringLiteral("1|Амстердам|nl") }, 30);
        } },
    { "settings-split", "SettingsView", { 500, 900 },
        [](UiWorld &world) {
            splitOnly(world);
            Model &model = world.controller().model();
            // Copied only after splitOnly() has committed: the record is written back whole, so an
            // older copy would undo the split list.
            Saved record = model.saved();
            record.options.customDNS = true;
            (void)commitWhole(model, record);
        } },
    { "split", "SettingsView", { 500, 640 }, splitOnly, "",
        [](QObject &window) {
            // Pushed from the settings, as the user reaches it.
            QObject *stack = window.findChild<QObject *>(QStringLiteral("stack"));
            // The stack is found by its objectName and openSplit is called by name on its parent,
            // so renaming either in QML breaks this scene without a compile error.
            QMetaObject::invokeMethod(stack->parent(), "openSplit");
            // Looked up after openSplit, because the form belongs to the page which that call
            // pushes.
            auto *split = window.findChild<SplitForm *>();
            split->setDraft(QStringLiteral("user@example"));
            split->add();
        } },
};

// Matches the whole name, case included. Null for an unknown name makes main print the usage and
// the list of scenes.
const Scene *findScene(const QString &name)
{
    for (const Scene &scene : scenes)
        if (name == QLatin1String(scene.name)) return &scene;
    return nullptr;
}

// A dark desktop's palette, as a dark Fusion theme sets it.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1f, 0x1f, 0x1f), text(0xee, 0xee, 0xee);
    // Active and inactive get the same colours, so the picture does not depend on whether the
    // window has the focus.
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
        palette.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x30));
        palette.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x18));
    }
    // Greyed text on the three text roles is what sets disabled controls apart; the window and
    // base behind them keep their normal colours.
    const QColor disabled(0x80, 0x80, 0x80);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, base);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x33, 0x33, 0x33));
    return palette;
}

// Keeps the event loop going for the full length, even when nothing is left to do, since
// animations advance only while events are handled. A pass works for at most about 10 ms before
// the deadline is looked at again.
void spin(std::chrono::milliseconds length)
{
    QDeadlineTimer deadline(length);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char *argv[])
{
    // The arguments are checked before any Qt application exists, so the usage text needs no
    // display. Exactly three are expected besides the program's name. A wrong call ends with 2, a
    // failure later on with 1.
    const Scene *scene = argc == 4 ? findScene(QString::fromLocal8Bit(argv[1])) : nullptr;
    if (!scene) {
        std::fprintf(stderr, "usage: ui_screenshot SCREEN ru|en OUT.png\nscreens:");
        for (const Scene &each : scenes)
            std::fprintf(stderr, " %s", each.name);
        std::fprintf(stderr, "\n");
        return 2;
    }

    // Has to come before the application object, so that nothing looks up a folder in the real
    // home first.
    UiWorld::useTemporaryHome();
    useInterfaceStyle();
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    const bool dark = qEnvironmentVariable("PELNO_SHOT_DARK") == QLatin1String("1");
    // The controls take their palette from the window, the brand colours from the application.
    QString windowPalette;
    if (dark) {
        const QPalette palette = darkPalette();
        QGuiApplication::setPalette(palette);
        const std::pair<const char *, QPalette::ColorRole> roles[]
            = { { "window", QPalette::Window }, { "windowText", QPalette::WindowText },
                  { "base", QPalette::Base }, { "alternateBase", QPalette::AlternateBase },
                  { "text", QPalette::Text }, { "button", QPalette::Button },
                  { "buttonText", QPalette::ButtonText }, { "placeholderText", QPalette::PlaceholderText },
                  { "light", QPalette::Light }, { "mid", QPalette::Mid }, { "dark", QPalette::Dark },
                  { "toolTipBase", QPalette::ToolTipBase }, { "toolTipText", QPalette::ToolTipText } };
        for (const auto &[name, role] : roles) {
            // Writes two QML lines for each role, one for the normal and one for the disabled
            // colour. For windowText they are `palette.windowText: "#eeeeee"` and
            // `palette.disabled.windowText: "#808080"`. In a light picture the string stays empty
            // and adds nothing to the window.
            windowPalette += QStringLiteral("  palette.%1: \"%2\"\n")
                                 .arg(QLatin1String(name), palette.color(role).name());
            windowPalette += QStringLiteral("  palette.disabled.%1: \"%2\"\n")
                                 .arg(QLatin1String(name), palette.color(QPalette::Disabled, role).name());
        }
    }

    // Declared before the engine and so destroyed after it: the engine's QML refers to this world
    // until the end.
    UiWorld world;
    QQmlEngine engine;
    prepareEngine(engine);
    world.attach(engine);
    // The scene's changes go into the store, so the controller's start-up must be over before the
    // language and prepare touch it.
    if (!world.settle()) return 1;
    world.setLanguage(args[2]);
    // Runs before the component is created, so the view's first bindings already read the prepared
    // state, for example world.lastSubscription.
    if (scene->prepare) scene->prepare(world);

    QQmlComponent component(&engine);
    // For "home" this gives a 420 by 640 window holding `HomeView { anchors.fill: parent;
    // controller: world.controller; }`. The last arg() call fills %3, %4 and %5 together, so a
    // percent sign inside one of these texts is not taken for another placeholder. A scene marked
    // as a part gets no controller binding, because its view is not expected to have that
    // property.
    component.setData(
        QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Pelno\n"
                       "ApplicationWindow { width: %1; height: %2; visible: true\n"
                       "  palette.highlight: Brand.palette.accent\n"
                       "  color: Brand.palette.windowBackground\n%5"
                       "  %3 { %4 } }\n")
            .arg(scene->size.width())
            .arg(scene->size.height())
            .arg(QLatin1String(scene->view),
                scene->part ? QStringLiteral("anchors.centerIn: parent; width: parent.width")
                            : QStringLiteral("anchors.fill: parent; controller: world.controller; ")
                        + QLatin1String(scene->properties),
                windowPalette)
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/screenshot.qml")));
    // create() returns null when the QML does not compile or load; the cast then gives null too,
    // and the component's error text says why. The window has no parent, so it is owned here.
    std::unique_ptr<QObject> made(component.create());
    auto *window = qobject_cast<QQuickWindow *>(made.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Comes before the wait, so that pages it pushes and messages it brings up are finished moving
    // in the picture.
    if (scene->act) scene->act(*window);
    // Let animations reach their resting state.
    spin(std::chrono::milliseconds(1500));
    // The image is in device pixels: a 420 by 640 scene comes out as 840 by 1280 with a scale
    // factor of 2.
    const QImage image = window->grabWindow();
    // save() chooses the image format from the file name's suffix, so an unknown suffix ends here
    // just as an unwritable folder does.
    if (image.isNull() || !image.save(args[3])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    return 0;
}
