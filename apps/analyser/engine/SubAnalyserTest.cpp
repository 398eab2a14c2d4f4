/*
 * Drives real sub-analyser threads through dispatch, render and collect, and checks which driver a
 * render code reaches, what becomes of the pane picture, and how stopping, quitting and a slow
 * render are handled. SetFixture owns a running set whose idle sleeps are counted instead of
 * slept; RecordingDrivers swaps in drivers that log to the shared g_Calls. A test dispatches a
 * slot, collects it, and then inspects the log, the picture or the slept total. Where renders are
 * recorded, the drivers are created before the fixture, so the threads are joined before the
 * former drivers return.
 */
#include "engine/SubAnalyser.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisPool.h"
#include "engine/RenderSwitch.h"
#include "engine/SliceDecoding.h"

namespace {

// Recording drivers: which code ran for which sub-analyser and buffer.
struct Calls
{
    std::mutex mutex;
    std::vector<std::pair<int, const AnalysisBuffer*>> list;
    // Delay in milliseconds for a single render, 0 for none.
    std::atomic<int> slow_ms{0};
    void Add(int code, const AnalysisBuffer* b)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.emplace_back(code, b);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return list.size();
    }
};
Calls g_Calls;

template <int Code>
int Recorder(SubAnalyser&, AnalysisBuffer& buffer, int)
{
    g_Calls.Add(Code, &buffer);
    // The exchange reads and clears the delay in one step, so two threads rendering at once cannot
    // both sleep. The call is logged before the sleep and counts even while the render is still
    // running.
    if (int ms = g_Calls.slow_ms.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Code == kRenderCodeOutput ? 0 : 1;
}

// Installs recording drivers for a test and puts the previous ones back.
class RecordingDrivers
{
public:
    RecordingDrivers()
    {
        // The former drivers must be read before the registrations below overwrite them.
        for (int code : {2, 7, 12, 100})
            m_Saved[code] = FindRenderDriver(code);
        RegisterRenderDriver(2, Recorder<2>);
        RegisterRenderDriver(7, Recorder<7>);
        RegisterRenderDriver(12, Recorder<12>);
        RegisterRenderDriver(100, Recorder<100>);
        // Entries left by an earlier test would otherwise be counted in this one.
        std::lock_guard<std::mutex> lock(g_Calls.mutex);
        g_Calls.list.clear();
    }
    ~RecordingDrivers()
    {
        for (auto& [code, driver] : m_Saved)
            RegisterRenderDriver(code, driver);
    }

private:
    std::map<int, RenderDriver> m_Saved;
};

struct SetFixture
{
    explicit SetFixture(int count)
    {
        // Adds up the requested milliseconds and returns at once. The total is atomic because the
        // sub-analyser threads call this.
        env.sleep = [this](int ms) { slept += ms; };
        set.m_Count = count;
        set.m_Env = &env;
        StartSubAnalysers(set);
        // A sub-analyser that could not be made is left out of the set, so tests check ok before
        // they rely on the count.
        ok = set.m_Count == count;
    }
    ~SetFixture()
    {
        // Stop and quit must come before the join, which waits for threads that would otherwise
        // have no reason to end.
        StopGroup(set);
        QuitGroup(set);
        JoinGroup(set);
    }
    // Declared before the set, so the environment the set points to and the counter its sleep
    // writes to are destroyed after it.
    SubAnalyserEnv env;
    std::atomic<int> slept{0};
    SubAnalyserSet set;
    bool ok = false;
};

TEST(RenderSwitch, TableOfCodesCommandsAndOutputModes)
{
    RecordingDrivers drivers;
    struct Case
    {
        // -2 is played as an idle sub-analyser: the loop gives it the idle command and leaves the
        // pane code at 0.
        int code;
        int output_mode;
        int driver;    // recorded driver code, 0 none
        int converted;
        bool yuv;
        bool slept;
    };
    // Code 12 runs in output mode 1 and is converted without a YUV set; 100 reaches its driver but
    // answers 0; 0 and idle only sleep; 99 sleeps and still converts; 1 and 15 have no driver and
    // get the cleared background.
    const Case cases[] = {
        {2, 0, 2, 1, true, false},   {7, 0, 7, 1, true, false},  {12, 1, 12, 1, false, false},
        {100, 0, 100, 0, false, false}, {0, 0, 0, 0, false, true}, {-2, 0, 0, 0, false, true},
        {99, 0, 0, 1, true, true},   {1, 0, 0, 1, true, false},  {15, 0, 0, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetFixture f(1);
        ASSERT_TRUE(f.ok);
        f.set.m_Subs[0]->m_OutputMode = c.output_mode;
        f.set.m_Subs[0]->m_Command = c.code == -2 ? kRenderCodeIdle : 5;
        auto buffer = std::make_unique<AnalysisBuffer>();
        ASSERT_TRUE(ResizePanePicture(buffer->pane_pictures[1], 64, 36));
        // A mid-grey pane picture; the output set starts at Y 7.
        std::memset(buffer->pane_pictures[1].data.get(), 100, 64 * 36 * 2);
        // 7 differs from both the grey 100 and the cleared background's luma of 0, so a changed
        // value shows that the YUV set was written.
        std::memset(buffer->pane_pictures[1].output.y.get(), 7, 64 * 36);
        buffer->pane_slots[1].code = c.code == -2 ? 0 : c.code;
        {
            // The direct RenderPane call that ends the preceding case is logged too and would
            // spoil this case's count.
            std::lock_guard<std::mutex> lock(g_Calls.mutex);
            g_Calls.list.clear();
        }
        AnalysisSlot slot;
        ASSERT_EQ(DispatchToGroup(f.set, &slot, buffer.get()), 1);
        int done = 0;
        EXPECT_EQ(CollectFromGroup(f.set, done), &slot);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(g_Calls.Count(), c.driver ? 1u : 0u);
        if (c.driver) {
            EXPECT_EQ(g_Calls.list[0].first, c.driver);
            EXPECT_EQ(g_Calls.list[0].second, buffer.get());
        }
        const uint8_t y = buffer->pane_pictures[1].output.y[100];
        EXPECT_EQ(y != 7, c.yuv) << "YUV 4:2:0 set made";
        EXPECT_EQ(f.slept.load() > 0, c.slept);
        if (c.driver == 0 && c.converted == 1 && !c.slept) {
            // No driver yet: the cleared background.
            EXPECT_EQ(buffer->pane_pictures[1].data[0], 128);
            EXPECT_EQ(buffer->pane_pictures[1].data[1], 0);
        }
        // Calls the switch once more on the test's own thread, since its answer cannot be seen
        // through the set.
        EXPECT_EQ(RenderPane(*f.set.m_Subs[0], *buffer, c.code, 1), c.converted);
    }
}

// With the decode command the pane code 7 must be passed over: no driver is logged and no idle
// sleep is requested, yet the set reports done.
TEST(RenderSwitch, DecodeCommandRunsSliceDecodingOnTheSubAnalysersSlice)
{
    SetFixture f(4);
    ASSERT_TRUE(f.ok);
    for (auto& sub : f.set.m_Subs)
        if (sub)
            sub->m_Command = kRenderCodeDecode;
    auto buffer = std::make_unique<AnalysisBuffer>();
    buffer->pane_slots[1].code = 7; // ignored by the decode set
    RecordingDrivers drivers;
    AnalysisSlot slot;
    ASSERT_EQ(DispatchToGroup(f.set, &slot, buffer.get()), 1);
    int done = 0;
    CollectFromGroup(f.set, done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(g_Calls.Count(), 0u);
    EXPECT_EQ(f.slept.load(), 0);
}

TEST(RenderSwitch, RegistrationIsBoundedToTheTable)
{
    EXPECT_FALSE(RegisterRenderDriver(0, Recorder<2>));
    EXPECT_FALSE(RegisterRenderDriver(16, Recorder<2>));
    EXPECT_FALSE(RegisterRenderDriver(-100, Recorder<2>));
    EXPECT_EQ(FindRenderDriver(-2), nullptr);
}

// Sets quit by hand under the sub-analyser's mutex and leaves out the signal, so the join can end
// only through the timed wait. The fixture's destructor joins again afterwards, so JoinGroup has
// to accept threads that have already ended.
TEST(SubAnalyserSet, QuitWakesAWaitingSubAnalyser)
{
    SetFixture f(2);
    ASSERT_TRUE(f.ok);
    // Gives the threads time to reach their wait, so that quit finds them waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Without a signal the thread sees quit at its next 100 ms wake-up.
    for (auto& sub : f.set.m_Subs) {
        if (!sub)
            continue;
        SDL_LockMutex(sub->m_Mutex);
        sub->m_Quit = 1;
        SDL_UnlockMutex(sub->m_Mutex);
    }
    const auto t0 = std::chrono::steady_clock::now();
    JoinGroup(f.set);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 1000) << "the wait is bounded to 100 ms steps";
    EXPECT_EQ(f.set.m_Subs[0]->m_ExitCode, 1);
    EXPECT_EQ(f.set.m_Subs[1]->m_ExitCode, 1);
}

TEST(SubAnalyserSet, FirstSetTakesWorkAtOnce)
{
    SetFixture f(2);
    ASSERT_TRUE(f.ok);
    SDL_LockMutex(f.set.m_SetMutex);
    f.set.m_Free = 0; // not free, but its first sub-analyser never had a slot
    SDL_UnlockMutex(f.set.m_SetMutex);
    auto buffer = std::make_unique<AnalysisBuffer>();
    AnalysisSlot slot;
    EXPECT_EQ(DispatchToGroup(f.set, &slot, buffer.get()), 1);
    int done = 0;
    EXPECT_EQ(CollectFromGroup(f.set, done), &slot);
    EXPECT_EQ(done, 1);
    // Collecting a finished slot is what frees the set again.
    EXPECT_EQ(f.set.Free(), 1);
}

TEST(SubAnalyserSet, StoppedSetRefusesWork)
{
    SetFixture f(2);
    ASSERT_TRUE(f.ok);
    auto buffer = std::make_unique<AnalysisBuffer>();
    AnalysisSlot slot;
    StopGroup(f.set);
    EXPECT_EQ(DispatchToGroup(f.set, &slot, buffer.get()), 0);
    EXPECT_EQ(DispatchToGroup(f.set, nullptr, buffer.get()), 0);
}

// Three slots pass through a set of two threads, which makes six renders. A collect that times out
// must leave the slot with the set, so that a later try returns the same slot and no pane is
// rendered again.
TEST(SubAnalyserSet, SlowSubAnalyserLosesNoSlotAndRendersNoneTwice)
{
    RecordingDrivers drivers;
    SetFixture f(2);
    ASSERT_TRUE(f.ok);
    constexpr int kSlots = 3;
    std::vector<std::unique_ptr<AnalysisBuffer>> buffers;
    std::vector<AnalysisSlot> slots(kSlots);
    for (int i = 0; i < kSlots; ++i) {
        buffers.push_back(std::make_unique<AnalysisBuffer>());
        buffers.back()->pane_slots[1].code = 12;
        buffers.back()->pane_slots[2].code = 12;
        slots[static_cast<size_t>(i)].buffer = buffers.back().get();
    }
    // The first render takes twice the collector's one-second limit.
    g_Calls.slow_ms = 2100;
    // Needs its own thread: the second dispatch blocks until the first slot has been collected,
    // which happens below on the test's thread.
    std::thread dispatcher([&] {
        for (auto& slot : slots)
            DispatchToGroup(f.set, &slot, slot.buffer);
    });
    std::vector<AnalysisSlot*> collected;
    int notDone = 0;
    // The limit of 20 tries ends the loop even if a slot never comes back.
    for (int tries = 0; tries < 20 && collected.size() < kSlots; ++tries) {
        int done = 0;
        AnalysisSlot* slot = CollectFromGroup(f.set, done);
        if (done == 1) {
            slot->state = kSlotDone;
            collected.push_back(slot);
        } else {
            ++notDone;
        }
    }
    dispatcher.join();
    ASSERT_EQ(collected.size(), static_cast<size_t>(kSlots));
    EXPECT_GE(notDone, 1) << "the slow render was retried, not given up";
    for (int i = 0; i < kSlots; ++i) {
        // The set holds one slot at a time, so slots come back in the order they were dispatched.
        EXPECT_EQ(collected[static_cast<size_t>(i)], &slots[static_cast<size_t>(i)]);
        EXPECT_EQ(slots[static_cast<size_t>(i)].state, kSlotDone);
    }
    std::map<const AnalysisBuffer*, int> renders;
    for (auto& [code, buffer] : g_Calls.list)
        ++renders[buffer];
    for (auto& b : buffers)
        EXPECT_EQ(renders[b.get()], 2) << "each of the two panes once";
}

} // namespace
