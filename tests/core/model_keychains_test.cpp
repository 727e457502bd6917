/*
 * Runs the same store tests on two keychain backends, files in a folder and a secret-service
 * keyring. The fixture creates the backend, can make it unreadable and restore it, and supplies a
 * sample record. Each test builds a Model on that keychain, waits for it with settled and checks
 * whether it is ready, damaged or neither. Direct reads of the keychain show what was really
 * stored, and a second Model on it shows whether the data can be loaded again.
 */
#include "core/model.h"
#include "store_support.h"
#include "support/keychain_backends.h"
#include "support/store_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>

// The store's states and their ways out, on the keychains users really have.

namespace {

// Whether keyring is null tells the backends apart: when it is null, keychain is a FileKeychain,
// and the static casts below depend on that. The parameter interface is inherited separately
// because the fixture's base is RussianSystem and not testing::TestWithParam.
class ModelOnKeychainTest : public testing::WithParamInterface<Backend>, public RussianSystem {
protected:
    void SetUp() override
    {
        RussianSystem::SetUp();
        PELNO_MAKE_BACKEND_KEYCHAIN(GetParam(), folder, keychain, keyring);
        // The keyring can still hold an item from an earlier test, which would make the store
        // start with data. The result is ignored, as there may be nothing to remove.
        if (keyring) keychain->remove(Vault::service, Vault::account);
    }
    void TearDown() override
    {
        QString failure;
        // A test that stops between breakKeychain and repairKeychain leaves the keyring down, so
        // it is started again here for the tests that follow.
        if (keyring && !SecretServiceKeychain::answers()) {
            EXPECT_TRUE(keyring->start(&failure)) << failure.toStdString();
        }
        RussianSystem::TearDown();
    }

    // Makes the keychain unreadable, and readable again.
    void breakKeychain()
    {
        if (keyring) return keyring->stop();
        // A folder in the item's place cannot be read.
        auto *file = static_cast<FileKeychain *>(keychain.get());
        const QString path = file->itemPath(Vault::service, Vault::account);
        // The file has to go first, since mkpath cannot create a directory where a file stands.
        // The item must therefore exist before breakKeychain is called, or this assertion fails.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path));
    }
    // data is used for the file backend alone, where breakKeychain deleted the item and it has to
    // be written anew. The keyring is just started again and is expected to still hold what was
    // stored before the stop.
    void repairKeychain(const QByteArray &data)
    {
        if (keyring) {
            QString failure;
            ASSERT_TRUE(keyring->start(&failure)) << failure.toStdString();
            return;
        }
        auto *file = static_cast<FileKeychain *>(keychain.get());
        ASSERT_TRUE(QDir(file->itemPath(Vault::service, Vault::account)).removeRecursively());
        ASSERT_TRUE(keychain->add(Vault::service, Vault::account, data).ok());
    }

    // Fills the own profiles, the subscriptions and the selection, so comparing a reloaded record
    // with it covers all three.
    Saved sample() const
    {
        Saved record;
        record.direct = { direct(1, QStringLiteral("Дом")) };
        record.subscriptions = { subscription(2, { node(QStringLiteral("a"), QStringLiteral("nl")) }) };
        record.selected = subID(2, "a");
        return record;
    }

