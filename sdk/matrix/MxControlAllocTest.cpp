// After its start the control loop runs frame after frame without allocating: its queues, records and
// callback records are sized at the start, and the frame collections come back to their pools or are
// made ahead by the cache thread. This program's global operator new counts the allocations the
// loop's thread makes while it runs a pass.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "matrix/MxControlScriptTestSupport.h"
#include "matrix/MxUtility.h"

namespace {
// Only the thread that runs the loop counts; "MX cache" makes collections for it meanwhile.
thread_local bool g_Counting = false;
std::atomic<int> g_Allocations{0};

void OnAllocation() noexcept
{
    if (g_Counting)
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
}

void CountDuringPump(bool entering)
{
    g_Counting = entering;
}
} // namespace

#include "core/CountingNewTestSupport.h"

namespace Hlm1_0 {
namespace {

TEST(MxControlAlloc, FrameTimesAllocateNothingAfterWarmUp)
{
    struct Case
    {
        const char* name;
        bool input;
        bool output;
        bool shared;
        int phases;
        int kept;
    };
    const Case cases[] = {
        {"input row", true, false, false, 1, 1},
        {"input row playing out of its buffers, two phases, three kept frames", true, true, true, 2, 3},
        {"output-only row", false, true, false, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_Input = c.input;
        s.m_Output = c.output;
        s.m_SharedBufs = c.shared;
        s.m_Phases = c.phases;
        s.m_KeptFrames = c.kept;
        r.m_F.m_RecordFlow = false;
        r.m_AnswerByState = true;
        r.m_WithCacheThread = true;
        r.Start(s);
        MxSetLogLevel(0);
        ASSERT_TRUE(r.Play({MxScriptOp::First, 0.0, c.output ? MX_MSG_HLM_CLOCK : MX_MSG_INPUT_FRAME}));
        ASSERT_TRUE(r.Play(MxSteadyFrames(1, 20, c.output, c.input)));
        const int callbacksBefore = r.m_Maker.m_Taken.load();
        g_Allocations = 0;
        r.m_pAroundPump = &CountDuringPump;
        ASSERT_TRUE(r.Play(MxSteadyFrames(21, 200, c.output, c.input)));
        r.m_pAroundPump = nullptr;
        EXPECT_EQ(g_Allocations.load(), 0);
        EXPECT_GE(r.m_Maker.m_Taken.load() - callbacksBefore, 200); // the loop did run the frames
        EXPECT_EQ(r.m_Ctl->GetDroppedFrames(), 0);
        r.End();
    }
}

} // namespace
} // namespace Hlm1_0
