// Opening the server list sheet of the main window, as a click on the server
// card does, timed to the first frame swapped with the sheet up; for
// desktop_bench.py, which gives it stores made by server_store. The window is
// made and drawn first, as the user sees it before clicking; then the sheet
// opens and closes RUNS times for each store in turn.
//
// Usage: server_list RUNS FOLDER...   (prints "FOLDER servers milliseconds..." a line each)
#include "app/controller.h"
#include "desktop/interface_style.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/vpn_platform.h"
#include "platform/system_info.h"
#include "platform/workspace.h"
#include "records/clock.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(PelnoPlugin)

namespace {

struct Opened {
    std::unique_ptr<FileKeychain> keychain;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<QQuickWindow> window;
    QObject *home = nullptr;
    QObject *sheet = nullptr;
    int servers = 0;
    QList<double> times;
};

// Until the window has swapped a frame after now.
bool frameAfter(QQuickWindow &window)
{
    bool swapped = false;
    const auto connection
        = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    window.update();
    const bool seen = QTest::qWaitFor([&] { return swapped; }, 20000);
    QObject::disconnect(connection);
    return seen;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: server_list RUNS FOLDER...\n");
        return 2;
    }
    useInterfaceStyle();
    const int runs = QByteArray(argv[1]).toInt();
    const auto platform = VpnPlatform::make();
    QQmlApplicationEngine engine;
    prepareEngine(engine);
    std::vector<Opened> stores;
    for (int i = 2; i < argc; ++i) {
        Opened opened;
        opened.keychain = std::make_unique<FileKeychain>(QString::fromLocal8Bit(argv[i]));
        opened.controller
            = std::make_unique<Controller>(Controller::Platform { *opened.keychain, *platform.preferences,
                *platform.activation, SystemInfo::current(), Workspace::desktop(), Clock::system() });
        Model &model = opened.controller->model();
        if (!QTest::qWaitFor([&] { return model.ready(); }, 30000)) return 1;
        for (const ServerGroup &group : model.groups())
            opened.servers += int(group.items.size());
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Pelno/MainWindow.qml")));
        opened.window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            { { QStringLiteral("controller"), QVariant::fromValue(opened.controller.get()) } })));
        if (!opened.window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        opened.window->show();
        if (!frameAfter(*opened.window)) return 1;
        opened.sheet = opened.window->findChild<QObject *>(QStringLiteral("serversSheet"));
        opened.home = opened.sheet ? opened.sheet->parent() : nullptr;
        if (!opened.home || !opened.home->property("showServers").isValid()) return 1;
        stores.push_back(std::move(opened));
    }
    for (int run = 0; run <= runs; ++run) {
        for (Opened &opened : stores) {
            QElapsedTimer timer;
            timer.start();
            opened.home->setProperty("showServers", true);
            if (!frameAfter(*opened.window)) return 1;
            // The first opening of each reads the sheet's file: counted too, as the user meets it.
            opened.times << double(timer.nsecsElapsed()) / 1e6;
            opened.home->setProperty("showServers", false);
            if (!QTest::qWaitFor([&] { return !opened.sheet->property("visible").toBool(); }, 5000)) return 1;
            frameAfter(*opened.window);
        }
    }
    for (const Opened &opened : stores) {
        std::printf("%s %d", argv[2 + (&opened - stores.data())], opened.servers);
        for (const double time : opened.times)
            std::printf(" %.2f", time);
        std::printf("\n");
    }
    return 0;
}
