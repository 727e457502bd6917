/*
 * Checks how ServerListModel turns one list of rows into another, and how it builds rows from
 * server groups. The update tests fill a model with apply(), take persistent indexes and signal
 * spies, and call apply() again. Rows are matched by key: a row whose key stays must keep its
 * index, through moves and renames alike, and one whose key goes must lose it. The last test needs
 * no model object, since rowsOf() is static.
 */
#include "ui/server_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Row = ServerListModel::Row;

// The item's id is the key as well, so rows made from the same key and name compare equal. Names
// are read as UTF-8 because the tests use Cyrillic ones.
Row row(const char *key, const char *name = "")
{
    Row r;
    r.key = QString::fromUtf8(key);
    r.item.id = r.key;
    r.item.name = QString::fromUtf8(name);
    return r;
}

QList<Row> rows(std::initializer_list<const char *> keys)
{
    QList<Row> list;
    for (const char *key : keys)
        list << row(key);
    return list;
}

QStringList keysOf(const ServerListModel &model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys << model.data(model.index(i), ServerListModel::KeyRole).toString();
    return keys;
}

// One change from before to after; `what` is printed with a failed check, as the cases share one
// loop.
struct DiffCase {
    const char *what;
    QList<Row> before;
    QList<Row> after;
};

} // namespace

// Whatever the change, every row that stays keeps its index object (so a view
// keeps its current row and scroll position), and the model is never reset.
TEST(ServerListModel, ChangesRowsByTheirKeysWithoutAReset)
{
    // The cases cover no change, removal, insertion, reordering and empty lists on either side. In
    // the mixed one, b and d go, e and f are new, and a and c stay but swap their order.
    const DiffCase cases[] = {
        { "same rows", rows({ "a", "b", "c" }), rows({ "a", "b", "c" }) },
        { "one removed", rows({ "a", "b", "c" }), rows({ "a", "c" }) },
        { "removed at both ends", rows({ "a", "b", "c", "d" }), rows({ "b", "c" }) },
        { "one added in the middle", rows({ "a", "c" }), rows({ "a", "b", "c" }) },
        { "reversed", rows({ "a", "b", "c", "d" }), rows({ "d", "c", "b", "a" }) },
        { "moved, added and removed", rows({ "a", "b", "c", "d" }), rows({ "e", "c", "a", "f" }) },
        { "all gone", rows({ "a", "b" }), {} },
        { "from nothing", {}, rows({ "a", "b" }) },
    };
    for (const auto &c : cases) {
        ServerListModel model;
        // Watches the model's signals for consistency while apply() runs. In Warning mode a
        // finding is logged and does not by itself fail the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.apply(c.before);
        QHash<QString, QPersistentModelIndex> held;
        // The model has just taken c.before, so row i of the model is entry i of that list. A
        // persistent index follows its row only if the model reports its changes properly, which
        // is what the checks below rely on.
        for (int i = 0; i < model.rowCount(); ++i)
            held.insert(c.before[i].key, QPersistentModelIndex(model.index(i)));
        // The spies start after the first apply(), so signals from filling the model are not
        // counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.apply(c.after);

        EXPECT_EQ(model.rows(), c.after) << c.what;
        EXPECT_EQ(resets.count(), 0) << c.what;
        EXPECT_EQ(changed.count(), 0) << c.what; // no row's contents changed
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            const bool stays = std::any_of(
                c.after.begin(), c.after.end(), [&](const Row &r) { return r.key == it.key(); });
            // Qt invalidates a persistent index when its row is removed, so an index still valid
            // here would point at some other row.
            if (!stays) {
                EXPECT_FALSE(it.value().isValid()) << c.what << " " << qPrintable(it.key());
                continue;
            }
            // Stops the test before data is read through an invalid index.
            ASSERT_TRUE(it.value().isValid()) << c.what << " " << qPrintable(it.key());
            // Being valid is not enough, the index must have moved with its row: in "reversed",
            // the one held for a goes from row 0 to row 3 and must still read a.
            EXPECT_EQ(it.value().data(ServerListModel::KeyRole).toString(), it.key()) << c.what;
        }
    }
}

// Only the name of b differs between the two lists. The key is the same, so this has to arrive as
// one dataChanged for row 1, not as a removal and an insertion.
TEST(ServerListModel, ARenamedRowChangesInPlace)
{
    ServerListModel model;
    model.apply({ row("a", "Амстердам"), row("b", "Берлин") });
    const QPersistentModelIndex second(model.index(1));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.apply({ row("a", "Амстердам"), row("b", "Бремен") });

    // An assertion rather than an expectation, because the next line reads the first recorded
    // signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    // The index taken before the change reads the new name, so it is still the same row.
    EXPECT_EQ(second.data(ServerListModel::NameRole).toString(), QStringLiteral("Бремен"));
}

// Two groups become four rows: the own servers give one row each, while the subscription without
// servers gives a placeholder row and a details row.
TEST(ServerListModel, RowsOfGroups)
{
    const QUuid family = QUuid::fromString(QStringLiteral("{6f1c0d52-8e0b-4b7e-9d0e-1a2b3c4d5e6f}"));
    // The same id in upper case and without braces, the form expected in the rows;
    // QUuid::toString() by default gives lower case with braces.
    const QString familyID = QStringLiteral("6F1C0D52-8E0B-4B7E-9D0E-1A2B3C4D5E6F");
    const QList<ServerGroup> groups {
        { QStringLiteral("local"), QStringLiteral("Свои серверы"), std::nullopt, std::nullopt,
            { { QStringLiteral("local:1"), QStringLiteral("Дом"), QStringLiteral("WG"), QStringLiteral("🌐"),
                  true },
                { QStringLiteral("local:2"), QStringLiteral("Офис"), QStringLiteral("AWG"),
                    QStringLiteral("🌐"), true } } },
        { familyID, QStringLiteral("Семья"), QStringLiteral("Подписка истекла"), family, {} },
    };
    const auto list = ServerListModel::rowsOf(groups, QStringLiteral("local:2"));

    QStringList keys;
    for (const Row &r : list)
        keys << r.key;
    // Both the order and the prefixes matter: they keep the two rows of one subscription apart, as
    // a key must name a single row for apply() to match it.
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("local:1"), QStringLiteral("local:2"),
            QStringLiteral("empty:") + familyID, QStringLiteral("details:") + familyID }));
    EXPECT_FALSE(list[0].selected);
    EXPECT_TRUE(list[1].selected);
    EXPECT_EQ(list[1].subscription, QString()); // own servers
    EXPECT_EQ(list[2].kind, ServerListModel::Kind::Empty);
    EXPECT_EQ(list[3].kind, ServerListModel::Kind::Details);
    EXPECT_EQ(list[3].subscription, familyID);
    EXPECT_EQ(list[3].groupNote, QStringLiteral("Подписка истекла"));
}
