#include "desktop/interface_style.h"

#include <QQmlEngine>

void useInterfaceStyle()
{
    // Fusion follows the platform palette, light and dark. Named here rather
    // than through QQuickStyle, whose library would then load with the
    // program: the first screen is made without Qt Quick Controls, and the
    // screens that use them bring it when first opened. Over any style the
    // session names for every program: the screens are drawn for Fusion.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
}

void prepareEngine(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}
