#include "async/detach.h"
#include "async/pause.h"
#include "vpn/async.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> waitThenMark(std::chrono::milliseconds length, CancelToken token, std::shared_ptr<int> marks)
{
    co_await pauseFor(length, token);
    ++*marks;
}

} // namespace

TEST(PauseFor, EndsOnItsTimeOnTheLoop)
{
    auto marks = std::make_shared<int>(0);
    detach(waitThenMark(20ms, CancelToken(), marks));
    EXPECT_EQ(*marks, 0);
    ASSERT_TRUE(settle([&] { return *marks == 1; }));
    idle(2);
    EXPECT_EQ(*marks, 1);
}

// An owner cancels as it goes and the loop may never turn again: the task
// has ended, its frame freed, when cancel() returns.
TEST(PauseFor, ACancelEndsTheTaskInsideTheCancel)
{
    CancelToken token;
    auto marks = std::make_shared<int>(0);
    detach(waitThenMark(1h, token, marks));
    EXPECT_EQ(marks.use_count(), 2);
    token.cancel();
    EXPECT_EQ(*marks, 1);
    EXPECT_EQ(marks.use_count(), 1) << "the frame is gone";

    CancelToken before;
    before.cancel();
    detach(waitThenMark(1h, before, marks));
    EXPECT_EQ(*marks, 2) << "a pause under a cancelled token does not wait";
}
