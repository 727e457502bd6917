/*
 * Runs Model against an in-memory keychain and checks four things after each step: the record it
 * publishes, the bytes left in the keychain, its ready and damaged flags, and the message for the
 * user. Building a model starts the first read, so a test puts its record or its read failure in
 * place beforehand. Changes run asynchronously, so a test waits with settled() or QCoro::waitFor
 * before it looks at the outcome. The language tests also watch how a saved choice, the system
 * locale and the InterfaceLanguage object given to the model decide the language in effect.
 */
#include "core/model.h"
#include "store_support.h"
#include "support/fake_keychain.h"
#include "support/store_helpers.h"

#include <QSignalSpy>

namespace {

// Must equal the key Model itself uses: a record seeded under another key would go unseen, and the
// model would come up empty but ready.
const FakeKeychain::Key item { QStringLiteral("qagclkthfc.idl.bguyvb"), QStringLiteral("profiles-v1") };
// The refusal given to a commit while no readable record is loaded; the texts for a failed read,
// write or removal are different ones.
const QString unavailable = QStringLiteral("Хранилище профилей недоступно.");

// Models made here refer to the fixture's keychain and clock. They live in the test body, so they
// are gone before these members are.
class ModelTest : public RussianSystem {
protected:
    // Writes straight into the fake's map, which leaves no entry in calls and does not tell a
    // model. After the load it therefore stands for a change made by another program.
    void store(const Saved &record) { keychain.items[item] = record.encoded(); }
    Saved stored() const
    {
        auto record = Saved::decode(keychain.items.value(item));
        // An EXPECT, because ASSERT macros cannot be used in a function that returns a value;
        // after a failure the test goes on with an empty record.
        EXPECT_TRUE(record.has_value());
        return record.value_or(Saved());
    }
    std::unique_ptr<Model> makeModel()
    {
        auto model = std::make_unique<Model>(keychain, clock, InterfaceLanguage::application());
        // Waits for the first read to end, whether it succeeds or fails, so the caller never sees
        // the state before loading.
        settled(*model);
        return model;
    }

    FakeKeychain keychain;
    TestClock clock;
};

// The selection already names an existing row, so the selection rule leaves this record as it is
// and tests can compare whole records after a commit.
Saved twoOwn()
{
    Saved record;
    record.direct = { direct(1, QStringLiteral("Дом")), direct(2, QStringLiteral("Работа")) };
    record.selected = localID(1);
    return record;
}

TEST_F(ModelTest, EmptyKeychainGivesReadyDefaultStoreWithoutWriting)
{
    const auto model = makeModel();
    EXPECT_TRUE(model->ready());
    EXPECT_FALSE(model->damaged());
    EXPECT_EQ(model->message(), QString());
    EXPECT_EQ(model->saved(), Saved());
    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->incoming().has_value());
    EXPECT_EQ(model->language(), QStringLiteral("ru"));
    // A missing item counts as an empty record, and loading does not create it.
    EXPECT_EQ(keychain.calls, QStringList { "read" });
}

TEST_F(ModelTest, UnreachableKeychainLeavesStoreNotLoadedUntilAReloadSucceeds)
{
    store(twoOwn());
    // Set before the model is built so that the first read meets it. The record lies in the
    // keychain all along, yet saved() must stay at its defaults until a read succeeds.
    keychain.readFailure = FakeKeychain::unavailable();
    const auto model = makeModel();
    EXPECT_FALSE(model->ready());
    EXPECT_FALSE(model->damaged());
    EXPECT_EQ(model->message(), QStringLiteral("Не удалось открыть связку ключей."));
    EXPECT_EQ(model->saved(), Saved());

    // Nothing is written while the record is unknown.
    const auto committed = commitWhole(*model, twoOwn());
    // commitWhole hands the refusal back to its caller, while select returns nothing and so
    // reports the same text through message().
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().message, unavailable);
    model->select(localID(2));
    settled(*model);
    EXPECT_EQ(model->message(), unavailable);
    EXPECT_FALSE(keychain.calls.contains("update"));
    EXPECT_FALSE(keychain.calls.contains("add"));

    // Still failing: the message the user sees stays.
    QCoro::waitFor(model->reloadIfNeeded());
    EXPECT_FALSE(model->ready());
    EXPECT_EQ(model->message(), unavailable);

    // With the failure lifted the same call reads the record, makes the store ready and clears the
    // old message.
    keychain.readFailure.reset();
    QCoro::waitFor(model->reloadIfNeeded());
    EXPECT_TRUE(model->ready());
    EXPECT_EQ(model->message(), QString());
    EXPECT_EQ(model->saved(), twoOwn());

    // Once ready it never reads again.
    keychain.calls.clear();
    QCoro::waitFor(model->reloadIfNeeded());
    EXPECT_TRUE(keychain.calls.isEmpty());
}

