/*
 * Builds the tray menu from a snapshot of the controller and answers clicks on it. Signals from
 * the controller, tunnel, store and language ask for a rebuild, which turns the snapshot into
 * entries, gives each a lasting id and hands the result to the D-Bus menu. A click comes back as
 * an id, is looked up among the commands of the latest rebuild and is then run or passed on as a
 * signal. The servers are listed only while the menu is in use and for a while after it closes.
 */
#include "desktop/status_menu.h"

#include "app/brand.h"
#include "app/controller.h"
#include "desktop/dbus_menu.h"
#include "text/interface_language.h"

#include <QTimer>

namespace {

// dbusmenu reads "_" as the mark of an access key: data from the user or a
// service is shown as written.
QString plain(QString text)
{
    // So "my_server" is sent as "my__server" and appears with its single underscore.
    return text.replace(u'_', QLatin1String("__"));
}

// "Ctrl+Q" as dbusmenu writes a key combination: modifiers by its names, then the key.
QList<QStringList> combination(const QString &shortcut)
{
    // "Ctrl+Q" becomes the keys Control and Q. The result is a list of lists because the protocol
    // allows several key presses in a row; here there is one.
    QStringList keys = shortcut.split(u'+');
    for (QString &key : keys) {
        if (key == QLatin1String("Ctrl"))
            key = QStringLiteral("Control");
        else if (key == QLatin1String("Meta"))
            key = QStringLiteral("Super");
    }
    return { keys };
}

} // namespace

// Works from the state alone, without touching the controller's data, so the same state gives the
// same list.
QList<StatusMenu::Entry> StatusMenu::entries(const State &state)
{
    using Kind = Entry::Kind;
    const bool busy = state.controllerPreparing || state.vpnPreparing;
    QList<Entry> list;
    list.append({ .kind = Kind::text,
        .title = busy ? localized("Подключение…") : state.statusText,
        .enabled = false });
    // A held kill switch makes this "disconnect" even with no active tunnel. Whether it can be
    // clicked is decided apart from its title, by the controller's own rule.
    list.append({ .kind = Kind::action,
        .title
        = state.active || busy || state.killSwitchHeld ? localized("Отключить") : localized("Подключить"),
        .enabled = Controller::canToggle({ state.controllerPreparing, state.vpnPreparing, state.active,
            state.disconnecting, state.awaitingApproval }),
        .command = Command::toggle });
    list.append({ .kind = Kind::separator, .enabled = false });

    for (const ServerGroup &group : state.groups) {
        list.append({ .kind = Kind::heading, .title = group.title, .enabled = false });
        for (const ServerItem &item : group.items)
            list.append({ .kind = Kind::check,
                .title = item.flag + QStringLiteral("  ") + item.name,
                .enabled = item.usable,
                .checked = state.selected && *state.selected == item.id,
                .command = Command::select,
                .id = item.id });
    }
    // Left out with no groups, or two separators would stand side by side.
    if (!state.groups.isEmpty()) list.append({ .kind = Kind::separator, .enabled = false });

    list.append({ .title = localized("Открыть %@", state.appName), .command = Command::openMain });
    list.append({ .title = localized("Настройки…"),
        .command = Command::openSettings,
        .shortcut = QStringLiteral("Ctrl+,") });
    list.append({ .kind = Kind::separator, .enabled = false });
    list.append({ .title = localized("Завершить %@", state.appName),
        .command = Command::quit,
        .shortcut = QStringLiteral("Ctrl+Q") });
    return list;
}

StatusMenu::State StatusMenu::stateOf(const Controller &controller)
{
    const VPN &vpn = controller.vpn();
    const Model &model = controller.model();
    return {
        .controllerPreparing = controller.preparing(),
        .vpnPreparing = vpn.preparing(),
        .active = vpn.isActive(),
        .disconnecting = vpn.status() == TunnelStatus::Disconnecting,
        .killSwitchHeld = vpn.killSwitchHeld(),
        .awaitingApproval = vpn.tunnelExtension().awaitingApproval(),
        .statusText = vpn.statusText(),
        .groups = model.groups(),
        .selected = model.saved().selected,
        .appName = appDisplayName(),
    };
}

QVariantMap StatusMenu::properties(const Entry &entry)
{
    // A separator carries nothing but its type, so the rest applies to entries with a label.
    if (entry.kind == Entry::Kind::separator)
        return { { QStringLiteral("type"), QStringLiteral("separator") } };
    QVariantMap made { { QStringLiteral("label"), plain(entry.title) } };
    // Sent only when false, since dbusmenu takes a missing value as enabled.
    if (!entry.enabled) made.insert(QStringLiteral("enabled"), false);
    if (entry.kind == Entry::Kind::check) {
        made.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        made.insert(QStringLiteral("toggle-state"), entry.checked ? 1 : 0);
    }
    if (!entry.shortcut.isEmpty())
        made.insert(QStringLiteral("shortcut"), QVariant::fromValue(combination(entry.shortcut)));
    return made;
}

