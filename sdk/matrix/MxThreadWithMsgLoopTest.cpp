/*
 * Checks which messages the loop handles, drops and deletes, and in what order. Traced messages
 * write their id to a journal when handled and again when destroyed, so a test can compare both
 * lists with what it posted. Most tests queue messages before the loop starts, or never start it,
 * which makes the outcome independent of timing. The last test does the opposite and posts from
 * several threads while the loop is being stopped.
 */
#include "matrix/MxThreadWithMsgLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "matrix/MxUtility.h"

namespace {

using Msg = MxThreadWithMsgLoop::ThreadMessage;

// Records what was handled and what was deleted, by message id.
struct Journal
{
    // Guards both lists, as the loop's thread writes them while the test thread reads.
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> handled;
    std::vector<int> deleted;

    void Handle(Msg& msg)
    {
        std::lock_guard<std::mutex> l(m);
        handled.push_back(msg.m_Word);
        cv.notify_all();
    }
    // Waits (bounded) until n messages were handled.
    bool WaitHandled(size_t n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return handled.size() >= n; });
    }
};

// Logs its own destruction, so the journal must be declared before the loop that owns the messages
// and thus outlive it.
class TracedMsg : public Msg
{
public:
    TracedMsg(Journal& j, int id, int code = 1, bool droppable = true) : Msg(code, droppable), m_J(j)
    {
        m_Word = id;
    }
    ~TracedMsg() override
    {
        std::lock_guard<std::mutex> l(m_J.m);
        m_J.deleted.push_back(m_Word);
    }

private:
    Journal& m_J;
};

// Both ends are included: Range(1, 100) has 100 entries.
std::vector<int> Range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

// The loop's edge cases. Messages are queued while no thread runs, so each batch is known exactly,
// then the loop starts and handles them.
struct LoopCase
{
    const char* name;
    // Posts the case's messages: (loop, journal).
    void (*post)(MxThreadWithMsgLoop&, Journal&);
    // Checked before the loop starts, so it shows the effect of the queue limit alone.
    int queuedAfterPosting;
    std::vector<int> handled;        // in order, after Start
    std::vector<int> deletedUnhandled; // deleted before or instead of handling
    // True when the posted messages include a stop, so the test does not wait for handled messages
    // first.
    bool loopEndsByItself;
};

// Ids 0 to 99 fill the queue; posting 100 drops id 0 and leaves 1 to 100.
void Post101Ordinary(MxThreadWithMsgLoop& loop, Journal& j)
{
    for (int i = 0; i <= 100; ++i)
        loop.PostMessage(new TracedMsg(j, i));
}

// The stop and ids 0 to 98 make 100 entries. Posting 99 then needs room; the stop at the front may
// not be dropped, so id 0 goes.
void StopFrontOfFullQueue(MxThreadWithMsgLoop& loop, Journal& j)
{
    loop.PostMessage(new TracedMsg(j, 1000, Msg::kStop));
    for (int i = 0; i < 100; ++i)
        loop.PostMessage(new TracedMsg(j, i));
}

// The stop moves ahead of 1 and 2, giving the order 1000, 1, 2, 3 and nothing to handle.
void StopBehindOthers(MxThreadWithMsgLoop& loop, Journal& j)
{
    loop.PostMessage(new TracedMsg(j, 1));
    loop.PostMessage(new TracedMsg(j, 2));
    loop.PostMessage(new TracedMsg(j, 1000, Msg::kStop));
    loop.PostMessage(new TracedMsg(j, 3));
}

// No message may be dropped, so the last post makes the queue 101 long, one beyond its maximum.
void FullOfCompletions(MxThreadWithMsgLoop& loop, Journal& j)
{
    for (int i = 0; i <= 100; ++i)
        loop.PostMessage(new TracedMsg(j, i, 5, false));
}

// The queue is full with ids 0 to 99 when 100 arrives; the search passes 50 completions and
// removes id 50.
void CompletionsAndOneOrdinary(MxThreadWithMsgLoop& loop, Journal& j)
{
    for (int i = 0; i < 50; ++i)
        loop.PostMessage(new TracedMsg(j, i, 5, false));
    loop.PostMessage(new TracedMsg(j, 50)); // the only droppable one
    for (int i = 51; i <= 100; ++i)
        loop.PostMessage(new TracedMsg(j, i, 5, false));
}

// Works on its own copy, so the caller's list stays as it was.
std::vector<int> Without(std::vector<int> v, int x)
{
    std::erase(v, x);
    return v;
}

