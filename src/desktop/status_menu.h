#pragma once

#include "core/model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class Controller;
class QMenu;
class QTimer;

// The tray menu. Its contents are a pure function of the state, so that the
// rules are tested as a table; the QMenu is rebuilt from them on every change.
// The server items (an action each, thousands with large subscriptions) are
// made only when the menu is about to show (a panel's AboutToShow over
// D-Bus, or the menu's own popup) and dropped a while after it hides.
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

    QMenu *menu() const { return menu_.get(); }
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

    Controller &controller;
    std::unique_ptr<QMenu> menu_;
    // What each item of the menu runs, by the index its action carries.
    struct Chosen {
        Command command;
        QString id;
    };
    QList<Chosen> commands;
    bool rebuildPending = false;
    bool serversListed = false;
    QTimer *dropServers = nullptr;
};
