#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class Controller;
class QQmlComponent;
class QQmlEngine;
class QQuickWindow;
class QmlLanguage;
class Notices;
class StatusIcon;
class StatusMenu;

// Frames the screens: opens the main and settings windows from the QML
// module, each at most once, gives them the application's shortcuts, and
// keeps the tray icon and its menu. Closing a window only hides it; the
// process goes on in the tray.
class Shell : public QObject {
    Q_OBJECT
public:
    enum class Window { main, settings };

    // Reads and compiles the main window's files on the engine's loader thread
    // and, meanwhile on the caller's, loads the fonts (those its texts had at
    // the last start too) and image readers its first frame draws with: made
    // before the controller, the window made after it finds its types ready.
    // Let go of once the window is made.
    class ReadAhead {
    public:
        explicit ReadAhead(QQmlEngine &engine);
        ~ReadAhead();
        ReadAhead(const ReadAhead &) = delete;
        ReadAhead &operator=(const ReadAhead &) = delete;

        // Reads the files the window makes only later (the case with servers,
        // made once the store is read): called once the window is made. The
        // engine goes on with them when this is let go of.
        void readLater();
        // Some file still being read.
        bool reading() const;
        // Every file read and compiled, with no error.
        bool ready() const;

    private:
        QQmlEngine &engine;
        std::vector<std::unique_ptr<QQmlComponent>> components;
    };

    Shell(Controller &controller, QQmlEngine &engine, QObject *parent = nullptr);
    ~Shell() override;

    // Creates the window on first use, then shows, raises and activates it.
    void open(Window which);
    // The texts opened with the program (files' URLs, links, vpn:// keys),
    // here or handed over by a later start: offered, as they are, to the add
    // sheet of the main window, which comes forward. The files are one offer,
    // read as dropped ones (QR code images too; several are added at once as
    // chosen ones are); with no file, the first link or key is the offer.
    // None: only the window comes forward.
    void take(const QStringList &texts);
    // A hand-over that could not be taken, said in the main window.
    void refuseHandOver(bool foreignUser);
    // Puts up the tray icon with its menu and starts the notices; done by the
    // main window's first frame, or at once by a start in the tray alone.
    void startTray();

    // Null until first opened.
    QQuickWindow *window(Window which) const;
    // Null until startTray().
    StatusMenu *statusMenu() const { return menu.get(); }
    StatusIcon *statusIcon() const { return icon.get(); }

signals:
    void quitRequested();
    // The main window's openSettings(), from its gear button, passed on.
    void settingsAsked(QPrivateSignal);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickWindow *create(Window which);

    Controller &controller;
    QQmlEngine &engine;
    std::unique_ptr<QmlLanguage> language;
    std::unique_ptr<StatusMenu> menu;
    std::unique_ptr<StatusIcon> icon;
    std::unique_ptr<Notices> notices;
    QHash<Window, QPointer<QQuickWindow>> windows;
};
