/*
 * Checks the event's rules with and without threads. The single-threaded tests mostly poll with a
 * timeout of 0, so an unset event answers at once instead of blocking. The threaded tests start
 * two threads that each wait once on a shared event and count themselves when released, first for
 * an auto-reset and then for a manual-reset event.
 */
#include "os/posix/XpEventPosix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "os/Xp.h"

namespace {

TEST(XpEvent, EveryOperationBeforeCreateAnswersNotInitialized)
{
    std::unique_ptr<IXpEvent> e(GetXp()->CreateEvent());
    EXPECT_EQ(e->Set(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(e->Reset(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(e->Wait(), KVAPI_E_NOT_INITIALIZED);
    // An infinite wait must also be refused up front; on an event that was not created it would
    // otherwise never return.
    EXPECT_EQ(e->WaitTimeout(XP_INFINITE), KVAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(e->Create(false), KVAPI_OK);
    EXPECT_EQ(e->Create(true), KVAPI_E_IN_USE);
    e->Close();
    EXPECT_EQ(e->Set(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(e->Create(true), KVAPI_OK);  // made again after Close, not signalled
    EXPECT_EQ(e->WaitTimeout(0), KVAPI_E_TIMEOUT);
}

TEST(XpEvent, AutoResetEventIsClearedByTheWaitThatSeesIt)
{
    XpEventPosix e;
    ASSERT_EQ(e.Create(false), KVAPI_OK);
    EXPECT_EQ(e.WaitTimeout(0), KVAPI_E_TIMEOUT);
    ASSERT_EQ(e.Set(), KVAPI_OK);
    ASSERT_EQ(e.Set(), KVAPI_OK);  // setting twice does not count twice
    EXPECT_EQ(e.WaitTimeout(0), KVAPI_OK);
    EXPECT_EQ(e.WaitTimeout(0), KVAPI_E_TIMEOUT);
    ASSERT_EQ(e.Set(), KVAPI_OK);
    ASSERT_EQ(e.Reset(), KVAPI_OK);
    // Reset takes back a signal that no wait has used yet, so this wait has to run out.
    EXPECT_EQ(e.WaitTimeout(1), KVAPI_E_TIMEOUT);
}

TEST(XpEvent, ManualResetEventStaysSetUntilReset)
{
    XpEventPosix e;
    ASSERT_EQ(e.Create(true), KVAPI_OK);
    ASSERT_EQ(e.Set(), KVAPI_OK);
    EXPECT_EQ(e.Wait(), KVAPI_OK);
    EXPECT_EQ(e.WaitTimeout(0), KVAPI_OK);
    ASSERT_EQ(e.Reset(), KVAPI_OK);
    EXPECT_EQ(e.WaitTimeout(0), KVAPI_E_TIMEOUT);
}

// Shared by both threads through a plain pointer, so it must outlive them.
struct Waiters {
    XpEventPosix event;
    std::atomic<int> released{0};
};

void WaitOnce(void* p)
{
    auto* w = static_cast<Waiters*>(p);
    if (w->event.WaitTimeout(XP_INFINITE) == KVAPI_OK)
        w->released.fetch_add(1);
}

TEST(XpEvent, SetWakesWaitingThreads)
{
    for (const bool manual : {false, true}) {
        Waiters w;
        ASSERT_EQ(w.event.Create(manual), KVAPI_OK);
        std::unique_ptr<IXpThread> a(GetXp()->CreateThread()), b(GetXp()->CreateThread());
        ASSERT_EQ(a->Start(&WaitOnce, &w), KVAPI_OK);
        ASSERT_EQ(b->Start(&WaitOnce, &w), KVAPI_OK);
        // A manual-reset event releases every waiter at once; an auto-reset one a waiter per Set.
        w.event.Set();
        if (!manual) {
            // Until one thread has been released, a second Set could merge with the first into a
            // single signal and leave the other thread waiting for good.
            while (w.released.load() == 0)
                sched_yield();
            w.event.Set();
        }
        EXPECT_EQ(a->WaitForEndTimeout(60000), KVAPI_OK);
        EXPECT_EQ(b->WaitForEndTimeout(60000), KVAPI_OK);
        EXPECT_EQ(w.released.load(), 2) << "manual " << manual;
    }
}

// The count goes up under the event's mutex, which the thread gives up only by going to sleep, so
// a counted thread is one that a Set can release.
void WaitUntilBlocked(XpEventPosix& e, uint32_t waiters)
{
    while (e.BlockedWaiters() < waiters)
        sched_yield();
}

TEST(XpEvent, EachSetReleasesAThreadThatWasWaitingEvenWhenResetFollows)
{
    for (const bool manual : {false, true}) {
        Waiters w;
        ASSERT_EQ(w.event.Create(manual), KVAPI_OK);
        std::unique_ptr<IXpThread> a(GetXp()->CreateThread()), b(GetXp()->CreateThread());
        ASSERT_EQ(a->Start(&WaitOnce, &w), KVAPI_OK);
        ASSERT_EQ(b->Start(&WaitOnce, &w), KVAPI_OK);
        WaitUntilBlocked(w.event, 2);
        // An auto-reset event needs a Set per waiter, two Sets in a row included; a manual-reset one
        // releases both with one Set. The release is theirs: a Reset or a poll cannot take it back.
        w.event.Set();
        if (!manual) {
            // One release is handed out but the event is not signalled, so a poll from outside
            // must come back empty.
            EXPECT_EQ(w.event.WaitTimeout(0), KVAPI_E_TIMEOUT);
            w.event.Set();
        }
        w.event.Reset();
        const bool ended = a->WaitForEndTimeout(60000) == KVAPI_OK && b->WaitForEndTimeout(60000) == KVAPI_OK;
        EXPECT_TRUE(ended) << "manual " << manual;
        EXPECT_EQ(w.event.WaitTimeout(0), KVAPI_E_TIMEOUT);
        // Lets go any thread that is still blocked after a failure, one Set for each, as it would
        // otherwise go on using w after the loop body ends.
        if (!ended) {
            w.event.Set();
            w.event.Set();
        }
        a->Close();
        b->Close();
        EXPECT_EQ(w.released.load(), 2) << "manual " << manual;
    }
}

}  // namespace
