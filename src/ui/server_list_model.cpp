/*
 * Flattens server groups into keyed rows and turns each refresh into row removals, moves,
 * insertions and updates. A new store, or a change of its saved data or language, leads to
 * refresh(), which builds the wanted list with rowsOf() and hands it to apply(). That edits
 * `current` in place until it equals the list, and data() and count() read from there. Keys must
 * be unique within a list, as rows are matched by key alone.
 */
#include "ui/server_list_model.h"

#include <QSet>

QList<ServerListModel::Row> ServerListModel::rowsOf(
    const QList<ServerGroup> &groups, const std::optional<QString> &selected)
{
    QList<Row> rows;
    for (const ServerGroup &group : groups) {
        Row base;
        base.groupId = group.id;
        base.groupTitle = group.title;
        base.groupNote = group.note.value_or(QString());
        // Upper case here, while ServerRows leaves the same id in lower case: comparing the two
        // texts directly can fail.
        base.subscription
            = group.subscription ? group.subscription->toString(QUuid::WithoutBraces).toUpper() : QString();
        for (const ServerItem &item : group.items) {
            Row row = base;
            row.key = item.id;
            row.item = item;
            row.selected = selected && *selected == item.id;
            rows.append(std::move(row));
        }
        // A group of own servers that is empty yields no row at all; an empty subscription yields
        // this placeholder and then its details row.
        if (group.items.isEmpty() && group.subscription) {
            Row row = base;
            row.key = QStringLiteral("empty:") + group.id;
            row.kind = Kind::Empty;
            rows.append(std::move(row));
        }
        if (group.subscription) {
            Row row = base;
            row.key = QStringLiteral("details:") + group.id;
            row.kind = Kind::Details;
            rows.append(std::move(row));
        }
    }
    return rows;
}

ServerListModel::ServerListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ServerListModel::setStore(Model *store)
{
    if (model == store) return;
    for (const auto &watch : std::as_const(watches))
        QObject::disconnect(watch);
    watches.clear();
    model = store;
    if (model) {
        // Group titles and notes are worded in the interface language.
        watches << QObject::connect(model, &Model::savedChanged, this, &ServerListModel::refresh)
                << QObject::connect(&model->interfaceLanguage(), &InterfaceLanguage::changed, this,
                       &ServerListModel::refresh);
    }
    // Refilled before the signal, so a handler of storeChanged() already finds the new store's
    // rows.
    refresh();
    emit storeChanged();
}

void ServerListModel::refresh()
{
    apply(model ? rowsOf(model->groups(), model->saved().selected) : QList<Row>());
}

// From A B C D to C A E: D and B are removed, C moves to 0, A already matches, E is inserted at 2.
// After pass i of the second loop, rows 0 to i equal `next`.
void ServerListModel::apply(QList<Row> next)
{
    const int before = count();
    QSet<QString> kept;
    for (const Row &row : next)
        kept.insert(row.key);
    // Back to front, so a removal does not shift the rows still to be checked. Once this is done
    // each remaining key occurs in `next`, which is why nothing is left over at the end of the
    // second loop.
    for (int i = int(current.size()) - 1; i >= 0; --i) {
        if (kept.contains(current[i].key)) continue;
        int first = i;
        while (first > 0 && !kept.contains(current[first - 1].key))
            --first;
        beginRemoveRows({}, first, i);
        current.remove(first, i - first + 1);
        endRemoveRows();
        // Row `first` is gone too; the loop's own decrement goes on with the one before it.
        i = first;
    }

    for (int i = 0; i < next.size(); ++i) {
        if (i < current.size() && current[i].key == next[i].key) {
            if (!(current[i] == next[i])) {
                current[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        // Rows before i are settled, so the search starts behind it.
        int found = -1;
        for (int j = i + 1; j < current.size(); ++j)
            if (current[j].key == next[i].key) {
                found = j;
                break;
            }
        if (found >= 0) {
            // The row always moves up (found > i), so the destination is the same number for
            // beginMoveRows() and QList::move(). For a move down the former would need one more.
            beginMoveRows({}, found, found, {}, i);
            current.move(found, i);
            endMoveRows();
            if (!(current[i] == next[i])) {
                current[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            current.insert(i, next[i]);
            endInsertRows();
        }
    }
    // Compared with the count at the start: moves, updates and equal numbers of removals and
    // insertions stay silent.
    if (count() != before) emit countChanged();
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const Row &row = current.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case KindRole:
        return QVariant::fromValue(row.kind);
    case IdRole:
        return row.item.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.item.name;
    case ProtoRole:
        return row.item.proto;
    case FlagRole:
        return row.item.flag;
    case UsableRole:
        return row.kind == Kind::Server && row.item.usable;
    case SelectedRole:
        return row.selected;
    case GroupIdRole:
        return row.groupId;
    case GroupTitleRole:
        return row.groupTitle;
    case GroupNoteRole:
        return row.groupNote;
    case SubscriptionRole:
        return row.subscription;
    }
    return {};
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {
        { KeyRole, "key" },
        { KindRole, "kind" },
        { IdRole, "serverId" },
        { NameRole, "name" },
        { ProtoRole, "proto" },
        { FlagRole, "flag" },
        { UsableRole, "usable" },
        { SelectedRole, "selected" },
        { GroupIdRole, "groupId" },
        { GroupTitleRole, "groupTitle" },
        { GroupNoteRole, "groupNote" },
        { SubscriptionRole, "subscription" },
    };
}
