#include "desktop/interface_style.h"
#include "screen_world.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(PelnoPlugin)

// Each QML test file gets a fresh world: its own store, fake tunnel and
// language, named `world` in the file's engine.
class Setup : public QObject {
    Q_OBJECT
public:
    Setup()
    {
        UiWorld::useTemporaryHome();
        useInterfaceStyle();
    }

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        world.reset();
        world = std::make_unique<UiWorld>();
        prepareEngine(*engine);
        world->attach(*engine);
    }
    void cleanupTestCase() { world.reset(); }

private:
    std::unique_ptr<UiWorld> world;
};

QUICK_TEST_MAIN_WITH_SETUP(ui, Setup)

#include "qml_test_main.moc"