TEST_F(ModelTest, DamagedDataIsNeverWrittenUntilErased)
{
    // Cut-off JSON: the read itself succeeds but decoding fails, which makes the store damaged.
    // That state is kept apart from an unreachable keychain and sets no message on load.
    keychain.items[item] = "{\"direct\":[";
    const auto model = makeModel();
    EXPECT_TRUE(model->damaged());
    EXPECT_FALSE(model->ready());
    EXPECT_EQ(model->message(), QString());
    EXPECT_EQ(model->saved(), Saved());

    EXPECT_FALSE(commitWhole(*model, twoOwn()).has_value());
    model->select(localID(1));
    settled(*model);
    EXPECT_EQ(model->message(), unavailable);
    model->setLanguage(QStringLiteral("en")); // its rule commits too
    settled(*model);
    // The model was given the application's language object, which outlives this test, so the
    // choice goes back to Russian.
    model->setLanguage(QStringLiteral("ru"));
    settled(*model);
    keychain.calls.clear();
    QCoro::waitFor(model->reloadIfNeeded());
    EXPECT_TRUE(keychain.calls.isEmpty()) << "a damaged store does not read again";
    // Neither the refused commits nor the language changes touched the bytes, so whatever can
    // still be rescued from them is there.
    EXPECT_EQ(keychain.items[item], QByteArray("{\"direct\":["));

    // Erasing removes the item and then reads again; the missing item gives a ready store with
    // default contents.
    model->erase();
    settled(*model);
    EXPECT_FALSE(model->damaged());
    EXPECT_TRUE(model->ready());
    EXPECT_EQ(model->message(), QString());
    EXPECT_EQ(model->saved(), Saved());
    EXPECT_TRUE(keychain.items.isEmpty());

    // A write after the erase creates the item again.
    Saved record;
    record.direct = { direct(3, QStringLiteral("Новый")) };
    ASSERT_TRUE(commitWhole(*model, record).has_value());
    EXPECT_EQ(stored().direct, record.direct);
    EXPECT_EQ(keychain.items.keys(), QList { item });
}

TEST_F(ModelTest, FailedEraseKeepsDamagedStateAndData)
{
    // Well-formed JSON can be damaged too: this is an array, which does not decode as a record.
    keychain.items[item] = "[]";
    keychain.removeFailure = FakeKeychain::unavailable();
    const auto model = makeModel();
    ASSERT_TRUE(model->damaged());
    model->erase();
    settled(*model);
    // The state follows the keychain: as long as the bytes remain, the store stays damaged and
    // refuses writes.
    EXPECT_TRUE(model->damaged());
    EXPECT_FALSE(model->ready());
    EXPECT_EQ(model->message(), QStringLiteral("Не удалось удалить сохранённые данные."));
    EXPECT_EQ(keychain.items[item], QByteArray("[]"));
}

TEST_F(ModelTest, EraseDoesNothingUnlessDamaged)
{
    store(twoOwn());
    const auto model = makeModel();
    // On a ready store the call must leave the good record alone, since erasing deletes the whole
    // item.
    model->erase();
    settled(*model);
    EXPECT_TRUE(keychain.items.contains(item));
    EXPECT_EQ(model->saved(), twoOwn());
}

TEST_F(ModelTest, EraseThatCannotReadAfterwardsShowsTheReadFailure)
{
    keychain.items[item] = "[]";
    const auto model = makeModel();
    // Set after the load, so the first read finds the damage and the failure strikes the read that
    // follows the removal. The store ends up neither damaged nor ready, as after a first read that
    // failed.
    keychain.readFailure = FakeKeychain::unavailable();
    model->erase();
    settled(*model);
    EXPECT_FALSE(model->damaged());
    EXPECT_FALSE(model->ready());
    EXPECT_EQ(model->message(), QStringLiteral("Не удалось открыть связку ключей."));
}

