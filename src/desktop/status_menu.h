#pragma once

#include "core/model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>

class Controller;
class DBusMenu;
class QTimer;

// The tray menu. Its contents are a pure function of the state, so that the
// rules are tested as a table; the dbusmenu face the panels read is rebuilt
// from them on every change. The server items (thousands with large
// subscriptions) are made only when the menu is about to show (the panel's
// AboutToShow, or its "opened" event) and dropped a while after it closed.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    struct State {
        bool controllerPreparing = false;
        bool vpnPreparing = false;
        bool active = false; // VPN::isActive
        bool disconnecting = false; // the VPN's status is disconnecting
        bool killSwitchHeld = false; // VPN::killSwitchHeld
        bool awaitingApproval = false;
        QString statusText;
        QList<ServerGroup> groups;
        std::optional<QString> selected;
        QString appName;
    };
    enum class Command { none, toggle, select, openMain, openSettings, quit };
    struct Entry {
        enum class Kind { text, action, check, heading, separator };
        Kind kind = Kind::action;
        QString title;
        bool enabled = true;
        bool checked = false;
        Command command = Command::none;
        QString id; // the server row of a select
        QString shortcut;
        bool operator==(const Entry &) const = default;
    };
    static QList<Entry> entries(const State &state);
    static State stateOf(const Controller &controller);

    explicit StatusMenu(Controller &controller, QObject *parent = nullptr);
    ~StatusMenu() override;

    // The menu as panels read it, over com.canonical.dbusmenu.
    DBusMenu *dbusMenu() const { return face; }
    // How an entry reaches the panel: dbusmenu's item properties.
    static QVariantMap properties(const Entry &entry);
    // Runs a command as choosing its item does.
    void run(const Entry &entry);
    // Builds the menu now; changes otherwise rebuild it on the next turn of
    // the event loop, never under an item's own signal.
    void rebuild();
    // Whether the server items are in the menu now.
    bool listsServers() const { return serversListed; }
    // How long the server items stay after the menu hides: a panel may send
    // the choice of an item after it has said the menu closed.
    static constexpr std::chrono::milliseconds keepServers { 5000 };

signals:
    void openMainRequested();
    void openSettingsRequested();
    void quitRequested();

private:
    void scheduleRebuild();
    void listServers();
    int idOf(const QString &key);

    Controller &controller;
    DBusMenu *face = nullptr;
    // What each item of the menu runs, by its dbusmenu id.
    struct Chosen {
        Command command;
        QString id;
    };
    QHash<int, Chosen> commands;
    // An item keeps its id through rebuilds (a server by its row, a command
    // by itself), so a click the panel sends about the layout it read
    // reaches the same item after a change.
    QHash<QString, int> ids;
    bool rebuildPending = false;
    bool serversListed = false;
    QTimer *dropServers = nullptr;
};
