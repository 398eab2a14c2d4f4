/*
 * Checks the named mutex through the interface that GetXp hands out. Two objects on one name play
 * two users of the same mutex, and a helper thread plays a rival holder, because a lock belongs to
 * the thread that took it. The tests follow the life of a name from creation through opening and
 * locking to its removal with the last close.
 */
#include "os/posix/XpNamedMutexPosix.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/Xp.h"
#include "os/posix/PosixShmTestSupport.h"

namespace {

using MutexPtr = std::unique_ptr<IXpNamedMutex>;

MutexPtr Make()
{
    return MutexPtr(GetXp()->CreateNamedMutex());
}

class XpNamedMutexTest : public ::testing::Test {
protected:
    PosixShmTestNames names;
};

TEST_F(XpNamedMutexTest, OnlyTheFirstCreatorSucceeds)
{
    const std::string name = names.Make("first");
    MutexPtr a = Make(), b = Make();
    EXPECT_EQ(a->Lock(0), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(a->Unlock(), KVAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(a->Create(name.c_str()), KVAPI_OK);
    EXPECT_EQ(b->Create(name.c_str()), KVAPI_E_IN_USE);
    EXPECT_EQ(b->Lock(0), KVAPI_E_NOT_INITIALIZED);  // holds nothing
    // The name exists already, so this opens it; the failed Create before it left b free to be
    // attached.
    EXPECT_EQ(b->CreateOrOpen(name.c_str()), KVAPI_OK);
    EXPECT_EQ(b->Lock(0), KVAPI_OK);
    EXPECT_EQ(b->Unlock(), KVAPI_OK);
}

TEST_F(XpNamedMutexTest, OpenTakesTheFullNameUnchanged)
{
    const std::string name = names.Make("open");
    MutexPtr maker = Make(), opener = Make();
    ASSERT_EQ(maker->Create(name.c_str()), KVAPI_OK);
    // Create puts "Global\" in front of the name and Open adds nothing, so the bare name finds no
    // object.
    EXPECT_EQ(opener->Open(name.c_str()), KVAPI_E_NOT_FOUND);
    ASSERT_EQ(opener->Open(("Global\\" + name).c_str()), KVAPI_OK);
    char buf[100];
    ASSERT_EQ(opener->GetName(buf, sizeof buf), KVAPI_OK);
    EXPECT_EQ(buf, "Global\\" + name);
    // Five bytes cannot hold even the "Global\" prefix.
    EXPECT_EQ(opener->GetName(buf, 5), KVAPI_E_BUF_TOO_SMALL);
    // The opener may release what it locked.
    EXPECT_EQ(opener->Lock(XP_INFINITE), KVAPI_OK);
    EXPECT_EQ(opener->Unlock(), KVAPI_OK);
    EXPECT_EQ(maker->Lock(0), KVAPI_OK);
}

TEST_F(XpNamedMutexTest, NamesMustFitOneHundredBytes)
{
    MutexPtr m = Make();
    EXPECT_EQ(m->Create(std::string(93, 'n').c_str()), KVAPI_E_BUF_TOO_SMALL);  // "Global\" makes it 100
    EXPECT_EQ(m->CreateOrOpen(std::string(93, 'n').c_str()), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(m->Open(std::string(100, 'n').c_str()), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(m->Create(nullptr), KVAPI_E_INVALID_ARG);
    std::string name = names.Make("len");
    // Pads to exactly 92 characters, the longest that fits: 7 + 92 + the terminating zero = 100.
    // The made name must be shorter than that, since the subtraction is unsigned.
    name += std::string(92 - name.size(), 'n');
    EXPECT_EQ(m->Create(name.c_str()), KVAPI_OK);
}

TEST_F(XpNamedMutexTest, LastCloseRemovesTheMutex)
{
    const std::string name = names.Make("gone");
    MutexPtr a = Make(), b = Make();
    ASSERT_EQ(a->Create(name.c_str()), KVAPI_OK);
    ASSERT_EQ(b->Open(("Global\\" + name).c_str()), KVAPI_OK);
    a->Close();
    EXPECT_EQ(a->Lock(0), KVAPI_E_NOT_INITIALIZED);
    // b still has the mutex open, so the name lives on and a closed object can attach to it again.
    EXPECT_EQ(a->Open(("Global\\" + name).c_str()), KVAPI_OK);
    // Destroying the objects must let go of the name just as Close does.
    a.reset();
    b.reset();
    MutexPtr c = Make();
    EXPECT_EQ(c->Open(("Global\\" + name).c_str()), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(c->Create(name.c_str()), KVAPI_OK);
}

struct Other {
    IXpNamedMutex* mutex = nullptr;
    KVAPI_RESULT tryLock = KVAPI_OK;
    KVAPI_RESULT unlock = KVAPI_OK;
};

void TryFromOtherThread(void* p)
{
    auto* o = static_cast<Other*>(p);
    // Unlock comes first, while this thread holds nothing. After a successful Lock it would
    // release that lock instead of testing a stranger's release.
    o->unlock = o->mutex->Unlock();
    o->tryLock = o->mutex->Lock(0);
}

void LockAndEnd(void* p)
{
    auto* o = static_cast<Other*>(p);
    // Ends without Unlock on purpose; the caller only wants to know whether the lock could be had.
    o->tryLock = o->mutex->Lock(XP_INFINITE);
}

void RunOnThread(XpThreadFunc f, void* context)
{
    std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
    // A failed ASSERT here returns from this helper only, and the calling test goes on.
    ASSERT_EQ(t->Start(f, context), KVAPI_OK);
    ASSERT_EQ(t->WaitForEndTimeout(60000), KVAPI_OK);
}

TEST_F(XpNamedMutexTest, HolderMayLockAgainAndOthersNeitherTakeNorReleaseIt)
{
    const std::string name = names.Make("hold");
    MutexPtr mine = Make(), theirs = Make();
    ASSERT_EQ(mine->Create(name.c_str()), KVAPI_OK);
    ASSERT_EQ(theirs->Open(("Global\\" + name).c_str()), KVAPI_OK);
    ASSERT_EQ(mine->Lock(XP_INFINITE), KVAPI_OK);
    ASSERT_EQ(mine->Lock(0), KVAPI_OK);
    Other o{theirs.get()};
    RunOnThread(&TryFromOtherThread, &o);
    EXPECT_EQ(o.unlock, KVAPI_E_NOT_LOCKED);
    EXPECT_EQ(o.tryLock, KVAPI_E_TIMEOUT);
    EXPECT_EQ(mine->Unlock(), KVAPI_OK);
    EXPECT_EQ(mine->Unlock(), KVAPI_OK);
    // Two locks need two unlocks; the third finds nothing held.
    EXPECT_EQ(mine->Unlock(), KVAPI_E_NOT_LOCKED);
    RunOnThread(&TryFromOtherThread, &o);
    EXPECT_EQ(o.tryLock, KVAPI_OK);  // the thread ended holding it: abandoned
    EXPECT_EQ(mine->Lock(XP_INFINITE), KVAPI_OK);
}

TEST_F(XpNamedMutexTest, ClosingGivesBackWhatTheCloserHolds)
{
    const std::string name = names.Make("close");
    MutexPtr keeper = Make(), holder = Make();
    ASSERT_EQ(keeper->Create(name.c_str()), KVAPI_OK);
    ASSERT_EQ(holder->CreateOrOpen(name.c_str()), KVAPI_OK);
    ASSERT_EQ(holder->Lock(XP_INFINITE), KVAPI_OK);
    // Locked twice, so Close has to undo the whole nesting and not just one level.
    ASSERT_EQ(holder->Lock(XP_INFINITE), KVAPI_OK);
    holder->Close();
    Other o{keeper.get()};
    // keeper still has the name open, so the thread waits on the same mutex that holder closed.
    RunOnThread(&LockAndEnd, &o);
    EXPECT_EQ(o.tryLock, KVAPI_OK);
}

}  // namespace