TEST_F(ModelTest, FailedWriteLeavesPublishedRecordAsStored)
{
    store(twoOwn());
    const auto model = makeModel();
    // Attached after the load, so the announcement of the first read is not counted.
    QSignalSpy savedSpy(model.get(), &Model::savedChanged);
    keychain.updateFailure = FakeKeychain::unavailable();

    model->select(localID(2));
    settled(*model);
    EXPECT_EQ(model->saved(), twoOwn());
    EXPECT_EQ(model->message(), QStringLiteral("Не удалось сохранить профиль в связку ключей."));
    // Removal and renaming go through the same commit as selecting, so a refused write must leave
    // them without effect as well.
    model->removeDirect(uuid(1));
    settled(*model);
    model->setDirectName(uuid(1), QStringLiteral("Другое"));
    settled(*model);
    EXPECT_EQ(model->saved(), twoOwn());
    EXPECT_EQ(stored(), twoOwn());
    EXPECT_EQ(savedSpy.count(), 0);

    keychain.updateFailure.reset();
    model->select(localID(2));
    settled(*model);
    EXPECT_EQ(model->saved().selected, localID(2));
    EXPECT_EQ(stored(), model->saved());
    // One announcement for the one write that succeeded; the three refused changes are not made up
    // for later.
    EXPECT_EQ(savedSpy.count(), 1);
}

TEST_F(ModelTest, CommitKeepsTheSelectionOnAnExistingRow)
{
    Saved lapsedFirst;
    lapsedFirst.subscriptions = { subscription(1, { node(QStringLiteral("a")) }),
        subscription(2, { node(QStringLiteral("b")), node(QStringLiteral("c")) }) };
    // Lapsing makes the rows of the first subscription unusable but does not remove them, so its
    // node "a" is still the first row and can be the fallback.
    lapsedFirst.subscriptions[0].lapsed = true;

    Saved noRows;
    // A subscription without nodes offers no row, so there is nothing to select although the list
    // of subscriptions is not empty.
    noRows.subscriptions = { subscription(1, {}) };

    // Node ids may hold colons; only the whole id selects a row.
    Saved colons;
    colons.subscriptions = { subscription(1, { node(QStringLiteral("a:b")), node(QStringLiteral("a")) }) };

    struct Case {
        const char *name;
        Saved record;
        std::optional<QString> selected;
        std::optional<QString> expected;
    };
    // The rule compares whole ids, case included, and falls back to the first row. With nodes
    // "a:b" and "a", the selection "a:" is a prefix of the first and longer than the second; it
    // equals neither, so the first row "a:b" is taken.
    const Case cases[] = {
        { "matching row kept", twoOwn(), localID(2), localID(2) },
        { "no selection takes the first row", twoOwn(), std::nullopt, localID(1) },
        { "unknown id takes the first row", lapsedFirst, QStringLiteral("local:nothing"), subID(1, "a") },
        { "an unusable row may stay selected", lapsedFirst, subID(1, "a"), subID(1, "a") },
        { "a later subscription's row is kept", lapsedFirst, subID(2, "c"), subID(2, "c") },
        { "no rows at all clears it", noRows, localID(1), std::nullopt },
        { "node id with colons kept", colons, subID(1, "a:b"), subID(1, "a:b") },
        { "second node kept", colons, subID(1, "a"), subID(1, "a") },
        { "part of a node id is no row", colons, subID(1, "a:"), subID(1, "a:b") },
        { "lower-case subscription id is no row", colons, subID(1, "a").toLower(), subID(1, "a:b") },
        { "own id in lower case is no row", twoOwn(), localID(2).toLower(), localID(1) },
    };
    for (const Case &c : cases) {
        // Hides the fixture's keychain, so each case starts without an item and its commit has to
        // create one.
        FakeKeychain keychain;
        Model model(keychain, clock, InterfaceLanguage::application());
        settled(model);
        Saved record = c.record;
        record.selected = c.selected;
        ASSERT_TRUE(commitWhole(model, record).has_value()) << c.name;
        EXPECT_EQ(model.saved().selected, c.expected) << c.name;
        // The corrected selection must be what is stored too, or the next start would load a
        // selection that names no row.
        EXPECT_EQ(Saved::decode(keychain.items.value(item)).value_or(Saved()), model.saved()) << c.name;
    }
}