TEST(MxThreadWithMsgLoop, QueueEdgeCases)
{
    const LoopCase cases[] = {
        {"101st post drops the eldest", Post101Ordinary, 100, Range(1, 100), {0}, false},
        {"stop at the front of a full queue stays first", StopFrontOfFullQueue, 100, {}, {0}, true},
        {"stop behind others is handled first; what follows it is deleted", StopBehindOthers, 4, {}, {}, true},
        {"a full queue of completions keeps them all", FullOfCompletions, 101, Range(0, 100), {}, false},
        {"the droppable message goes, completions stay", CompletionsAndOneOrdinary, 100,
         Without(Range(0, 100), 50), {50}, false},
    };
    for (const LoopCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lives outside the inner scope, so it also records what the loop's destructor deletes.
        Journal j;
        {
            MxThreadWithMsgLoop loop("MX Test loop", [&j](Msg& m) { j.Handle(m); }, 100);
            c.post(loop, j);
            EXPECT_EQ(loop.GetQueueSize(), c.queuedAfterPosting);
            {
                std::lock_guard<std::mutex> l(j.m);
                EXPECT_EQ(j.deleted, c.deletedUnhandled);
            }
            ASSERT_EQ(loop.Start(MxThreadConfig{}), KVAPI_OK);
            if (c.loopEndsByItself)
            {
                // The stop message ends the thread; Stop then only collects it.
                EXPECT_EQ(loop.Stop(), KVAPI_OK);
            }
            else
            {
                // Stopping sooner could delete messages before they are handled, because a stop
                // goes to the front.
                ASSERT_TRUE(j.WaitHandled(c.handled.size()));
                EXPECT_EQ(loop.Stop(), KVAPI_OK);
            }
            EXPECT_EQ(loop.GetQueueSize(), 0);
        }
        std::lock_guard<std::mutex> l(j.m);
        EXPECT_EQ(j.handled, c.handled);
        // Every message posted was deleted exactly once.
        std::vector<int> all = j.deleted;
        // Sorting brings equal ids together, so adjacent_find would point at an id that was
        // deleted twice.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    }
}

TEST(MxThreadWithMsgLoop, StopBehindOthersHandlesNothingAndDeletesAll)
{
    Journal j;
    MxThreadWithMsgLoop loop("MX Test loop", [&j](Msg& m) { j.Handle(m); }, 100);
    StopBehindOthers(loop, j);
    ASSERT_EQ(loop.Start(MxThreadConfig{}), KVAPI_OK);
    EXPECT_EQ(loop.Stop(), KVAPI_OK);
    // The loop still exists here, so the deletions seen come from its thread and from Stop, not
    // from its destructor.
    std::lock_guard<std::mutex> l(j.m);
    EXPECT_TRUE(j.handled.empty());
    std::vector<int> deleted = j.deleted;
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3, 1000}));
}

TEST(MxThreadWithMsgLoop, StopOnIdleLoopAnswersAtOnce)
{
    Journal j;
    MxThreadWithMsgLoop loop("MX Test loop", [&j](Msg& m) { j.Handle(m); }, 100);
    // No thread was started, and the stop message this call posts is removed again by the same
    // call.
    EXPECT_EQ(loop.Stop(), KVAPI_OK);
    loop.PostMessage(new TracedMsg(j, 7));
    EXPECT_EQ(loop.Stop(), KVAPI_OK); // deletes what was queued while idle
    EXPECT_EQ(loop.GetQueueSize(), 0);
    std::lock_guard<std::mutex> l(j.m);
    EXPECT_EQ(j.deleted, std::vector<int>{7});
}

TEST(MxThreadWithMsgLoop, FullQueueIsLogged)
{
    MxUtility& u = MxUtility::Instance();
    u.AddRef();
    std::mutex m;
    std::vector<std::string> lines;
    u.GetLogger().SetOutput([&](const char* t) {
        std::lock_guard<std::mutex> l(m);
        lines.emplace_back(t);
    });
    const int level = MxGetLogLevel();
    // Lets the line about the dropped message through; the old level is put back below.
    MxSetLogLevel(MX_LOG_BUFFERS);
    {
        Journal j;
        MxThreadWithMsgLoop loop("MX Test loop", nullptr, 2);
        loop.PostMessage(new TracedMsg(j, 0));
        loop.PostMessage(new TracedMsg(j, 1));
        // The third post exceeds the maximum of 2 and drops id 0, which writes the expected line.
        // The loop's destructor then posts a stop to the full queue and drops id 1.
        loop.PostMessage(new TracedMsg(j, 2));
    }
    MxSetLogLevel(level);
    auto written = [&] {
        std::lock_guard<std::mutex> l(m);
        return !lines.empty();
    };
    // Gives up after 1000 waits of 5 ms, about 5 seconds, so a missing line fails the test and
    // does not hang it.
    for (int i = 0; i < 1000 && !written(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the log thread writes it
    u.Release();
    // The earlier output function refers to the local mutex and list, so it must be replaced
    // before they go out of scope.
    u.GetLogger().SetOutput([](const char*) {});
    std::lock_guard<std::mutex> l(m);
    ASSERT_FALSE(lines.empty()); // stopping the loop may drop once more for its stop message
    EXPECT_NE(lines[0].find("Source\\MxThread2"), std::string::npos);
    EXPECT_NE(lines[0].find("Max message queue size reached => erasing eldest"), std::string::npos);
}

TEST(MxThreadWithMsgLoop, ManyThreadsPostWhileItStops)
{
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> handled{0};
        MxThreadWithMsgLoop loop("MX Test loop", [&](Msg&) { handled.fetch_add(1); }, 100);
        ASSERT_EQ(loop.Start(MxThreadConfig{}), KVAPI_OK);
        std::atomic<bool> go{true};
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&loop, &go, t] {
                // Each poster sends at least 50 messages and goes on until Stop has returned. Odd
                // ones may be dropped and even ones may not, so both paths of a full queue can be
                // taken. The codes 0 to 3 never equal the stop code.
                for (int i = 0; go.load() || i < 50; ++i)
                    loop.PostMessage(new Msg(t, (i & 1) != 0));
            });
        EXPECT_EQ(loop.Stop(), KVAPI_OK);
        go.store(false);
        // The posters use the loop by reference and have to end before it is destroyed; what they
        // posted after Stop is deleted by its destructor.
        for (auto& p : posters)
            p.join();
        EXPECT_FALSE(loop.IsRunning());
    }
}

} // namespace
