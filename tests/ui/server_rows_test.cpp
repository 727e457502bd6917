#include "text/interface_language.h"
#include "ui/server_rows.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Row = ServerRows::Row;
using Kind = ServerRows::Kind;

Row row(const char *id, const char *name = "")
{
    Row r;
    r.id = QString::fromUtf8(id);
    r.text = QString::fromUtf8(name);
    return r;
}

QList<Row> rows(std::initializer_list<const char *> keys)
{
    QList<Row> list;
    for (const char *key : keys)
        list << row(key);
    return list;
}

struct DiffCase {
    const char *what;
    QList<Row> before;
    QList<Row> after;
};

} // namespace

// Whatever the change, every row that stays keeps its index object (so a view
// keeps its current row and scroll position), and the model is never reset.
TEST(ServerRowsModel, ChangesRowsByTheirKeysWithoutAReset)
{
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
        ServerRows model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.apply(c.before);
        QHash<QString, QPersistentModelIndex> held;
        for (int i = 0; i < model.rowCount(); ++i)
            held.insert(c.before[i].id, QPersistentModelIndex(model.index(i)));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.apply(c.after);

        QList<Row> now;
        for (int i = 0; i < model.rowCount(); ++i)
            now << row(qPrintable(model.data(model.index(i), ServerRows::IdRole).toString()));
        EXPECT_EQ(now, c.after) << c.what;
        EXPECT_EQ(resets.count(), 0) << c.what;
        EXPECT_EQ(changed.count(), 0) << c.what; // no row's contents changed
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            const bool stays
                = std::any_of(c.after.begin(), c.after.end(), [&](const Row &r) { return r.id == it.key(); });
            if (!stays) {
                EXPECT_FALSE(it.value().isValid()) << c.what << " " << qPrintable(it.key());
                continue;
            }
            ASSERT_TRUE(it.value().isValid()) << c.what << " " << qPrintable(it.key());
            EXPECT_EQ(it.value().data(ServerRows::IdRole).toString(), it.key()) << c.what;
        }
    }
}

TEST(ServerRowsModel, ARenamedRowChangesInPlace)
{
    ServerRows model;
    model.apply({ row("a", "Амстердам"), row("b", "Берлин") });
    const QPersistentModelIndex second(model.index(1));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.apply({ row("a", "Амстердам"), row("b", "Бремен") });

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    EXPECT_EQ(second.data(ServerRows::TextRole).toString(), QStringLiteral("Бремен"));
}

TEST(ServerRowsModel, RowsOfGroups)
{
    InterfaceLanguage::application().setSystem(
        SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
    InterfaceLanguage::application().setChoice(std::nullopt);
    const QUuid family = QUuid::fromString(QStringLiteral("{6f1c0d52-8e0b-4b7e-9d0e-1a2b3c4d5e6f}"));
    const QString familyID = QStringLiteral("6F1C0D52-8E0B-4B7E-9D0E-1A2B3C4D5E6F");
    const QList<ServerGroup> groups {
        { QStringLiteral("local"), QStringLiteral("Свои серверы"), std::nullopt, std::nullopt,
            { { QStringLiteral("local:1"), QStringLiteral("Дом"), QStringLiteral("WG"), QStringLiteral("🌐"),
                  true },
                { QStringLiteral("local:2"), QStringLiteral("Офис"), QStringLiteral("AWG"),
                    QStringLiteral("🌐"), true } } },
        { familyID, QStringLiteral("Семья"), QStringLiteral("Подписка истекла"), family, {} },
    };
    const auto list = ServerRows::rows(groups, QStringLiteral("local:2"));

    QList<Kind> kinds;
    QStringList ids;
    for (const Row &r : list) {
        kinds << r.kind;
        ids << r.id;
    }
    EXPECT_EQ(kinds,
        (QList<Kind> { Kind::Header, Kind::Server, Kind::Server, Kind::Header, Kind::None, Kind::Details }));
    EXPECT_EQ(ids,
        (QStringList { QStringLiteral("local"), QStringLiteral("local:1"), QStringLiteral("local:2"),
            familyID, familyID, familyID }));
    EXPECT_EQ(list[0].text, QStringLiteral("Свои серверы"));
    EXPECT_FALSE(list[1].selected);
    EXPECT_TRUE(list[2].selected);
    EXPECT_TRUE(list[2].own);
    EXPECT_EQ(list[2].subscription, QString()); // own servers
    EXPECT_EQ(list[3].text, QStringLiteral("Семья"));
    EXPECT_EQ(list[4].text, QStringLiteral("В подписке пока нет серверов"));
    EXPECT_FALSE(list[4].own);
    EXPECT_EQ(list[5].subscription, family.toString(QUuid::WithoutBraces));
    EXPECT_EQ(list[5].text, QStringLiteral("Подписка истекла · Подробнее"));
    InterfaceLanguage::application().setSystem(std::nullopt);
}

// The keyboard walks the servers that can be chosen and the details links,
// skipping headers, "no servers" notes and lapsed servers.
TEST(ServerRowsModel, KeyboardStopsSkipWhatCannotBeChosen)
{
    auto make = [](Kind kind, bool usable = true, bool selected = false) {
        Row r;
        r.kind = kind;
        r.usable = usable;
        r.selected = selected;
        return r;
    };
    // 0 header, 1 server, 2 server (lapsed), 3 details, 4 header, 5 none, 6 details, 7 server (selected)
    const QList<Row> list { make(Kind::Header), make(Kind::Server), make(Kind::Server, false),
        make(Kind::Details), make(Kind::Header), make(Kind::None), make(Kind::Details),
        make(Kind::Server, true, true) };
    const struct {
        int from, by, to;
    } cases[] = {
        { -1, 1, 1 }, // entering from above: the first stop
        { 1, 1, 3 }, // over the lapsed server
        { 3, 1, 6 }, // over a header and a note
        { 6, 1, 7 },
        { 7, 1, 7 }, // the last stays
        { 7, -1, 6 },
        { 3, -1, 1 },
        { 1, -1, 1 }, // the first stays
        { 4, 1, 6 }, // from a header: the next stop
        { 4, -1, 3 }, // from a header: the stop before it
        { 0, -1, 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerRows::step(list, c.from, c.by), c.to) << c.from << " by " << c.by;
    EXPECT_EQ(ServerRows::entry(list), 7); // the selected server
    QList<Row> lapsedSelected = list;
    lapsedSelected[7].selected = false;
    lapsedSelected[2].selected = true; // a selection that cannot be chosen is no entry
    EXPECT_EQ(ServerRows::entry(lapsedSelected), 1);
    EXPECT_EQ(ServerRows::step({ make(Kind::Header), make(Kind::None) }, -1, 1), -1);
    EXPECT_EQ(ServerRows::entry({}), -1);
}
