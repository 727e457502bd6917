// Renders one screen in one language to a PNG, over the same world as the QML
// tests: ui_screenshot SCREEN LANG OUT.png
#include "app/interface_style.h"
#include "screen_world.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(PelnoPlugin)

namespace {

struct Scene {
    const char *name;
    const char *view; // a component of the Pelno module with a `controller` property
    QSize size;
    std::function<void(UiWorld &)> prepare;
};

// One row per screen and state. Branches that build a screen add its states here.
const Scene scenes[] = {
    { "home", "HomeView", { 420, 640 }, {} },
    { "settings", "SettingsView", { 500, 640 }, {} },
};

const Scene *findScene(const QString &name)
{
    for (const Scene &scene : scenes)
        if (name == QLatin1String(scene.name)) return &scene;
    return nullptr;
}

void spin(std::chrono::milliseconds length)
{
    QDeadlineTimer deadline(length);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char *argv[])
{
    const Scene *scene = argc == 4 ? findScene(QString::fromLocal8Bit(argv[1])) : nullptr;
    if (!scene) {
        std::fprintf(stderr, "usage: ui_screenshot SCREEN ru|en OUT.png\nscreens:");
        for (const Scene &each : scenes)
            std::fprintf(stderr, " %s", each.name);
        std::fprintf(stderr, "\n");
        return 2;
    }

    UiWorld::useTemporaryHome();
    useInterfaceStyle();
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();

    UiWorld world;
    QQmlEngine engine;
    prepareEngine(engine);
    world.attach(engine);
    if (!world.settle()) return 1;
    world.setLanguage(args[2]);
    if (scene->prepare) scene->prepare(world);

    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Pelno\n"
                                     "ApplicationWindow { width: %1; height: %2; visible: true\n"
                                     "  palette.highlight: Brand.palette.accent\n"
                                     "  color: Brand.palette.windowBackground\n"
                                     "  %3 { anchors.fill: parent; controller: world.controller } }\n")
                          .arg(scene->size.width())
                          .arg(scene->size.height())
                          .arg(QLatin1String(scene->view))
                          .toUtf8(),
        QUrl(QStringLiteral("qrc:/screenshot.qml")));
    std::unique_ptr<QObject> made(component.create());
    auto *window = qobject_cast<QQuickWindow *>(made.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Let animations reach their resting state.
    spin(std::chrono::milliseconds(1500));
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(args[3])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    return 0;
}
