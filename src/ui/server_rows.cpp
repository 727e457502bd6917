/*
 * Builds the server sheet's flat rows, serves them to a view and carries out the sheet's actions.
 * setController() ties it to the controller's store, whose changes of saved data or language run
 * update(); that rebuilds the list with rows() and passes it through apply() to applyKeyed(). The
 * keyboard methods work on row positions alone and do not touch the store. Actions go to the store
 * or the controller, and their effect on the rows comes back through the store's signals.
 */
#include "ui/server_rows.h"

#include "async/detach.h"
#include "text/formatters.h"
#include "text/localized.h"

#include <QSet>
#include <algorithm>

namespace {

const QLatin1String ownPrefix("local:");

// The uuid behind the own-server prefix. An id with another prefix, or with text after it that
// does not parse (QUuid is then null), gives nothing.
std::optional<QUuid> ownProfile(const QString &id)
{
    if (!id.startsWith(ownPrefix)) return std::nullopt;
    const QUuid uuid(QStringView(id).mid(ownPrefix.size()));
    if (uuid.isNull()) return std::nullopt;
    return uuid;
}

} // namespace

// The kind is part of the key because the header, note and details rows of a group share its id:
// group g gives 0|g, 2|g and 3|g.
QString ServerRows::Row::key() const
{
    return QString::number(int(kind)) + u'|' + id;
}

QList<ServerRows::Row> ServerRows::rows(
    const QList<ServerGroup> &groups, const std::optional<QString> &selected)
{
    QList<Row> list;
    for (const ServerGroup &group : groups) {
        const QString subscription
            = group.subscription ? group.subscription->toString(QUuid::WithoutBraces) : QString();
        list.append({ Kind::Header, group.id, group.title });
        for (const ServerItem &item : group.items) {
            // With no selection the comparison with the empty optional is false, so no row is
            // marked.
            list.append({ Kind::Server, item.id, item.name, item.proto, item.flag, item.usable,
                item.id == selected, !group.subscription, subscription });
        }
        if (group.items.isEmpty())
            list.append({ Kind::None, group.id, localized("В подписке пока нет серверов") });
        if (group.subscription) {
            list.append({ Kind::Details, group.id,
                localized("%@ · Подробнее", group.note.value_or(localized("Подписка"))), {}, {}, true, false,
                false, subscription });
        }
    }
    return list;
}

bool ServerRows::isStop(const Row &row)
{
    return (row.kind == Kind::Server && row.usable) || row.kind == Kind::Details;
}

// With stops at rows 1, 3 and 6: from 3 by 1 gives 6; from 4 by -1 gives 3, since `by` is raised
// to 0; from -1 by 1 gives 1; from 6 by 1 stays at 6.
int ServerRows::step(const QList<Row> &rows, int from, int by)
{
    QList<int> stops;
    for (int i = 0; i < rows.size(); ++i)
        if (isStop(rows[i])) stops << i;
    if (stops.isEmpty()) return -1;
    // The stop at or before `from`; none before the first.
    int at = -1;
    for (int i = 0; i < stops.size() && stops[i] <= from; ++i)
        at = i;
    // From a row that is no stop, one step up reaches the stop before it.
    if (by < 0 && at >= 0 && stops[at] != from) ++by;
    const int to = std::clamp(at + by, 0, int(stops.size()) - 1);
    return stops[to];
}

int ServerRows::entry(const QList<Row> &rows)
{
    // A selected server that is not usable is no stop, so entry then falls to the first stop, or
    // to -1 when there is none.
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].selected && isStop(rows[i])) return i;
    return step(rows, -1, 1);
}

ServerRows::ServerRows(QObject *parent)
    : KeyedRows(parent)
{
}

void ServerRows::setController(Controller *controller)
{
    if (controller == controller_) return;
    for (const auto &watch : watches)
        disconnect(watch);
    watches.clear();
    controller_ = controller;
    if (controller) {
        Model &model = controller->model();
        // Saved data and language alter the rows and need a rebuild. The busy state only affects
        // busy() and canRefresh(), so it goes straight to changed().
        watches << connect(&model, &Model::savedChanged, this, &ServerRows::update)
                << connect(&model, &Model::languageChanged, this, &ServerRows::update)
                << connect(&model, &Model::busyChanged, this, &ServerRows::changed);
    }
    // Handlers of this signal still see the former rows; update() replaces them next and emits
    // changed().
    emit controllerChanged();
    update();
}

bool ServerRows::busy() const
{
    return controller_ && controller_->model().busy();
}

bool ServerRows::canRefresh() const
{
    return controller_ && !busy() && !controller_->model().saved().subscriptions.isEmpty();
}

void ServerRows::update()
{
    if (!controller_) {
        apply({});
        return;
    }
    const Model &model = controller_->model();
    apply(rows(model.groups(), model.saved().selected));
}

void ServerRows::apply(QList<Row> next)
{
    // Rows come and go in runs (a subscription's servers): one step each.
    applyKeyed(rows_, next, &Row::key, Steps::runs);
    // Emitted even if no row differs, as canRefresh() depends on the saved subscriptions and not
    // on the rows.
    emit changed();
}

int ServerRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ServerRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row &row = rows_[index.row()];
    switch (role) {
    case KindRole:
        return int(row.kind);
    case IdRole:
        return row.id;
    case TextRole:
    case Qt::DisplayRole:
        return row.text;
    case ProtoRole:
        return row.proto;
    case FlagRole:
        return row.flag;
    case UsableRole:
        return row.usable;
    case SelectedRole:
        return row.selected;
    case OwnRole:
        return row.own;
    case SubscriptionRole:
        return row.subscription;
    }
    return {};
}

QHash<int, QByteArray> ServerRows::roleNames() const
{
    return { { KindRole, "kind" }, { IdRole, "rowId" }, { TextRole, "text" }, { ProtoRole, "proto" },
        { FlagRole, "flag" }, { UsableRole, "usable" }, { SelectedRole, "selected" }, { OwnRole, "own" },
        { SubscriptionRole, "subscription" } };
}

void ServerRows::refreshAll()
{
    if (!controller_) return;
    // A refresh already running is not started again (the controller checks).
    QCoro::connect(controller_->model().reloadIfNeeded(), this, [this] {
        // Tested again because the controller may be gone after the wait. If another one was set
        // meanwhile, the refresh goes to that one.
        if (controller_) detach(controller_->refreshAll());
    });
}

// No row is edited here: the new name shows once the store emits savedChanged and update() runs.
void ServerRows::rename(const QString &id, const QString &name)
{
    if (const auto profile = ownProfile(id); controller_ && profile)
        controller_->model().setDirectName(*profile, name);
}

void ServerRows::remove(const QString &id)
{
    if (const auto profile = ownProfile(id); controller_ && profile)
        controller_->model().removeDirect(*profile);
}
