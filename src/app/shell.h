#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

class Controller;
class QQmlEngine;
class QQuickWindow;
class QmlLanguage;

// Frames the screens: opens the main and settings windows from the QML
// module, each at most once, and gives them the application's shortcuts.
// Closing a window only hides it; the process goes on in the tray.
class Shell : public QObject {
    Q_OBJECT
public:
    enum class Window { main, settings };

    Shell(Controller &controller, QQmlEngine &engine, QObject *parent = nullptr);
    ~Shell() override;

    // Creates the window on first use, then shows, raises and activates it.
    void open(Window which);
    // Null until first opened.
    QQuickWindow *window(Window which) const;

signals:
    void quitRequested();

private:
    QQuickWindow *create(Window which);

    Controller &controller;
    QQmlEngine &engine;
    std::unique_ptr<QmlLanguage> language;
    QHash<Window, QPointer<QQuickWindow>> windows;
};
