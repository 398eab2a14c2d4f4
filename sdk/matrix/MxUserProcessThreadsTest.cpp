// The callback threads: one per callback and phase, message 5 once per phase after every callback of
// it returned, and nothing a callback throws escapes its thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "matrix/MxCbThread.h"
#include "matrix/MxUserProcess.h"
#include "matrix/MxUserProcessThreads.h"

using namespace Hlm1_0;

namespace {

// Records control messages posted from the callback threads so that the test thread can wait for
// them and inspect them.
class Sink : public IMxControlSink
{
public:
    void PostControlMessage(const MxControlMsg& msg) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Messages.push_back(msg);
    }
    std::vector<MxControlMsg> Messages()
    {
        // Returns a copy made under the lock, so the caller can walk it while further messages
        // arrive.
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Messages;
    }
    // Waits (real time, bounded) for n messages.
    bool WaitFor(size_t n)
    {
        // Polls up to 2,000 times with a sleep of at least 1 ms, so a missing message fails after
        // roughly two seconds or more instead of hanging the test.
        for (int i = 0; i < 2000; ++i)
        {
            if (Messages().size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    std::mutex m_Lock;
    std::vector<MxControlMsg> m_Messages;
};

// Shared between the test and the callback threads through the context pointer; the atomics let
// both sides use it without a lock.
struct Calls
{
    std::atomic<int> m_Count{0};
    // Calls that have entered Counting and not yet left it.
    std::atomic<int> m_Inside{0};
    // Cleared by a test to hold Counting inside its call; true by default, so that it returns at
    // once.
    std::atomic<bool> m_Release{true};
};

// Raises m_Inside before it waits, so a test can tell that the call has begun although m_Count has
// not moved yet.
void Counting(KvMxData*, void* context)
{
    auto* c = static_cast<Calls*>(context);
    ++c->m_Inside;
    while (!c->m_Release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++c->m_Count;
    --c->m_Inside;
}

// Counts before throwing, because nothing after the throw would run.
void ThrowsInt(KvMxData*, void* context)
{
    ++static_cast<Calls*>(context)->m_Count;
    throw 7;
}

void ThrowsStd(KvMxData*, void* context)
{
    ++static_cast<Calls*>(context)->m_Count;
    throw std::runtime_error("callback failed");
}

// A thrown type not derived from std::exception, so a handler for that base alone would miss it.
struct Odd
{
    int m_Value = 3;
};

void ThrowsOdd(KvMxData*, void* context)
{
    ++static_cast<Calls*>(context)->m_Count;
    throw Odd{};
}

// Takes the thread settings of the third group, the one the callback threads belong to.
MxThreadConfig Group()
{
    return MxThreadConfigs().m_Groups[2];
}

// Walks through the refusals in an order where each call meets one cause: no callback, a full
// list, phase counts on both sides of 1 to 8, then everything that is refused once the threads
// run.
TEST(MxUserProcessThreads, RegistrationAndCreationAreChecked)
{
    MxUserProcess user(new MxUserProcessThreads());
    Calls calls;
    const MxThreadConfig g = Group();
    EXPECT_EQ(user.CreateThreads(1, g), KVAPI_E_NOT_INITIALIZED);
    for (int i = 0; i < MxUserProcess::kMaxCallbacks; ++i)
        ASSERT_EQ(user.AddCallback(&Counting, &calls), KVAPI_OK);
    EXPECT_EQ(user.AddCallback(&Counting, &calls), KVAPI_E_OUT_OF_RESOURCES);
    EXPECT_EQ(user.CreateThreads(0, g), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(user.CreateThreads(9, g), KVAPI_E_INVALID_ARG);
    ASSERT_EQ(user.CreateThreads(1, g), KVAPI_OK);
    EXPECT_EQ(user.CreateThreads(1, g), KVAPI_E_STARTED);
    EXPECT_EQ(user.AddCallback(&Counting, &calls), KVAPI_E_STARTED);
    // The threads hold pointers to calls, which is declared after user and so destroyed before it;
    // they must end here, not in user's destructor.
    EXPECT_EQ(user.StopThreads(), KVAPI_OK);
}

TEST(MxUserProcessThreads, ThreadsPerCallbackAndPhaseInCreationOrder)
{
    // Owned by user from its construction on; the raw pointer is kept to look at the threads.
    auto* threads = new MxUserProcessThreads();
    Sink sink;
    threads->SetControlSink(&sink);
    MxUserProcess user(threads);
    Calls a, b;
    ASSERT_EQ(user.AddCallback(&Counting, &a), KVAPI_OK);
    ASSERT_EQ(user.AddCallback(&Counting, &b), KVAPI_OK);
    ASSERT_EQ(user.CreateThreads(3, Group()), KVAPI_OK);
    std::vector<std::string> names;
    std::vector<int> ids;
    for (const MxCbThread* t : threads->GetThreads())
    {
        names.push_back(t->GetName());
        ids.push_back(t->GetId());
        EXPECT_TRUE(t->IsRunning());
    }
    // Names read phase, then callback, and the phase runs fastest: the first callback gets 0.0,
    // 1.0 and 2.0 before the second gets 0.1.
    EXPECT_EQ(names, (std::vector<std::string>{"MX CbThread 0.0", "MX CbThread 1.0", "MX CbThread 2.0",
                                               "MX CbThread 0.1", "MX CbThread 1.1", "MX CbThread 2.1"}));
    // The id carries the phase above bit 16 and the callback below: phase 2 with callback 1 gives
    // 131072 ^ 1 = 131073.
    EXPECT_EQ(ids, (std::vector<int>{0, 1 << 16, 2 << 16, 1, (1 << 16) ^ 1, (2 << 16) ^ 1}));

    // Phase 1's message comes only when both of its callbacks returned.
    b.m_Release = false;
    KvMxData data;
    data.m_Phase = 1;
    user.StartPhase(data);
    // Waits until a has returned and b is held inside its call, the state in which one of the
    // phase's two threads is still outstanding.
    for (int i = 0; i < 2000 && (a.m_Count.load() < 1 || b.m_Inside.load() < 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(a.m_Count.load(), 1);
    // Gives a message sent too early time to arrive before the sink is checked for being empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sink.Messages().empty());
    b.m_Release = true;
    ASSERT_TRUE(sink.WaitFor(1));
    const std::vector<MxControlMsg> m = sink.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].m_Code, MX_MSG_CALLBACKS_DONE);
    EXPECT_EQ(m[0].m_Index, 1);
    user.StopThreads();
}

TEST(MxUserProcessThreads, WhatACallbackThrowsStaysOnItsThread)
{
    auto* threads = new MxUserProcessThreads();
    Sink sink;
    threads->SetControlSink(&sink);
    MxUserProcess user(threads);
    Calls i, s, o;
    ASSERT_EQ(user.AddCallback(&ThrowsInt, &i), KVAPI_OK);
    ASSERT_EQ(user.AddCallback(&ThrowsStd, &s), KVAPI_OK);
    ASSERT_EQ(user.AddCallback(&ThrowsOdd, &o), KVAPI_OK);
    ASSERT_EQ(user.CreateThreads(2, Group()), KVAPI_OK);
    // The counter is read from the class, not from one thread, so only the difference counts: two
    // logged types over four frames make 8.
    const int64_t before = MxCbThread::GetNumExceptions();
    KvMxData data[2];
    for (int frame = 0; frame < 4; ++frame)
    {
        // Frames 0 to 3 use phases 0, 1, 0, 1. Waiting for frame + 1 messages ensures that a data
        // object is no longer in use before it is filled again.
        KvMxData& d = data[frame % 2];
        d.m_Phase = frame % 2;
        d.m_Frame = frame;
        user.StartPhase(d);
        ASSERT_TRUE(sink.WaitFor(static_cast<size_t>(frame + 1))) << frame;
    }
    for (const MxControlMsg& m : sink.Messages())
        EXPECT_EQ(m.m_Code, MX_MSG_CALLBACKS_DONE);
    // Four calls come from two threads per callback with two frames each, so a thread must survive
    // its first exception to reach this count.
    EXPECT_EQ(i.m_Count.load(), 4);
    EXPECT_EQ(s.m_Count.load(), 4);
    EXPECT_EQ(o.m_Count.load(), 4);
    // The int is the application's own way out; the others are logged.
    EXPECT_EQ(MxCbThread::GetNumExceptions() - before, 8);
    user.StopThreads();
}

TEST(MxUserProcessThreads, APhaseHandedOverBeforeTheStopIsReportedWithoutACall)
{
    Sink sink;
    MxCbPhase phase;
    Calls calls;
    MxCbThread thread(&sink, &phase, 2, 0, &Counting, &calls);
    // Not started: the work is set, then the thread starts and stops at once, so that only Drain
    // sees it. The stop event is set before the first step.
    ASSERT_EQ(thread.Init(), KVAPI_OK);
    // Done by hand here because no StartPhase runs; one thread means one outstanding report.
    phase.m_Pending = 1;
    KvMxData data;
    data.m_Phase = 2;
    thread.SetWork(&data);
    // Must report the phase as done without running the callback, or the engine would wait for a
    // phase that was handed over.
    thread.Drain();
    EXPECT_EQ(calls.m_Count.load(), 0);
    const std::vector<MxControlMsg> m = sink.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].m_Code, MX_MSG_CALLBACKS_DONE);
    EXPECT_EQ(m[0].m_Index, 2);
    EXPECT_EQ(thread.Exit(), KVAPI_OK);
}

} // namespace
