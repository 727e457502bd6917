#include "async/one_shot.h"
#include "vpn/async.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

QCoro::Task<> receive(std::shared_ptr<OneShot<int>> shot, std::shared_ptr<QList<int>> got)
{
    got->append(co_await *shot);
}

} // namespace

TEST(OneShot, TheFirstDeliveryWinsWhateverTheThread)
{
    for (int round = 0; round < 20; ++round) {
        auto shot = std::make_shared<OneShot<int>>();
        auto got = std::make_shared<QList<int>>();
        auto waiting = receive(shot, got);
        std::atomic<int> winners = 0;
        std::vector<std::thread> racers;
        for (int i = 1; i <= 4; ++i)
            racers.emplace_back([&, i] { winners += shot->finish(i) ? 1 : 0; });
        for (auto &racer : racers)
            racer.join();
        EXPECT_EQ(winners, 1);
        EXPECT_TRUE(got->isEmpty()); // resumed later, on the main thread's loop
        ASSERT_TRUE(settle([&] { return !got->isEmpty(); }));
        idle(2);
        ASSERT_EQ(got->size(), 1);
        EXPECT_GE(got->first(), 1);
    }
}

TEST(OneShot, ADeliveryBeforeTheWaitIsKeptAndLaterOnesDoNothing)
{
    auto shot = std::make_shared<OneShot<int>>();
    EXPECT_TRUE(shot->finish(7));
    EXPECT_FALSE(shot->finish(8));
    EXPECT_FALSE(shot->fail(std::make_exception_ptr(Cancelled())));
    auto got = std::make_shared<QList<int>>();
    auto waiting = receive(shot, got);
    EXPECT_EQ(*got, QList<int> { 7 });
}

// A cancel ends the wait inside the cancelling call, before any turn of the
// loop, also when a delivery's resumption is already queued; the waiter
// resumes once either way.
TEST(OneShot, FinishHereResumesTheWaiterInsideTheCall)
{
    struct Case {
        const char *what;
        bool deliveredBefore;
        int expected;
    };
    const Case cases[] = {
        { "waiting", false, 3 },
        { "resumption already queued", true, 1 },
    };
    for (const auto &c : cases) {
        auto shot = std::make_shared<OneShot<int>>();
        auto got = std::make_shared<QList<int>>();
        auto waiting = receive(shot, got);
        if (c.deliveredBefore) {
            EXPECT_TRUE(shot->finish(1));
        }
        EXPECT_EQ(shot->finishHere(3), !c.deliveredBefore) << c.what;
        EXPECT_EQ(*got, QList<int> { c.expected }) << c.what;
        EXPECT_TRUE(waiting.isReady()) << c.what;
        idle(2);
        EXPECT_EQ(got->size(), 1) << c.what << ": the queued resumption found nothing to do";
    }
}
