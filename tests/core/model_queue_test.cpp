#include "core/model.h"
#include "core/options.h"
#include "store_support.h"
#include "support/fake_keychain.h"
#include "support/store_helpers.h"
#include "vpn/async.h"

#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

const FakeKeychain::Key item { QStringLiteral("qagclkthfc.idl.bguyvb"), QStringLiteral("profiles-v1") };

// A keychain whose calls wait while the gate is shut, as they do while an
// unlock prompt waits for the user; after three seconds the gate opens by
// itself, so that a store calling it on the main thread fails instead of
// hanging.
class GatedKeychain final : public Keychain {
public:
    FakeKeychain inner;
    std::atomic<int> waiting = 0;

    void shut()
    {
        std::lock_guard guard(lock);
        open = false;
    }
    void openGate()
    {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
    }
    bool calledOnMainThread() const
    {
        std::lock_guard guard(lock);
        return threads.contains(mainThread);
    }

    Reading read(const QString &service, const QString &account) override
    {
        pass();
        return inner.read(service, account);
    }
    Status update(const QString &service, const QString &account, const QByteArray &data) override
    {
        pass();
        return inner.update(service, account, data);
    }
    Status add(const QString &service, const QString &account, const QByteArray &data) override
    {
        pass();
        return inner.add(service, account, data);
    }
    Status remove(const QString &service, const QString &account) override
    {
        pass();
        return inner.remove(service, account);
    }

private:
    void pass()
    {
        std::unique_lock guard(lock);
        threads.insert(std::this_thread::get_id());
        ++waiting;
        opened.wait_for(guard, std::chrono::seconds(3), [this] { return open; });
        --waiting;
    }

    mutable std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    std::set<std::thread::id> threads;
    const std::thread::id mainThread = std::this_thread::get_id();
};

class ModelQueueTest : public RussianSystem {
protected:
    void SetUp() override
    {
        RussianSystem::SetUp();
        Saved record;
        record.direct = { direct(1, QStringLiteral("Дом")), direct(2, QStringLiteral("Работа")) };
        record.selected = localID(1);
        keychain.inner.items[item] = record.encoded();
    }
    Saved stored() const { return Saved::decode(keychain.inner.items.value(item)).value_or(Saved()); }

    GatedKeychain keychain;
    TestClock clock;
};

TEST_F(ModelQueueTest, AKeychainWaitingForTheUserLeavesTheEventLoopRunning)
{
    keychain.shut();
    Model model(keychain, clock, InterfaceLanguage::application());
    bool timerFired = false;
    QTimer::singleShot(10, [&] { timerFired = true; });
    // A store that called the keychain on this thread would have stood here
    // until the gate opened by itself, and found no call waiting.
    ASSERT_TRUE(settle([&] { return timerFired && keychain.waiting == 1; }))
        << "the loop stood still while the keychain waited";
    EXPECT_FALSE(model.ready());
    EXPECT_TRUE(model.saved().direct.isEmpty());

    keychain.openGate();
    ASSERT_TRUE(settle([&] { return model.ready(); }));
    EXPECT_EQ(model.saved().direct.size(), 2);
    EXPECT_FALSE(keychain.calledOnMainThread());
}

TEST_F(ModelQueueTest, WhoeverHearsOfTheFirstReadFindsTheStoreReadyWithTheRecordItRead)
{
    keychain.shut(); // listeners are in place before the keychain answers
    Model model(keychain, clock, InterfaceLanguage::application());
    QList<std::pair<bool, qsizetype>> heard; // ready, own servers, at each announcement
    const auto listen = [&] { heard << std::pair(model.ready(), model.saved().direct.size()); };
    QObject::connect(&model, &Model::savedChanged, listen);
    QObject::connect(&model, &Model::readyChanged, listen);
    keychain.openGate();
    settled(model);
    EXPECT_EQ(heard, (QList<std::pair<bool, qsizetype>> { { true, 2 }, { true, 2 } }));
}

