// The yardstick for the desktop program's start and footprint: a bare Qt
// Quick window with one Text, loaded the way pelno loads its windows. Built a
// second time as bare_widgets_window, with QApplication and Qt Widgets as
// pelno has them (for its tray menu and fallback file dialog), so that what
// they add to the start is seen apart.
#ifdef BARE_WITH_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QGuiApplication>
using Application = QGuiApplication;
#endif
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { visible: true; width: 420; height: 640; title: \"Bare\"\n"
                    "  Text { anchors.centerIn: parent; text: \"Pelno\" } }\n");
    return engine.rootObjects().isEmpty() ? 1 : Application::exec();
}