TEST_F(ModelTest, SelectStoresOrFallsBackToTheFirstRow)
{
    store(twoOwn());
    const auto model = makeModel();
    model->select(localID(2));
    settled(*model);
    EXPECT_EQ(stored().selected, localID(2));
    // An unknown id is not refused. The commit goes ahead and the selection rule replaces the id,
    // so the selection moves from the second row to the first and no message appears.
    model->select(QStringLiteral("sub:none"));
    settled(*model);
    EXPECT_EQ(model->saved().selected, localID(1));
    EXPECT_EQ(model->message(), QString());
}

TEST_F(ModelTest, RemovingTheSelectedProfileMovesTheSelection)
{
    store(twoOwn());
    const auto model = makeModel();
    model->removeDirect(uuid(1));
    settled(*model);
    EXPECT_EQ(model->saved().direct, QList { direct(2, QStringLiteral("Работа")) });
    // The selected row is gone, so the selection goes to the first row left, here the second
    // server.
    EXPECT_EQ(model->saved().selected, localID(2));
    model->removeDirect(uuid(2));
    settled(*model);
    EXPECT_TRUE(model->saved().direct.isEmpty());
    // Without rows the selection is cleared; it does not keep the id of a removed server.
    EXPECT_EQ(model->saved().selected, std::nullopt);
    EXPECT_EQ(stored(), model->saved());
}

TEST_F(ModelTest, RenameTrimsAndKeepsEightyCharacters)
{
    // Each of the two code points takes two UTF-16 units, so one flag is four QChars, and a cut by
    // QString length could split it.
    const QString flag = QStringLiteral("🇩🇪"); // two code points, one character
    const QString accented = QStringLiteral("е\u0301"); // a letter and a combining accent
    struct Case {
        const char *name;
        QString given;
        QString expected;
    };
    // The limit counts characters as a reader sees them: 100 flags are 400 QChars and 80 of them,
    // 320 QChars, are kept. Trimming comes first: two spaces and 85 letters give 80 letters,
    // whereas cutting first would keep the spaces and 78 letters.
    const Case cases[] = {
        { "trimmed", QStringLiteral(" \t Новое имя\n\r "), QStringLiteral("Новое имя") },
        { "100 letters", QString(100, u'я'), QString(80, u'я') },
        { "flags counted whole", flag.repeated(100), flag.repeated(80) },
        { "accents counted with their letter", accented.repeated(90), accented.repeated(80) },
        { "exactly 80 kept", QString(80, u'x'), QString(80, u'x') },
        { "trimmed before cutting", QStringLiteral("  ") + QString(85, u'x'), QString(80, u'x') },
    };
    for (const Case &c : cases) {
        FakeKeychain keychain;
        Saved record = twoOwn();
        keychain.items[item] = record.encoded();
        Model model(keychain, clock, InterfaceLanguage::application());
        settled(model);
        model.setDirectName(uuid(2), c.given);
        settled(model);
        EXPECT_EQ(model.saved().direct[1].name, c.expected) << c.name;
        // Renaming the second row must not reach its neighbour.
        EXPECT_EQ(model.saved().direct[0].name, QStringLiteral("Дом")) << c.name;
        EXPECT_EQ(Saved::decode(keychain.items[item]).value_or(Saved()).direct[1].name, c.expected) << c.name;
    }
}

TEST_F(ModelTest, RenameWithNothingToDoWritesNothing)
{
    store(twoOwn());
    const auto model = makeModel();
    // Drops the read made by the load, so the list shows what the two renames below cause.
    keychain.calls.clear();
    // Nothing is left of this name after trimming, so the server keeps its old one. The second
    // call names an id that is in no row.
    model->setDirectName(uuid(1), QStringLiteral(" \n\t "));
    settled(*model);
    model->setDirectName(uuid(9), QStringLiteral("Нет такого"));
    settled(*model);
    // A commit reads the stored record to apply its change; with nothing to change it writes nothing.
    EXPECT_FALSE(keychain.calls.contains(QStringLiteral("update"))) << qPrintable(keychain.calls.join(' '));
    EXPECT_FALSE(keychain.calls.contains(QStringLiteral("add"))) << qPrintable(keychain.calls.join(' '));
    EXPECT_EQ(model->saved(), twoOwn());
}

