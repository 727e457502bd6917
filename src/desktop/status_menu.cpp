#include "desktop/status_menu.h"

#include "app/brand.h"
#include "app/controller.h"
#include "text/interface_language.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {

// The menu reaches the panel over dbusmenu, which reads "&" and "_" as
// shortcut markers: data from the user or a service is shown as written.
QString plain(QString text)
{
    return text.replace(u'&', QLatin1String("&&")).replace(u'_', QLatin1String("__"));
}

} // namespace

QList<StatusMenu::Entry> StatusMenu::entries(const State &state)
{
    using Kind = Entry::Kind;
    const bool busy = state.controllerPreparing || state.vpnPreparing;
    QList<Entry> list;
    list.append({ .kind = Kind::text,
        .title = busy ? localized("Подключение…") : state.statusText,
        .enabled = false });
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

StatusMenu::StatusMenu(Controller &controller, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , menu_(std::make_unique<QMenu>())
{
    VPN *vpn = &controller.vpn();
    Model *model = &controller.model();
    QObject::connect(&controller, &Controller::preparingChanged, this, &StatusMenu::scheduleRebuild);
    QObject::connect(vpn, &VPN::preparingChanged, this, &StatusMenu::scheduleRebuild);
    QObject::connect(vpn, &VPN::stateChanged, this, &StatusMenu::scheduleRebuild);
    QObject::connect(&vpn->tunnelExtension(), &TunnelExtension::awaitingApprovalChanged, this,
        &StatusMenu::scheduleRebuild);
    QObject::connect(model, &Model::savedChanged, this, &StatusMenu::scheduleRebuild);
    // One connection for every item: a connection of each of thousands of
    // server items would cost more than the item's own text.
    QObject::connect(menu_.get(), &QMenu::triggered, this, [this](QAction *action) {
        if (!action->data().isValid()) return;
        const qsizetype index = action->data().toLongLong();
        if (index >= 0 && index < commands.size())
            run({ .command = commands[index].command, .id = commands[index].id });
    });
    QObject::connect(
        &model->interfaceLanguage(), &InterfaceLanguage::changed, this, &StatusMenu::scheduleRebuild);
    // The servers are listed before the menu is read; the panel's call waits for it.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        dropServers->stop();
        if (serversListed) return;
        serversListed = true;
        rebuild();
    });
    dropServers = new QTimer(this);
    dropServers->setSingleShot(true);
    dropServers->setInterval(keepServers);
    QObject::connect(menu_.get(), &QMenu::aboutToHide, dropServers, qOverload<>(&QTimer::start));
    QObject::connect(dropServers, &QTimer::timeout, this, [this] {
        serversListed = false;
        rebuild();
    });
    rebuild();
}

void StatusMenu::scheduleRebuild()
{
    if (rebuildPending) return;
    rebuildPending = true;
    QMetaObject::invokeMethod(this, &StatusMenu::rebuild, Qt::QueuedConnection);
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::rebuild()
{
    rebuildPending = false;
    menu_->clear();
    commands.clear();
    State state = stateOf(controller);
    if (!serversListed) state.groups.clear();
    const QList<Entry> shown = entries(state);
    commands.reserve(shown.size());
    for (const Entry &entry : shown) {
        if (entry.kind == Entry::Kind::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction *action = menu_->addAction(plain(entry.title));
        action->setEnabled(entry.enabled);
        if (entry.kind == Entry::Kind::check) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
        if (entry.command != Command::none) {
            action->setData(qlonglong(commands.size()));
            commands.append({ .command = entry.command, .id = entry.id });
        }
    }
}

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
