#include "desktop/interface_style.h"

#include <QQmlEngine>
#include <QQuickStyle>

void useInterfaceStyle()
{
    // Fusion follows the platform palette, light and dark.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

void prepareEngine(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}