// Another program stored a change after this store read the record.
TEST_F(ModelTest, ACommitChangesTheStoredRecordNotThePublishedOne)
{
    store(twoOwn());
    const auto model = makeModel();
    Saved theirs = twoOwn();
    theirs.direct.append(direct(3, QStringLiteral("Дача")));
    // The keychain now holds three servers while the model still publishes two.
    store(theirs);

    // The commit reads the three stored servers, renames the first and writes all three back. Had
    // it started from the published record, the server added by the other program would be lost.
    model->setDirectName(uuid(1), QStringLiteral("Офис"));
    settled(*model);
    Saved expected = theirs;
    expected.direct[0].name = QStringLiteral("Офис");
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(model->saved(), expected) << "the record stored is the one published";

    // A change with nothing to do still publishes what is stored now.
    store(twoOwn());
    // The published record has three servers and the stored one two again. The rename finds no
    // row, but the commit has read the record, so the model catches up with it.
    model->setDirectName(uuid(9), QStringLiteral("Нет такого"));
    settled(*model);
    EXPECT_EQ(model->saved(), twoOwn());
}

TEST_F(ModelTest, DataDamagedByAnotherProgramIsNeverWrittenOver)
{
    store(twoOwn());
    const auto model = makeModel();
    // Damaged after a good load, so the model still believes it is ready when the rename is asked
    // for.
    keychain.items[item] = "{\"direct\":";
    model->setDirectName(uuid(1), QStringLiteral("Офис"));
    settled(*model);
    EXPECT_EQ(keychain.items[item], QByteArray("{\"direct\":"));
    // The read inside the commit cannot decode the bytes, so the commit stops before writing and
    // the store turns damaged, just as if the first read had found them.
    EXPECT_TRUE(model->damaged());
    EXPECT_EQ(model->message(), unavailable);
}

TEST_F(ModelTest, SettersAnnounceOnlyRealChanges)
{
    const auto model = makeModel();
    QSignalSpy message(model.get(), &Model::messageChanged);
    QSignalSpy busy(model.get(), &Model::busyChanged);
    QSignalSpy incoming(model.get(), &Model::incomingChanged);
    const Incoming offer { uuid(1), QStringLiteral("vpn://x"), QStringLiteral("Мой сервер") };
    // The second round sets the same values again and must send no signal, which is why each count
    // below is one and not two.
    for (int i = 0; i < 2; ++i) {
        model->setMessage(QStringLiteral("текст"));
        model->setBusy(true);
        model->setIncoming(offer);
    }
    EXPECT_EQ(message.count(), 1);
    EXPECT_EQ(busy.count(), 1);
    EXPECT_EQ(incoming.count(), 1);
    // Text and name are unchanged; the id alone makes it another offer, so the same link offered
    // twice is announced twice.
    model->setIncoming(Incoming { uuid(2), offer.text, offer.name });
    EXPECT_EQ(incoming.count(), 2) << "a new offer of the same text is a change";
    EXPECT_EQ(model->incoming()->id, uuid(2));
}

class ModelLanguageTest : public ModelTest { };

