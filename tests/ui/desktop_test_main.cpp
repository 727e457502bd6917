#include "desktop/interface_style.h"
#include "screen_world.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <gmock/gmock.h>

Q_IMPORT_QML_PLUGIN(PelnoPlugin)

// The desktop library's C++ pieces run in a Qt Gui application, as the
// program does, in a temporary home with the file keychain.
int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    UiWorld::useTemporaryHome();
    // Listing the tests at build time runs without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    useInterfaceStyle();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
