/*
 * Checks the mutex's result codes over its life, its recursive ownership and its recovery from a
 * holder that ended. Helper functions run on a second thread and leave their result in a Shared,
 * which the test reads after RunOnThread has waited for that thread to end.
 */
#include "os/posix/XpMutexPosix.h"

#include <gtest/gtest.h>

#include <memory>

#include "os/Xp.h"

namespace {

struct Shared {
    IXpMutex* mutex = nullptr;
    KVAPI_RESULT result = KVAPI_OK;
};

void ForeignUnlock(void* p)
{
    auto* s = static_cast<Shared*>(p);
    s->result = s->mutex->Unlock();
}

void LockAndEnd(void* p)
{
    auto* s = static_cast<Shared*>(p);
    s->result = s->mutex->Lock();
}

void RunOnThread(XpThreadFunc f, void* context)
{
    std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
    ASSERT_EQ(t->Start(f, context), KVAPI_OK);
    // Waiting for the end makes s.result safe to read without a lock, and in the abandonment test
    // it guarantees that the holder is gone.
    ASSERT_EQ(t->WaitForEndTimeout(60000), KVAPI_OK);
}

TEST(XpMutex, LifecycleResults)
{
    std::unique_ptr<IXpMutex> m(GetXp()->CreateMutex());
    EXPECT_EQ(m->Lock(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(m->Unlock(), KVAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(m->Create(), KVAPI_OK);
    EXPECT_EQ(m->Create(), KVAPI_E_IN_USE);
    m->Close();
    EXPECT_EQ(m->Lock(), KVAPI_E_NOT_INITIALIZED);
    // Close returns the object to its first state, so it can be created anew.
    EXPECT_EQ(m->Create(), KVAPI_OK);
}

TEST(XpMutex, OwnerMayLockAgainAndOtherThreadsCannotUnlock)
{
    std::unique_ptr<IXpMutex> m(GetXp()->CreateMutex());
    ASSERT_EQ(m->Create(), KVAPI_OK);
    ASSERT_EQ(m->Lock(), KVAPI_OK);
    ASSERT_EQ(m->Lock(), KVAPI_OK);
    Shared s{m.get()};
    RunOnThread(&ForeignUnlock, &s);
    EXPECT_EQ(s.result, KVAPI_E_NOT_LOCKED);
    EXPECT_EQ(m->Unlock(), KVAPI_OK);
    EXPECT_EQ(m->Unlock(), KVAPI_OK);
    // Two locks were balanced by two unlocks, so a third finds nothing held.
    EXPECT_EQ(m->Unlock(), KVAPI_E_NOT_LOCKED);
}

TEST(XpMutex, AbandonedMutexFailsOnceAndIsFreeAfterwards)
{
    XpMutexPosix m;
    ASSERT_EQ(m.Create(), KVAPI_OK);
    Shared s{&m};
    RunOnThread(&LockAndEnd, &s);  // the thread ends holding the mutex
    ASSERT_EQ(s.result, KVAPI_OK);
    EXPECT_EQ(m.Lock(), KVAPI_E_NO_PERMISSION);
    EXPECT_EQ(m.Unlock(), KVAPI_E_NOT_LOCKED);  // the failed Lock left nothing held
    EXPECT_EQ(m.Lock(), KVAPI_OK);
    EXPECT_EQ(m.Unlock(), KVAPI_OK);
}

}  // namespace
