#include "screen_world.h"

#include <QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(PelnoPlugin)

// Each QML test file gets a fresh world: its own store, fake tunnel and
// language, named `world` in the file's engine.
QUICK_TEST_MAIN_WITH_SETUP(ui, QuickTestSetup)
