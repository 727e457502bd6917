#include <QGuiApplication>
#include <gmock/gmock.h>

// The screens' rules use the clipboard and images: a GUI application object.
int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    // Listing the tests at build time runs this without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