TEST_F(ModelQueueTest, ChangesAskedDuringASlowWriteAllLandInOrderAndArePublishedOnlyOnceStored)
{
    Model model(keychain, clock, InterfaceLanguage::application());
    settled(model);
    QStringList published;
    QObject::connect(&model, &Model::savedChanged, [&] {
        // What observers see is what the keychain holds at that moment.
        EXPECT_EQ(model.saved(), stored());
        published << model.saved().selected.value_or(QString()) + u' ' + model.saved().direct.first().name;
    });

    keychain.shut();
    model.select(localID(2));
    model.setDirectName(uuid(1), QStringLiteral("Дача"));
    auto options = updateOptions(model, [](TunnelOptions &o) { o.autoConnect = true; });
    model.removeDirect(uuid(2)); // the selection moves back to the first row
    ASSERT_TRUE(settle([&] { return keychain.waiting == 1; }));
    idle(20);
    EXPECT_EQ(keychain.waiting, 1) << "one call at a time";
    EXPECT_TRUE(published.isEmpty()) << "nothing is published before it is stored";
    EXPECT_EQ(model.saved().selected, localID(1));

    keychain.openGate();
    EXPECT_TRUE(QCoro::waitFor(options));
    settled(model);
    // Each change was made to the record the one before it left: none is lost.
    const auto row
        = [](const QString &selected, const char *name) { return selected + u' ' + QString::fromUtf8(name); };
    EXPECT_EQ(published,
        (QStringList { row(localID(2), "Дом"), row(localID(2), "Дача"), row(localID(2), "Дача"),
            row(localID(1), "Дача") }));
    const Saved last = stored();
    EXPECT_EQ(last.direct.size(), 1);
    EXPECT_EQ(last.direct.first().name, QStringLiteral("Дача"));
    EXPECT_TRUE(last.options.autoConnect);
    EXPECT_EQ(last.selected, localID(1));
    EXPECT_EQ(model.saved(), last);
}

TEST_F(ModelQueueTest, AStoreThatGoesWhileCommitsWaitEndsThemQuietly)
{
    auto model = std::make_unique<Model>(keychain, clock, InterfaceLanguage::application());
    settled(*model);
    keychain.shut();
    model->select(localID(2));
    model->setDirectName(uuid(1), QStringLiteral("Дача"));
    auto waiting = model->commit([](Saved record) -> std::optional<Saved> {
        record.hwid = QStringLiteral("hw");
        return record;
    });
    ASSERT_TRUE(settle([&] { return keychain.waiting == 1; }));
    // The store waits for the call in hand, which waits for the user.
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        keychain.openGate();
    });
    model.reset();
    user.join();
    const auto ended = QCoro::waitFor(waiting);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().message, QStringLiteral("Хранилище профилей недоступно."));
    idle(20);
    // The write in hand was finished; the ones behind it were not started.
    EXPECT_EQ(stored().selected, localID(2));
    EXPECT_EQ(stored().direct.first().name, QStringLiteral("Дом"));
}

} // namespace

// A keychain whose calls wait until they are answered, as behind an unlock
// prompt nobody answers; it may or may not give up when interrupted.
class StuckKeychain final : public Keychain {
public:
    explicit StuckKeychain(bool heedsInterrupt)
        : heeds(heedsInterrupt)
    {
    }
    std::atomic<int> waiting = 0;
    std::atomic<int> interrupts = 0;

    void answer()
    {
        {
            std::lock_guard guard(lock);
            answered = true;
        }
        woken.notify_all();
    }
    void interrupt() override
    {
        ++interrupts;
        if (heeds) answer();
    }
    Reading read(const QString &, const QString &) override { return { pass(), {} }; }
    Status update(const QString &, const QString &, const QByteArray &) override { return pass(); }
    Status add(const QString &, const QString &, const QByteArray &) override { return pass(); }
    Status remove(const QString &, const QString &) override { return pass(); }

private:
    Status pass()
    {
        std::unique_lock guard(lock);
        ++waiting;
        woken.wait(guard, [this] { return answered; });
        --waiting;
        return FakeKeychain::unavailable();
    }

    const bool heeds;
    std::mutex lock;
    std::condition_variable woken;
    bool answered = false;
};

TEST_F(ModelQueueTest, QuittingEndsWhateverTheKeychainDoes)
{
    for (const bool heeds : { true, false }) {
        SCOPED_TRACE(heeds ? "the call gives up when interrupted" : "the call ignores the interrupt");
        StuckKeychain stuck(heeds);
        auto model = std::make_unique<Model>(stuck, clock, InterfaceLanguage::application());
        ASSERT_TRUE(settle([&] { return stuck.waiting == 1; }))
            << "the first read never reached the keychain";

        // After a minute the watchdog answers, so a store that waits for the
        // keychain fails here instead of hanging the test.
        std::mutex lock;
        std::condition_variable ended;
        bool gone = false;
        bool watchdogAnswered = false;
        std::thread watchdog([&] {
            std::unique_lock guard(lock);
            if (!ended.wait_for(guard, std::chrono::minutes(1), [&] { return gone; })) {
                watchdogAnswered = true;
                stuck.answer();
            }
        });
        model.reset();
        {
            std::lock_guard guard(lock);
            gone = true;
        }
        ended.notify_all();
        watchdog.join();
        EXPECT_FALSE(watchdogAnswered) << "the store waited for the keychain as it went";
        EXPECT_EQ(stuck.interrupts, 1);

        // The call left behind ends once it is answered, and its caller with it.
        stuck.answer();
        ASSERT_TRUE(settle([&] { return stuck.waiting == 0; }));
        idle(20);
    }
}