TEST_F(ModelLanguageTest, SavedChoiceDifferentFromSystemTakesEffectWithoutAWrite)
{
    Saved record = twoOwn();
    record.language = QStringLiteral("en");
    for (const bool writeFails : { false, true }) {
        FakeKeychain keychain;
        keychain.items[item] = record.encoded();
        if (writeFails) keychain.updateFailure = FakeKeychain::unavailable();
        // A language object of its own with a Russian system, so that the "en" found below can
        // come only from the record and not from the application's choice.
        InterfaceLanguage language(SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        Model model(keychain, clock, language);
        settled(model);
        EXPECT_TRUE(model.ready()) << writeFails;
        EXPECT_EQ(model.language(), QStringLiteral("en")) << writeFails;
        EXPECT_EQ(language.choice(), QStringLiteral("en")) << writeFails;
        EXPECT_EQ(language.current(), QStringLiteral("en")) << writeFails;
        // A read never writes, so a keychain that refuses writes has nothing to refuse.
        EXPECT_EQ(keychain.calls, QStringList { "read" }) << writeFails;
        EXPECT_EQ(model.message(), QString()) << writeFails;
        EXPECT_EQ(model.saved(), record) << writeFails;
    }
}

TEST_F(ModelLanguageTest, LoadWritesNothingWhenTheLanguageFollowsTheSystem)
{
    // "de" is a saved choice the interface does not follow, so the Russian system decides. The
    // load must not replace it in the keychain either, hence the single read.
    for (const char *saved : { "", "ru", "de" }) {
        Saved record = twoOwn();
        if (*saved) record.language = QString::fromLatin1(saved);
        FakeKeychain keychain;
        keychain.items[item] = record.encoded();
        InterfaceLanguage language(SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        Model model(keychain, clock, language);
        settled(model);
        EXPECT_EQ(model.language(), QStringLiteral("ru")) << saved;
        EXPECT_EQ(keychain.calls, QStringList { "read" }) << saved;
    }
}

TEST_F(ModelLanguageTest, TheStoreReadsAndSetsTheChoiceItIsGiven)
{
    Saved record = twoOwn();
    record.language = QStringLiteral("en");
    FakeKeychain keychain;
    keychain.items[item] = record.encoded();
    // Declared before the model, which keeps using it, so it is destroyed after the model.
    InterfaceLanguage own(SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
    QSignalSpy changes(&own, &InterfaceLanguage::changed);
    Model model(keychain, clock, own);
    settled(model);
    EXPECT_EQ(own.current(), QStringLiteral("en"));
    // The one change is the load applying "en" from the record.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(preferredLanguage(), std::nullopt) << "the application's own choice is not touched";

    QSignalSpy spy(&model, &Model::languageChanged);
    // Changed behind the model's back: the model listens to the object and passes the change on at
    // once, without waiting for the keychain.
    own.setChoice(QStringLiteral("ru"));
    EXPECT_EQ(model.language(), QStringLiteral("ru"));
    EXPECT_EQ(spy.count(), 1);
    // Through the model the choice goes both ways, to the language object and into the stored
    // record.
    model.setLanguage(QStringLiteral("en"));
    settled(model);
    EXPECT_EQ(own.current(), QStringLiteral("en"));
    EXPECT_EQ(model.saved().language, QStringLiteral("en"));
}

TEST_F(ModelLanguageTest, NewChoiceIsStoredAndFollowedAtOnce)
{
    store(twoOwn());
    const auto model = makeModel();
    QSignalSpy spy(model.get(), &Model::languageChanged);
    model->setLanguage(QStringLiteral("en"));
    settled(*model);
    // Repeats the choice in effect, so the count below stays at one.
    model->setLanguage(QStringLiteral("en"));
    settled(*model);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model->saved().language, QStringLiteral("en"));
    EXPECT_EQ(stored().language, QStringLiteral("en"));
    EXPECT_EQ(localized("Свои серверы"), QStringLiteral("My servers"));
    // Group titles follow the new language without a reload.
    EXPECT_EQ(model->groups().first().title, QStringLiteral("My servers"));

    // Also leaves the application's shared language object on Russian again.
    model->setLanguage(QStringLiteral("ru"));
    settled(*model);
    EXPECT_EQ(stored().language, QStringLiteral("ru"));
    EXPECT_EQ(currentLanguage(), QStringLiteral("ru"));
}

TEST_F(ModelLanguageTest, LanguageStartsFromTheSystemWhileTheVaultIsUnreadable)
{
    // Must come before the model is built, because the message about the failed read is worded
    // during the load. German is not followed, so English is used.
    InterfaceLanguage::application().setSystem(
        SystemLocale { { QStringLiteral("de-DE") }, QStringLiteral("de_DE") });
    keychain.readFailure = FakeKeychain::unavailable();
    const auto model = makeModel();
    EXPECT_EQ(model->language(), QStringLiteral("en"));
    // Chosen before the store is ready: in effect, but not stored.
    model->setLanguage(QStringLiteral("ru"));
    settled(*model);
    EXPECT_EQ(currentLanguage(), QStringLiteral("ru"));
    EXPECT_EQ(model->saved(), Saved());
    EXPECT_TRUE(keychain.items.isEmpty());
    // The text stays as it was made: switching to Russian does not translate it, and the choice
    // that could not be stored does not put a refusal in its place.
    EXPECT_EQ(model->message(), QStringLiteral("Could not open the keychain."))
        << "made in the system's language";
}

} // namespace
