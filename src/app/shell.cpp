#include "app/shell.h"

#include "app/controller.h"
#include "app/qml_language.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QShortcut>

namespace {

QString componentName(Shell::Window which)
{
    return which == Shell::Window::main ? QStringLiteral("MainWindow") : QStringLiteral("SettingsWindow");
}

} // namespace

Shell::Shell(Controller &controller, QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , engine(engine)
    , language(std::make_unique<QmlLanguage>(controller.model(), engine))
{
}

Shell::~Shell()
{
    for (const auto &window : std::as_const(windows))
        delete window.data();
}

QQuickWindow *Shell::window(Window which) const
{
    return windows.value(which);
}

void Shell::open(Window which)
{
    QQuickWindow *window = windows.value(which);
    if (!window) window = create(which);
    if (!window) return;
    window->show();
    window->raise();
    window->requestActivate();
}

QQuickWindow *Shell::create(Window which)
{
    QQmlComponent component(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Pelno/%1.qml").arg(componentName(which))));
    QObject *made = component.createWithInitialProperties(
        { { QStringLiteral("controller"), QVariant::fromValue(&controller) } });
    auto *window = qobject_cast<QQuickWindow *>(made);
    if (!window) {
        qWarning("%s", qPrintable(component.errorString()));
        delete made;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);

    auto *settings = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), window);
    QObject::connect(settings, &QShortcut::activated, this, [this] { open(Window::settings); });
    auto *quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), window);
    QObject::connect(quit, &QShortcut::activated, this, &Shell::quitRequested);

    windows.insert(which, window);
    return window;
}
