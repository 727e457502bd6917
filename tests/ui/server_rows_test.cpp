/*
 * Checks that the server and subscription list models turn a new list of rows into fine-grained
 * model changes, and that the static helpers of ServerRows build rows and find keyboard stops. A
 * shared template runs one table of before and after key lists through either model: it fills the
 * model, takes persistent indexes and signal spies, applies the second list, then compares keys,
 * signals and indexes. The remaining tests cover a changed text, the flattening of server groups
 * into rows, and stepping through a hand-made list. The group test sets the application-wide
 * interface language and puts the system override back at its end.
 */
#include "text/interface_language.h"
#include "ui/server_rows.h"
#include "ui/subscription_rows.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Row = ServerRows::Row;
using Kind = ServerRows::Kind;

// Fields other than id and text keep their defaults, so two calls with equal arguments give rows
// with the same contents. The expectation of no dataChanged for rows that stay rests on this.
Row row(const char *id, const char *name = "")
{
    Row r;
    r.id = QString::fromUtf8(id);
    r.text = QString::fromUtf8(name);
    return r;
}

// Each string becomes the id of one row, in list order. Keys must be unique within a list, because
// the check stores one held index per key.
struct DiffCase {
    const char *what;
    QList<const char *> before;
    QList<const char *> after;
};

const DiffCase diffCases[] = {
    { "same rows", { "a", "b", "c" }, { "a", "b", "c" } },
    { "one removed", { "a", "b", "c" }, { "a", "c" } },
    { "removed at both ends", { "a", "b", "c", "d" }, { "b", "c" } },
    { "one added in the middle", { "a", "c" }, { "a", "b", "c" } },
    { "reversed", { "a", "b", "c", "d" }, { "d", "c", "b", "a" } },
    { "moved, added and removed", { "a", "b", "c", "d" }, { "e", "c", "a", "f" } },
    { "all gone", { "a", "b" }, {} },
    { "from nothing", {}, { "a", "b" } },
};

// Whatever the change, every row that stays keeps its index object (so a view
// keeps its current row and scroll position), and the model is never reset.
// `make` gives the row of a key, `idRole` reads the key back.
template<typename Rows, typename Make> void expectChangesByKeys(Make make, int idRole)
{
    const auto list = [&](const QList<const char *> &keys) {
        QList<typename Rows::Row> made;
        for (const char *key : keys)
            made << make(key);
        return made;
    };
    for (const auto &c : diffCases) {
        Rows model;
        // Attached while the model is still empty, so it watches both apply calls, the first fill
        // as well as the change.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.apply(list(c.before));
        QHash<QString, QPersistentModelIndex> held;
        // Row i is paired with key i of the before list, which relies on the first apply keeping
        // the given order.
        for (int i = 0; i < model.rowCount(); ++i)
            held.insert(QString::fromUtf8(c.before[i]), QPersistentModelIndex(model.index(i)));
        // The spies start after the first fill, so they count signals of the second apply alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.apply(list(c.after));

        QStringList now;
        for (int i = 0; i < model.rowCount(); ++i)
            now << model.data(model.index(i), idRole).toString();
        QStringList expected;
        for (const char *key : c.after)
            expected << QString::fromUtf8(key);
        EXPECT_EQ(now, expected) << c.what;
        EXPECT_EQ(resets.count(), 0) << c.what;
        EXPECT_EQ(changed.count(), 0) << c.what; // no row's contents changed
        // In "moved, added and removed", the indexes of b and d must become invalid, while those
        // of a and c must survive although the two swap order.
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            const bool stays = expected.contains(it.key());
            if (!stays) {
                EXPECT_FALSE(it.value().isValid()) << c.what << " " << qPrintable(it.key());
                continue;
            }
            // A failed assertion returns from this helper, so the cases after it are not run.
            ASSERT_TRUE(it.value().isValid()) << c.what << " " << qPrintable(it.key());
            // Validity alone is not enough: an index left at its old position could now point at
            // another row, so the key is read back through it.
            EXPECT_EQ(it.value().data(idRole).toString(), it.key()) << c.what;
        }
    }
}

} // namespace

TEST(ServerRowsModel, ChangesRowsByTheirKeysWithoutAReset)
{
    expectChangesByKeys<ServerRows>([](const char *key) { return row(key); }, ServerRows::IdRole);
}

TEST(SubscriptionRowsModel, ChangesRowsByTheirIdsWithoutAReset)
{
    const auto make = [](const char *key) {
        SubscriptionRows::Row made;
        made.id = QString::fromUtf8(key);
        return made;
    };
    expectChangesByKeys<SubscriptionRows>(make, SubscriptionRows::IdRole);
}

TEST(ServerRowsModel, ARenamedRowChangesInPlace)
{
    ServerRows model;
    model.apply({ row("a", "Амстердам"), row("b", "Берлин") });
    const QPersistentModelIndex second(model.index(1));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Both ids stay and just the text of b differs, so one dataChanged at row 1 is expected, with
    // no removal and insertion.
    model.apply({ row("a", "Амстердам"), row("b", "Бремен") });

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    EXPECT_EQ(second.data(ServerRows::TextRole).toString(), QStringLiteral("Бремен"));
}

TEST(ServerRowsModel, RowsOfGroups)
{
    // The expected note and details link are Russian interface texts, so the system locale is
    // fixed and any explicit choice cleared before the rows are built.
    InterfaceLanguage::application().setSystem(
        SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
    InterfaceLanguage::application().setChoice(std::nullopt);
    const QUuid family = QUuid::fromString(QStringLiteral("{6f1c0d52-8e0b-4b7e-9d0e-1a2b3c4d5e6f}"));
    // Upper case on purpose: QUuid prints lower case, so the checks below can tell the group's id,
    // kept as given in the row ids, from the subscription id, which is the UUID's own text.
    const QString familyID = QStringLiteral("6F1C0D52-8E0B-4B7E-9D0E-1A2B3C4D5E6F");
    // The first group yields a header and two servers. The second has no servers but has a notice,
    // so it yields a header, a "no servers" row and a details row, six rows in all.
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
    // The three rows of the second group share one id, so an id alone does not identify a row
    // here; the kind tells them apart.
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
    // The language object is shared by the whole process, so the override is dropped for the tests
    // that follow.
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
    // From 3 going down, 4 is a header and 5 a note, so the step lands on 6. From 7 nothing
    // follows, so the position stays 7.
    for (const auto &c : cases)
        EXPECT_EQ(ServerRows::step(list, c.from, c.by), c.to) << c.from << " by " << c.by;
    EXPECT_EQ(ServerRows::entry(list), 7); // the selected server
    QList<Row> lapsedSelected = list;
    lapsedSelected[7].selected = false;
    // Row 2 is selected but not usable, so entry falls back to the first stop, row 1.
    lapsedSelected[2].selected = true; // a selection that cannot be chosen is no entry
    EXPECT_EQ(ServerRows::entry(lapsedSelected), 1);
    // With no stop in the list, step returns the position it started from, here -1.
    EXPECT_EQ(ServerRows::step({ make(Kind::Header), make(Kind::None) }, -1, 1), -1);
    EXPECT_EQ(ServerRows::entry({}), -1);
}
