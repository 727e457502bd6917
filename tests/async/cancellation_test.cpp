#include "async/cancellation.h"

#include <gtest/gtest.h>

TEST(CancelToken, CancelWakesEachLiveRegistrationOnceAndCopiesShareIt)
{
    CancelToken token;
    const CancelToken copy = token;
    int first = 0;
    int gone = 0;
    const auto kept = token.onCancel([&] { ++first; });
    {
        const auto ended = token.onCancel([&] { ++gone; });
    } // a wait that ended is not woken later
    EXPECT_FALSE(copy.cancelled());
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.cancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(gone, 0);

    int late = 0;
    const auto after = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1) << "a wait that starts after the cancel ends at once";
    EXPECT_FALSE(CancelToken().cancelled()) << "a new token starts afresh";
}

TEST(CancelToken, ARegistrationMayOutliveItsToken)
{
    int woken = 0;
    CancelToken::Registration registration;
    {
        CancelToken token;
        registration = token.onCancel([&] { ++woken; });
    }
    registration = {};
    EXPECT_EQ(woken, 0);
}
