#include "RestartBackoff.h"

#include <gtest/gtest.h>

namespace
{
TEST(RestartBackoffTest, EnginesEndingSoonAfterStartWaitLongerEachTime)
{
    RestartBackoff b;
    int64_t now = 0;
    // Pauses before the 1st, 2nd, ... restart of an engine that ends a second after each start.
    const int64_t expected[] = {0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int64_t pause : expected)
    {
        b.OnStarted(now);
        now += 1000;
        b.OnEnded(now);
        EXPECT_EQ(b.PauseMs(), pause);
        if (pause > 0)
        {
            EXPECT_FALSE(b.Due(now + pause - 1));
        }
        EXPECT_TRUE(b.Due(now + pause));
        now += pause;
    }
}

TEST(RestartBackoffTest, AStableRunForgetsEarlierEnds)
{
    RestartBackoff b;
    int64_t now = 0;
    for (int i = 0; i < 5; ++i)
    {
        b.OnStarted(now);
        b.OnEnded(now += 100);
        now += b.PauseMs();
    }
    ASSERT_GT(b.PauseMs(), 0);
    b.OnStarted(now);
    b.OnEnded(now += RestartBackoff::kStableRunMs);
    EXPECT_EQ(b.PauseMs(), 0);
    EXPECT_TRUE(b.Due(now));
}

TEST(RestartBackoffTest, OnlyOneRestartIsPendingAndAFailedStartCancelsIt)
{
    RestartBackoff b;
    EXPECT_FALSE(b.Due(0));
    b.OnStarted(0);
    b.OnEnded(10);
    b.OnEnded(5000); // seen again before the restart: the first end counts
    EXPECT_TRUE(b.Due(10));
    b.OnStartFailed();
    EXPECT_FALSE(b.Pending());
    EXPECT_FALSE(b.Due(100000));
}
} // namespace