StatusMenu::StatusMenu(Controller &controller, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , face(new DBusMenu(this))
{
    VPN *vpn = &controller.vpn();
    Model *model = &controller.model();
    QObject::connect(&controller, &Controller::preparingChanged, this, &StatusMenu::scheduleRebuild);
    QObject::connect(vpn, &VPN::preparingChanged, this, &StatusMenu::scheduleRebuild);
    QObject::connect(vpn, &VPN::stateChanged, this, &StatusMenu::scheduleRebuild);
    QObject::connect(&vpn->tunnelExtension(), &TunnelExtension::awaitingApprovalChanged, this,
        &StatusMenu::scheduleRebuild);
    QObject::connect(model, &Model::savedChanged, this, &StatusMenu::scheduleRebuild);
    QObject::connect(
        &model->interfaceLanguage(), &InterfaceLanguage::changed, this, &StatusMenu::scheduleRebuild);
    QObject::connect(face, &DBusMenu::clicked, this, [this](int id) {
        // An id without a command, such as a heading's or that of an entry no longer in the menu,
        // is ignored.
        if (const auto found = commands.constFind(id); found != commands.cend())
            run({ .command = found->command, .id = found->id });
    });
    // The servers are listed before the menu is read; the panel's call waits for it.
    QObject::connect(face, &DBusMenu::aboutToShow, this, &StatusMenu::listServers);
    // Listens to this signal as well, so the servers are listed whichever of the two arrives; the
    // second call changes nothing.
    QObject::connect(face, &DBusMenu::opened, this, &StatusMenu::listServers);
    dropServers = new QTimer(this);
    dropServers->setSingleShot(true);
    dropServers->setInterval(keepServers);
    // Closing starts the countdown instead of dropping the servers at once, so a menu soon opened
    // again still has them.
    QObject::connect(face, &DBusMenu::closed, dropServers, qOverload<>(&QTimer::start));
    QObject::connect(dropServers, &QTimer::timeout, this, [this] {
        serversListed = false;
        rebuild();
    });
    rebuild();
}

void StatusMenu::listServers()
{
    // Stopped before the early return: a menu reopened during the countdown must not lose its
    // servers while it is being read.
    dropServers->stop();
    if (serversListed) return;
    serversListed = true;
    rebuild();
}

void StatusMenu::scheduleRebuild()
{
    // One change can raise several signals. The first queues a rebuild and the others find it
    // pending, so the menu is built once, after the event loop gets control back.
    if (rebuildPending) return;
    rebuildPending = true;
    QMetaObject::invokeMethod(this, &StatusMenu::rebuild, Qt::QueuedConnection);
}

StatusMenu::~StatusMenu() = default;

int StatusMenu::idOf(const QString &key)
{
    const auto found = ids.constFind(key);
    if (found != ids.cend()) return *found;
    // Numbering starts at 1 because dbusmenu keeps 0 for the root. Entries are only added here, so
    // the size is always the last number given and no id gets a second meaning.
    const int id = int(ids.size()) + 1;
    ids.insert(key, id);
    return id;
}

void StatusMenu::rebuild()
{
    // Cleared on entry, so a change signalled from here on queues a fresh rebuild.
    rebuildPending = false;
    commands.clear();
    State state = stateOf(controller);
    // With no groups the entries leave out the headings, the servers and the separator after them.
    if (!serversListed) state.groups.clear();
    const QList<Entry> shown = entries(state);
    QList<DBusMenu::Item> items;
    items.reserve(shown.size());
    QHash<QString, int> seen;
    for (const Entry &entry : shown) {
        // The key says what an entry does rather than how it reads, so the toggle keeps its id
        // when its title turns from connect to disconnect. Only headings are known by their title.
        QString key = entry.command == Command::select ? QStringLiteral("select ") + entry.id
            : entry.command != Command::none           ? QStringLiteral("command %1").arg(int(entry.command))
            : entry.kind == Entry::Kind::heading       ? QStringLiteral("heading ") + entry.title
                                                       : QStringLiteral("kind %1").arg(int(entry.kind));
        // The second separator, the same title twice: told apart by their order.
        key += QStringLiteral(" #%1").arg(seen[key]++);
        // A server with the id "a" listed in two groups gives "select a #0" and "select a #1": two
        // ids, both leading to the same selection.
        const int id = idOf(key);
        items.append({ id, properties(entry) });
        // Filled before the items are handed over, so each id the panel can click already has its
        // command.
        if (entry.command != Command::none) commands.insert(id, { entry.command, entry.id });
    }
    face->setItems(std::move(items));
}
// Only the toggle and the selection act on the controller; opening windows and quitting are left
// to whoever listens to the signals.
void StatusMenu::run(const Entry &entry)
{
    switch (entry.command) {
    case Command::none:
        break;
    case Command::toggle:
        // Nothing selected: the main window is where a server is added or chosen.
        if (!controller.toggle()) emit openMainRequested();
        break;
    case Command::select:
        controller.select(entry.id);
        break;
    case Command::openMain:
        emit openMainRequested();
        break;
    case Command::openSettings:
        emit openSettingsRequested();
        break;
    case Command::quit:
        emit quitRequested();
        break;
    }
}