    // Declared before keychain, so the folder is deleted only after the keychain has been
    // destroyed.
    QTemporaryDir folder;
    PrivateKeyring *keyring = nullptr;
    std::unique_ptr<Keychain> keychain;
    TestClock clock;
};

TEST_P(ModelOnKeychainTest, FreshStoreKeepsWhatItCommits)
{
    {
        // The inner scope destroys this model before the next one is built, so the second can know
        // the new name only from the keychain.
        Model model(*keychain, clock, InterfaceLanguage::application());
        settled(model);
        ASSERT_TRUE(model.ready()) << model.message().toStdString();
        EXPECT_EQ(model.saved(), Saved());
        ASSERT_TRUE(commitWhole(model, sample()).has_value());
        Saved changed = sample();
        changed.direct[0].name = QStringLiteral("Дом 2");
        ASSERT_TRUE(commitWhole(model, changed).has_value()) << "the second write updates the item";
    }
    Model again(*keychain, clock, InterfaceLanguage::application());
    settled(again);
    ASSERT_TRUE(again.ready());
    EXPECT_EQ(again.saved().direct[0].name, QStringLiteral("Дом 2"));
    EXPECT_EQ(again.saved().subscriptions, sample().subscriptions);
}

TEST_P(ModelOnKeychainTest, DamagedDataSurvivesUntilEraseThenTheStoreStartsAfresh)
{
    // This is well-formed JSON with an empty subscription entry, so what fails is reading it as a
    // record and not parsing it.
    const QByteArray garbage("{\"subscriptions\":[{}]}");
    ASSERT_TRUE(keychain->add(Vault::service, Vault::account, garbage).ok());

    Model model(*keychain, clock, InterfaceLanguage::application());
    settled(model);
    EXPECT_TRUE(model.damaged());
    EXPECT_FALSE(model.ready());
    EXPECT_EQ(model.message(), QString());
    // Both a commit and a reload are tried before the bytes are compared, because either could
    // have overwritten the user's only copy.
    EXPECT_FALSE(commitWhole(model, sample()).has_value());
    QCoro::waitFor(model.reloadIfNeeded());
    EXPECT_EQ(keychain->read(Vault::service, Vault::account).data, garbage);

    model.erase();
    settled(model);
    EXPECT_FALSE(model.damaged());
    EXPECT_TRUE(model.ready());
    EXPECT_EQ(model.saved(), Saved());
    // Erasing removes the item itself and does not leave an empty record in its place.
    EXPECT_EQ(keychain->read(Vault::service, Vault::account).status.code, Keychain::itemNotFound);

    ASSERT_TRUE(commitWhole(model, sample()).has_value()) << "a write after the erase creates the item again";
    Model again(*keychain, clock, InterfaceLanguage::application());
    settled(again);
    EXPECT_EQ(again.saved(), sample());
}

// An unreadable keychain is a state of its own: the store is neither ready nor damaged, and a
// message is set. saved() returns an empty record meanwhile, so callers must check ready() before
// taking that for the user's data.
TEST_P(ModelOnKeychainTest, UnreadableKeychainLeavesStoreNotLoadedUntilItAnswers)
{
    ASSERT_TRUE(keychain->add(Vault::service, Vault::account, sample().encoded()).ok());
    breakKeychain();

    Model model(*keychain, clock, InterfaceLanguage::application());
    settled(model);
    EXPECT_FALSE(model.ready());
    EXPECT_FALSE(model.damaged());
    EXPECT_EQ(model.message(), QStringLiteral("Не удалось открыть связку ключей."));
    EXPECT_EQ(model.saved(), Saved());

    repairKeychain(sample().encoded());
    QCoro::waitFor(model.reloadIfNeeded());
    EXPECT_TRUE(model.ready());
    EXPECT_EQ(model.message(), QString());
    EXPECT_EQ(model.saved(), sample());
}

// Forwards to a real keychain and counts its reads.
class CountingKeychain final : public Keychain {
public:
    explicit CountingKeychain(Keychain &inner)
        : inner_(inner)
    {
    }
    // Atomic, so that a read made on another thread is counted correctly while the test polls the
    // value.
    std::atomic<int> reads = 0;
    Reading read(const QString &s, const QString &a) override
    {
        ++reads;
        return inner_.read(s, a);
    }
    Status update(const QString &s, const QString &a, const QByteArray &d) override
    {
        return inner_.update(s, a, d);
    }
    Status add(const QString &s, const QString &a, const QByteArray &d) override
    {
        return inner_.add(s, a, d);
    }
    Status remove(const QString &s, const QString &a) override { return inner_.remove(s, a); }
    std::expected<std::unique_ptr<Lock>, Status> lock() override { return inner_.lock(); }
    std::unique_ptr<Watch> watch(const QString &s, const QString &a, std::function<void()> changed) override
    {
        return inner_.watch(s, a, std::move(changed));
    }

private:
    // Not owned: the wrapped keychain has to outlive this object.
    Keychain &inner_;
};

// The watch hears of this store's own write too; reading it back must not
// announce the record again, or every window would redraw after each change.
TEST_P(ModelOnKeychainTest, ReadingItsOwnWriteBackAnnouncesNothing)
{
    CountingKeychain counting(*keychain);
    Model model(counting, clock, InterfaceLanguage::application());
    settled(model);
    ASSERT_TRUE(model.ready());
    QSignalSpy announced(&model, &Model::savedChanged);
    // Taken once loading has settled, so the first load is left out. If it left the counter at n,
    // the commit brings it to n + 1 and the read caused by the watch to at least n + 2.
    const int before = counting.reads;
    ASSERT_TRUE(commitWhole(model, sample()).has_value());
    const int afterCommit = counting.reads;
    EXPECT_EQ(afterCommit, before + 1) << "a commit reads the stored record once";

    QDeadlineTimer deadline(10000);
    // Processes events instead of sleeping, so that a notice delivered through the event loop can
    // arrive. The loop ends at the first further read or after ten seconds, and the assertion
    // below tells the two apart.
    while (counting.reads == afterCommit && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GT(counting.reads, afterCommit) << "the store never heard of the write";
    // The counter goes up before the inner read returns, so the model still needs time to handle
    // the result. The single announcement expected afterwards is the one for the commit.
    settled(model);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(model.saved(), sample());
}

// Each test above runs once per backend listed here; a new Backend value is not covered until it
// is added.
INSTANTIATE_TEST_SUITE_P(
    Store, ModelOnKeychainTest, testing::Values(Backend::file, Backend::secretService), backendName);

} // namespace
