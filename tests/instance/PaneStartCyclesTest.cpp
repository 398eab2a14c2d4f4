// Pane start and stop cycles with frames arriving on the simulated card while a second instance
// runs on another port: the callback, the threads and the stop must not race (run under tsan).

#include "engine/PaneStart.h"

#include <gtest/gtest.h>

#include <kvapi/KvVidStd.h>

#include <atomic>
#include <string>

#include "engine/MxAvRecorderDemo.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixture.h"
#include "TestScale.h"

namespace
{
// A cycle's start allocates and writes the engine's frame pools and pane pictures, which under a
// sanitizer takes seconds. Every cycle goes through the same start, frame and stop, the
// stop finding the frame somewhere on its way; ThreadSanitizer reports two unordered accesses once
// both have happened, whichever came first, so its runs need far fewer cycles to show a race than
// the release run needs to hit one.
constexpr int kCycles = TestScaled(200, 12);

std::atomic<int64_t> g_Frames{0};

int CountFrame(MxAvRecorderDemo&, KvMxFrame*, int, int64_t)
{
    g_Frames.fetch_add(1);
    return 1;
}

void ShowPane(MxAvRecorderDemo& in, int p, int entry)
{
    PaneRecord& pane = in.m_pCurParSet->panes[p];
    pane.pane_type = 1;
    pane.source.card_id = entry;
    pane.source.quad_split_scale = 1;
    pane.source.device_index = -1;
}

TEST(PaneStartCycles, HundredsOfCyclesWithFramesWhileASecondInstanceRuns)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    SimKvaSourceFixture source;
    source.m_VidStd = KVAPI_VIDSTD_1080I50;
    source.m_Ports = {0, 1};
    f.m_Sources = {source};
    ASSERT_TRUE(SimHardware::Install({f}));
    {
        std::string log;
        MxAvRecorderDemo first;
        first.m_Log = [&log](const char* line) { log += line; };
        first.m_Sleep = [](int) {};
        first.m_Hooks.new_raw_frame = CountFrame;
        ASSERT_EQ(first.InitDeviceList(), 5);
        first.CreateSharedLocks();
        ShowPane(first, 1, 0);
        ShowPane(first, 2, 1);
        auto other = first.MakeFurtherInstance();
        other->m_Hooks.new_raw_frame = CountFrame;
        ASSERT_EQ(main_zivra_sub_output_pane(*other, 2), 1) << log;
        for (int cycle = 0; cycle < kCycles; ++cycle)
        {
            ASSERT_EQ(main_zivra_sub_output_pane(first, 1), 1) << cycle << log;
            SimHardware::AdvanceFrames(0, 0, 1);
            ASSERT_EQ(first.MxStop(-1), 0);
            ASSERT_FALSE(first.Running());
            log.clear();
        }
        other->MxStop(-1);
        EXPECT_FALSE(other->m_Attached[1]);
        other.reset();
        first.FreeSharedLocks();
    }
    SimHardware::RemoveAll();
}
} // namespace
