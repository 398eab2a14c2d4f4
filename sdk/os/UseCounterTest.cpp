/*
 * Checks the counter's values and results step by step on one thread. Running calls are simulated:
 * the sleep function given to UseCounterDetach moves a clock forward and releases the call when
 * its time is up. The waiting can thus be tested exactly, with no real delay.
 */
#include "os/UseCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct CounterDeleter {
    void operator()(KvUseCounter* c) const { UseCounterDelete(c); }
};
using CounterPtr = std::unique_ptr<KvUseCounter, CounterDeleter>;

CounterPtr MakeCounter()
{
    CounterPtr c(UseCounterCreate());
    EXPECT_NE(nullptr, c);
    return c;
}

TEST(UseCounter, AcquireNeedsAnAttachedFacade)
{
    CounterPtr c = MakeCounter();
    EXPECT_EQ(-1, c->load());
    EXPECT_EQ(KVAPI_E_NOT_ATTACHED, UseCounterAcquire(c.get()));
    EXPECT_EQ(-1, c->load());

    // From here the count goes 0, 1, 2 and back to 0, as two overlapping calls would drive it.
    UseCounterSetIdle(c.get());
    EXPECT_EQ(KVAPI_OK, UseCounterAcquire(c.get()));
    EXPECT_EQ(1, c->load());
    EXPECT_EQ(KVAPI_OK, UseCounterAcquire(c.get()));
    EXPECT_EQ(2, c->load());
    EXPECT_EQ(KVAPI_OK, UseCounterRelease(c.get()));
    EXPECT_EQ(KVAPI_OK, UseCounterRelease(c.get()));
    EXPECT_EQ(0, c->load());

    // An unbalanced release must not turn an idle facade into a detached one.
    EXPECT_EQ(KVAPI_E_INTERNAL, UseCounterRelease(c.get()));
    EXPECT_EQ(0, c->load());

    EXPECT_EQ(KVAPI_OK, UseCounterDetach(c.get()));
    EXPECT_EQ(-1, c->load());
    EXPECT_EQ(KVAPI_E_NOT_ATTACHED, UseCounterAcquire(c.get()));
    EXPECT_EQ(KVAPI_E_NOT_ATTACHED, UseCounterDetach(c.get()));
    // A late release must leave -1 alone; raising or lowering it would falsify the detached state.
    EXPECT_EQ(KVAPI_E_INTERNAL, UseCounterRelease(c.get()));
    EXPECT_EQ(-1, c->load());
}

TEST(UseCounter, NullCounter)
{
    EXPECT_EQ(KVAPI_E_OUT_OF_MEM, UseCounterAcquire(nullptr));
    EXPECT_EQ(KVAPI_E_OUT_OF_MEM, UseCounterRelease(nullptr));
    EXPECT_EQ(KVAPI_E_OUT_OF_MEM, UseCounterDetach(nullptr));
    // These two return nothing; the test is that they accept null without crashing.
    UseCounterSetIdle(nullptr);
    UseCounterDelete(nullptr);
}

// A call that is in progress until the simulated clock reaches its end; the detach's sleeps advance
// the clock and end the call on time.
struct RunningCall {
    KvUseCounter* counter;
    int endsAtMs;
    int nowMs = 0;
    int sleeps = 0;
    bool released = false;

    static void Sleep(void* ctx, int ms)
    {
        auto* self = static_cast<RunningCall*>(ctx);
        ++self->sleeps;
        self->nowMs += ms;
        // The flag keeps later sleeps from releasing the same call twice.
        if (!self->released && self->nowMs >= self->endsAtMs) {
            UseCounterRelease(self->counter);
            self->released = true;
        }
    }
};

TEST(UseCounter, DetachWaitsABoundedTimeForRunningCalls)
{
    // Tries fall at 0, 10, up to 90 ms. A call of 50 ms ends during the fifth sleep and the sixth
    // try detaches. One of 100 ms is still running at the tenth try, so the counter stays at 1.
    struct Case {
        int callMs;
        KVAPI_RESULT result;
        int sleeps;
        int counterAfter;
    } cases[] = {
        {0, KVAPI_OK, 0, -1},
        {50, KVAPI_OK, 5, -1},
        {90, KVAPI_OK, 9, -1},        // released just before the last try
        {100, KVAPI_E_TIMEOUT, 9, 1}, // 10 tries 10 ms apart, then give up
        {200, KVAPI_E_TIMEOUT, 9, 1},
    };
    for (const Case& c : cases) {
        CounterPtr counter = MakeCounter();
        UseCounterSetIdle(counter.get());
        RunningCall call{counter.get(), c.callMs};
        // With 0 ms no call is started, so the first try finds the counter idle and no sleep
        // happens.
        if (c.callMs > 0) {
            ASSERT_EQ(KVAPI_OK, UseCounterAcquire(counter.get()));
        }
        EXPECT_EQ(c.result, UseCounterDetach(counter.get(), &RunningCall::Sleep, &call)) << c.callMs;
        EXPECT_EQ(c.sleeps, call.sleeps) << c.callMs;
        EXPECT_EQ(c.sleeps * kUseCounterDetachSleepMs, call.nowMs) << c.callMs;
        EXPECT_EQ(c.counterAfter, counter->load()) << c.callMs;
    }
}

} // namespace
