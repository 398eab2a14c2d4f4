/*
 * Exercises the thread object end to end: argument checks, one start per thread, waiting, closing,
 * names, priorities and affinity. Some tests go through the factory interface, while those that
 * read the recorded state use XpThreadPosix directly. Thread functions report through an object on
 * the test's stack, so a test waits, closes or receives an event before that object goes out of
 * scope. Where a thread must still be running, Gate holds it until the test has made its calls, so
 * the result doesn't depend on scheduling.
 */
#include "os/posix/XpThreadPosix.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "os/Xp.h"

namespace {

// Holds a thread at a known point. The event is created in the constructor, so it exists before a
// thread can wait on it.
struct Gate {
    std::unique_ptr<IXpEvent> go{GetXp()->CreateEvent()};
    std::atomic<int> runs{0};
    char name[32] = {};
    Gate() { go->Create(true); }
};

void WaitAtGate(void* p)
{
    auto* g = static_cast<Gate*>(p);
    g->go->Wait();
    // Read by the thread itself and only after the gate opens, so a name set before Set() is the
    // one recorded.
    pthread_getname_np(pthread_self(), g->name, sizeof g->name);
    g->runs.fetch_add(1);
}

void Count(void* p)
{
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
}

TEST(XpThread, StartRunsTheFunctionOnceAndOnlyOnce)
{
    std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
    EXPECT_EQ(t->Start(nullptr, nullptr), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(t->WaitForEnd(), KVAPI_E_NOT_INITIALIZED);  // no thread was made

    std::atomic<int> runs{0};
    // The refused start above must leave the object usable, so this one succeeds.
    ASSERT_EQ(t->Start(&Count, &runs), KVAPI_OK);
    EXPECT_EQ(t->WaitForEnd(), KVAPI_OK);
    EXPECT_EQ(t->WaitForEnd(), KVAPI_OK);
    EXPECT_EQ(runs.load(), 1);
    // A finished and joined thread still occupies the object; Close() is what frees it.
    EXPECT_EQ(t->Start(&Count, &runs), KVAPI_E_IN_USE);  // also after the first has ended

    t->Close();  // releases the thread: the object can run another
    ASSERT_EQ(t->Start(&Count, &runs), KVAPI_OK);
    // No wait comes before this Close(), so the count of 2 below holds only if Close() waits for
    // the thread to end.
    t->Close();
    EXPECT_EQ(runs.load(), 2);
}

TEST(XpThread, OperationsWithoutAThreadAnswerNotInitialized)
{
    XpThreadPosix t;
    EXPECT_EQ(t.SetName("x"), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(t.SetPriority(0, XP_THREAD_PRIORITY_NORMAL), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(t.SetPriorityLevel(2), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(t.WaitForEnd(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(t.WaitForEndTimeout(0), KVAPI_E_NOT_INITIALIZED);
    t.Close();
}

TEST(XpThread, AffinityMaskIsKeptAndCheckedBeforeAnyChange)
{
    XpThreadPosix t;
    // Affinity is accepted before a start, unlike name and priority. Processors 0 and 2 set bits 0
    // and 2: 1 + 4 = 5.
    EXPECT_EQ(t.SetAffinity({0, 2}), KVAPI_OK);
    EXPECT_EQ(t.GetAffinityMask(), 5u);
    // Processor 32 has no bit in a 32-bit mask. The list also holds a valid 0, so the mask staying
    // 5 shows that the whole list is checked before anything is stored.
    EXPECT_EQ(t.SetAffinity({0, 32}), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(t.SetAffinity({-1}), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(t.GetAffinityMask(), 5u);
    EXPECT_EQ(t.SetAffinity({}), KVAPI_OK);
    EXPECT_EQ(t.GetAffinityMask(), 0u);

    // A mask naming processors this machine lacks is not an error.
    std::atomic<int> runs{0};
    ASSERT_EQ(t.Start(&Count, &runs), KVAPI_OK);
    EXPECT_EQ(t.SetAffinity({0, 31}), KVAPI_OK);
    EXPECT_EQ(t.GetAffinityMask(), 0x80000001u);
    t.Close();
}

// Stores the kernel's thread id, which the tgkill probe below needs; a pthread_t wouldn't do.
void RecordThreadId(void* p)
{
    static_cast<std::atomic<pid_t>*>(p)->store(gettid());
}

TEST(XpThread, AffinityOfAnEndedThreadLeavesTheCallerAlone)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // Finds the first processor that the caller may use and that the 32-bit mask can name.
    int first = 0;
    while (first < 32 && !CPU_ISSET(first, &before))
        ++first;
    // With a single processor, pinning the caller by mistake would leave its mask unchanged and
    // the test would prove nothing.
    if (CPU_COUNT(&before) < 2 || first >= 32)
        GTEST_SKIP() << "needs two processors";

    std::atomic<pid_t> tid{0};
    XpThreadPosix t;
    // The loop below first waits for the id, then probes with signal 0, which delivers nothing and
    // fails once the kernel no longer knows the thread.
    ASSERT_EQ(t.Start(&RecordThreadId, &tid), KVAPI_OK);
    // Ended but not yet waited for.
    while (tid.load() == 0 || syscall(SYS_tgkill, getpid(), tid.load(), 0) == 0)
        sched_yield();
    // To sched_setaffinity an id of 0 means the calling thread, so using a cleared id here would
    // pin the test itself to one processor.
    EXPECT_EQ(t.SetAffinity({first}), KVAPI_OK);
    cpu_set_t after;
    CPU_ZERO(&after);
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    // Restores the caller's mask even when the expectation above failed, so later tests aren't
    // pinned.
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(t.WaitForEnd(), KVAPI_OK);
}

TEST(XpThread, PrioritiesAreCheckedAndRecordedEvenWhenTheSystemRefusesToRaiseThem)
{
    Gate gate;
    XpThreadPosix t;
    ASSERT_EQ(t.Start(&WaitAtGate, &gate), KVAPI_OK);
    EXPECT_EQ(t.SetPriorityLevel(6), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(t.SetPriorityLevel(-1), KVAPI_E_INVALID_ARG);
    // Level 5 is the highest one accepted and maps to the time-critical priority.
    EXPECT_EQ(t.SetPriorityLevel(5), KVAPI_OK);
    EXPECT_EQ(t.GetPriority(), XP_THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(t.SetPriority(0, 3), KVAPI_E_INTERNAL);  // no such priority
    EXPECT_EQ(t.GetPriority(), XP_THREAD_PRIORITY_TIME_CRITICAL);
    // Policy 7 is accepted just as 0 is; the priority decides the result.
    EXPECT_EQ(t.SetPriority(7, XP_THREAD_PRIORITY_LOWEST), KVAPI_OK);
    EXPECT_EQ(t.GetPriority(), XP_THREAD_PRIORITY_LOWEST);
    gate.go->Set();
    EXPECT_EQ(t.WaitForEnd(), KVAPI_OK);
}

TEST(XpThread, LongNamesAreKeptWholeAndShortenedForTheSystem)
{
    Gate gate;
    XpThreadPosix t;
    ASSERT_EQ(t.Start(&WaitAtGate, &gate), KVAPI_OK);
    EXPECT_EQ(t.SetName(nullptr), KVAPI_E_INVALID_ARG);
    // 17 bytes long. Linux keeps 15 plus the terminator, so the thread sees the name cut after
    // "12.".
    EXPECT_EQ(t.SetName("MX CbThread 12.34"), KVAPI_OK);
    gate.go->Set();
    ASSERT_EQ(t.WaitForEnd(), KVAPI_OK);
    EXPECT_EQ(t.GetFullName(), "MX CbThread 12.34");
    EXPECT_STREQ(gate.name, "MX CbThread 12.");
    EXPECT_EQ(t.SetName("after the end"), KVAPI_OK);
}

TEST(XpThread, SystemNamesNeverSplitACharacter)
{
    EXPECT_EQ(XpThreadPosix::SystemThreadName("short"), "short");
    EXPECT_EQ(XpThreadPosix::SystemThreadName("exactly15chars!"), "exactly15chars!");
    // "Zeile" + 5 two-byte characters: the 15th byte is the first half of one.
    const std::string umlauts = "Zeile\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC";
    // 5 + 5 x 2 = 15 bytes: five of the six two-byte characters fit exactly.
    EXPECT_EQ(XpThreadPosix::SystemThreadName(umlauts), "Zeile\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6");
    // 9 + 3 x 2 = 15 bytes, so the fourth two-byte character is dropped.
    EXPECT_EQ(XpThreadPosix::SystemThreadName("Zeile1234\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4"),
              "Zeile1234\xC3\xA4\xC3\xB6\xC3\xBC");
}

TEST(XpThread, TimedWaitForEndReportsARunningThread)
{
    Gate gate;
    XpThreadPosix t;
    ASSERT_EQ(t.Start(&WaitAtGate, &gate), KVAPI_OK);
    // The gate is still closed, so the thread can't have ended; a timeout of 0 just polls.
    EXPECT_EQ(t.WaitForEndTimeout(0), KVAPI_E_TIMEOUT);
    gate.go->Set();
    EXPECT_EQ(t.WaitForEndTimeout(60000), KVAPI_OK);
    EXPECT_EQ(t.WaitForEndTimeout(0), KVAPI_OK);
    EXPECT_EQ(gate.runs.load(), 1);
}

struct SelfOwned {
    IXpThread* thread = nullptr;
    std::unique_ptr<IXpEvent> started{GetXp()->CreateEvent()};
    std::unique_ptr<IXpEvent> done{GetXp()->CreateEvent()};
    KVAPI_RESULT waitOnSelf = KVAPI_OK;
};

void DeleteOwnThreadObject(void* p)
{
    auto* s = static_cast<SelfOwned*>(p);
    // Waits until Start() has returned in the test, so the object isn't deleted while its own
    // Start() is still running.
    s->started->Wait();
    // Written before `done` is set, and the test reads it only after receiving that event.
    s->waitOnSelf = s->thread->WaitForEnd();
    delete s->thread;  // the thread lets itself go instead of waiting for itself
    s->done->Set();
}

TEST(XpThread, AThreadMayDeleteItsOwnObjectButNotWaitForItself)
{
    SelfOwned s;
    s.started->Create(false);
    s.done->Create(false);
    // A raw pointer, because ownership passes to the thread function, which deletes it.
    s.thread = GetXp()->CreateThread();
    ASSERT_EQ(s.thread->Start(&DeleteOwnThreadObject, &s), KVAPI_OK);
    s.started->Set();
    // The test waits on the event because the thread object may already be gone.
    ASSERT_EQ(s.done->WaitTimeout(60000), KVAPI_OK);
    EXPECT_EQ(s.waitOnSelf, KVAPI_E_INTERNAL);
}

struct NamesItself {
    IXpThread* thread = nullptr;
    KVAPI_RESULT named = KVAPI_E_INTERNAL;
};

void NameOwnThread(void* p)
{
    auto* s = static_cast<NamesItself*>(p);
    s->named = s->thread->SetName("worker");
}

TEST(XpThread, TheFunctionFindsItsThreadObjectCompleteFromItsFirstStep)
{
    // Repeated to give a race between Start() filling the object and the new thread using it a
    // chance to show.
    for (int i = 0; i < 50; ++i) {
        NamesItself s;
        std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
        s.thread = t.get();
        ASSERT_EQ(t->Start(&NameOwnThread, &s), KVAPI_OK);
        ASSERT_EQ(t->WaitForEnd(), KVAPI_OK);
        ASSERT_EQ(s.named, KVAPI_OK) << i;
    }
}

void Throw(void*)
{
    throw std::runtime_error("bad frame");
}

// An exception that escapes a thread's entry function calls std::terminate, so the entry must
// catch it, and the wait then ends normally.
TEST(XpThread, AnExceptionEndsOnlyItsThread)
{
    XpThreadPosix t;
    ASSERT_EQ(t.Start(&Throw, nullptr), KVAPI_OK);
    EXPECT_EQ(t.WaitForEnd(), KVAPI_OK);
}

}  // namespace
