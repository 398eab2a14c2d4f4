/*
 * Checks the critical section and its scope guards: use before Init, nested entry, unlocking by a
 * foreign thread, closing while held, and mutual exclusion. Shared carries the lock and the
 * results between the test and its threads. It lives on the test's stack, so a test waits for its
 * threads before it returns.
 */
#include "os/posix/XpCritSecPosix.h"

#include <gtest/gtest.h>

#include <memory>

#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

namespace {

struct Shared {
    IXpCritSec* lock = nullptr;
    long counter = 0;  // guarded by lock
    KVAPI_RESULT foreignUnlock = KVAPI_OK;
};

// Stores the result instead of checking it, so that the test's own thread can judge it.
void ForeignUnlock(void* p)
{
    auto* s = static_cast<Shared*>(p);
    s->foreignUnlock = s->lock->Unlock();
}

void AddManyTimes(void* p)
{
    auto* s = static_cast<Shared*>(p);
    // The increment is a plain read and write, so without the lock two threads would lose counts.
    for (int i = 0; i < 20000; ++i) {
        XpCritSecAutoLock guard(s->lock);
        ++s->counter;
    }
}

// A failed ASSERT leaves only this helper; the calling test goes on and is marked as failed.
void RunOnThread(XpThreadFunc f, void* context)
{
    std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
    ASSERT_EQ(t->Start(f, context), KVAPI_OK);
    ASSERT_EQ(t->WaitForEndTimeout(60000), KVAPI_OK);
}

TEST(XpCritSec, UseBeforeInitAnswersNotInitialized)
{
    std::unique_ptr<IXpCritSec> cs(GetXp()->CreateCritSec());
    EXPECT_EQ(cs->Lock(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(cs->Unlock(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(cs->Init(), KVAPI_OK);
    EXPECT_EQ(cs->Init(), KVAPI_OK);
    cs->Close();
    EXPECT_EQ(cs->Lock(), KVAPI_E_NOT_INITIALIZED);
}

TEST(XpCritSec, OwnerMayEnterAgainAndOnlyTheOwnerLeaves)
{
    std::unique_ptr<IXpCritSec> cs(GetXp()->CreateCritSec());
    ASSERT_EQ(cs->Init(), KVAPI_OK);
    ASSERT_EQ(cs->Lock(), KVAPI_OK);
    ASSERT_EQ(cs->Lock(), KVAPI_OK);
    Shared s{cs.get()};
    RunOnThread(&ForeignUnlock, &s);
    EXPECT_EQ(s.foreignUnlock, KVAPI_E_NOT_LOCKED);
    EXPECT_EQ(cs->Unlock(), KVAPI_OK);
    EXPECT_EQ(cs->Unlock(), KVAPI_OK);
    // Two entries need exactly two exits; the third finds nothing held.
    EXPECT_EQ(cs->Unlock(), KVAPI_E_NOT_LOCKED);
}

TEST(XpCritSec, ClosingWhileHeldGivesItBackAndItCanBeMadeAgain)
{
    XpCritSecPosix cs;
    ASSERT_EQ(cs.Init(), KVAPI_OK);
    ASSERT_EQ(cs.Lock(), KVAPI_OK);
    ASSERT_EQ(cs.Lock(), KVAPI_OK);
    cs.Close();
    ASSERT_EQ(cs.Init(), KVAPI_OK);
    Shared s{&cs};
    RunOnThread(&AddManyTimes, &s);  // would block for ever if the old holds had survived
    EXPECT_EQ(s.counter, 20000);
}

TEST(XpCritSec, KeepsThreadsOut)
{
    std::unique_ptr<IXpCritSec> cs(GetXp()->CreateCritSec());
    ASSERT_EQ(cs->Init(), KVAPI_OK);
    Shared s{cs.get()};
    std::unique_ptr<IXpThread> a(GetXp()->CreateThread()), b(GetXp()->CreateThread());
    ASSERT_EQ(a->Start(&AddManyTimes, &s), KVAPI_OK);
    ASSERT_EQ(b->Start(&AddManyTimes, &s), KVAPI_OK);
    ASSERT_EQ(a->WaitForEndTimeout(60000), KVAPI_OK);
    ASSERT_EQ(b->WaitForEndTimeout(60000), KVAPI_OK);
    // Two threads of 20000 increments each; a smaller sum means that both were inside at once.
    EXPECT_EQ(s.counter, 40000);
}

TEST(CritSecAutoLock, HoldsForItsScopeOnly)
{
    XpCritSecPosix cs;
    ASSERT_EQ(cs.Init(), KVAPI_OK);
    {
        CritSecAutoLock outer(&cs);
        XpCritSecAutoLock inner(&cs);
        EXPECT_TRUE(outer.IsLocked());
        EXPECT_TRUE(inner.IsLocked());
    }
    // Both guards have given up their hold, so no entry is left to undo.
    EXPECT_EQ(cs.Unlock(), KVAPI_E_NOT_LOCKED);

    XpCritSecPosix uninitialised;
    CritSecAutoLock none(&uninitialised);
    // A guard whose lock attempt fails must report that it holds nothing.
    EXPECT_FALSE(none.IsLocked());
}

}  // namespace
