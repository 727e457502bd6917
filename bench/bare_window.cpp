// The yardstick for the desktop program's start and footprint: a bare Qt
// Quick window with one Text, loaded the way pelno loads its windows.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { visible: true; width: 420; height: 640; title: \"Bare\"\n"
                    "  Text { anchors.centerIn: parent; text: \"Pelno\" } }\n");
    return engine.rootObjects().isEmpty() ? 1 : QGuiApplication::exec();
}
