#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <algorithm>
#include <functional>
#include <type_traits>

// A list model whose rows change by their keys, never by a reset: a row that
// stays keeps its index, so a view keeps its current row, scroll position and
// open menus across a change.
class KeyedRows : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Whether neighbouring rows that come or go do so in one step each run
    // (a subscription's servers) or one row at a time.
    enum class Steps { runs, single };

    // Brings `rows` to `next`: the rows that go are removed, then in order
    // the same row stays, a new one is inserted, and one from further down
    // moves up; a row whose contents differ is announced as changed. Keys
    // are looked up in hash sets: beyond the list's own shifting, the work
    // is linear, but for the distance each moved row travels.
    template<typename Row, typename KeyOf>
    void applyKeyed(QList<Row> &rows, const QList<Row> &next, KeyOf keyOf, Steps steps)
    {
        using Key = std::decay_t<std::invoke_result_t<KeyOf &, const Row &>>;
        const auto key = [&keyOf](const Row &row) { return std::invoke(keyOf, row); };
        const bool runs = steps == Steps::runs;
        QSet<Key> kept;
        kept.reserve(next.size());
        for (const Row &row : next)
            kept.insert(key(row));
        // From the end, so the positions before stay.
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            if (kept.contains(key(rows[i]))) continue;
            int first = i;
            while (runs && first > 0 && !kept.contains(key(rows[first - 1])))
                --first;
            beginRemoveRows({}, first, i);
            rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }
        QSet<Key> present;
        present.reserve(rows.size());
        for (const Row &row : rows)
            present.insert(key(row));
        for (int i = 0; i < int(next.size()); ++i) {
            const Key wanted = key(next[i]);
            if (i >= int(rows.size()) || key(rows[i]) != wanted) {
                if (!present.contains(wanted)) {
                    int end = i + 1;
                    while (runs && end < int(next.size()) && !present.contains(key(next[end])))
                        ++end;
                    beginInsertRows({}, i, end - 1);
                    rows.insert(i, end - i, Row {});
                    std::copy(next.cbegin() + i, next.cbegin() + end, rows.begin() + i);
                    endInsertRows();
                    i = end - 1;
                    continue;
                }
                int found = i + 1;
                while (key(rows[found]) != wanted)
                    ++found;
                beginMoveRows({}, found, found, {}, i);
                rows.move(found, i);
                endMoveRows();
            }
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
        }
    }
};
