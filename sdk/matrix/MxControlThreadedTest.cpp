// The engine run whole through the public Matrix process: its control thread and cache thread with
// stage doubles whose own threads post the interrupts and answer the stages at a stepped clock.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <kvapi/KvMxProcess.h>
#include <kvapi/KvVidStd.h>

#include "matrix/MxEngineRegistry.h"
#include "matrix/MxProcessImplTestSupport.h"
#include "matrix/MxThreadedStageTestSupport.h"

namespace Hlm1_0 {
namespace {

// What the application's callback saw.
struct Seen
{
    std::mutex m_Mutex;
    std::vector<int64_t> m_Frames;
    int m_Skipped = 0;

    static void Callback(KvMxData* data, void* context)
    {
        auto* self = static_cast<Seen*>(context);
        std::lock_guard<std::mutex> l(self->m_Mutex);
        self->m_Frames.push_back(data->m_Frame);
        self->m_Skipped += data->m_NumSkipped;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> l(m_Mutex);
        return m_Frames.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m_Mutex);
        m_Frames.clear();
        m_Skipped = 0;
    }
};

class MxControlThreadedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MxRegisterEngines();
        RegisterMxStageFactory(&f);
        MxMakeFullCard(card);
        ASSERT_EQ(p.AttachRowToInput(0, MxOnePort(card, KVAPI_VIDSTD_1080I50, 1)), KVAPI_OK);
        ASSERT_EQ(p.SetRowConfig(0, MxEnabledRow()), KVAPI_OK);
        ASSERT_EQ(p.AddFrameCallback(&Seen::Callback, &seen), KVAPI_OK);
    }
    void TearDown() override
    {
        p.Stop();
        p.Reset();
        RegisterMxStageFactory(nullptr);
    }

    // Real time, bounded: the doubles' clock runs as fast as the engine takes its frames.
    bool WaitForCallbacks(size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (seen.Count() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return seen.Count() >= n;
    }

    MxThreadedStageFactory f;
    MxTestDevice card{100, 8};
    KvMxProcess p;
    Seen seen;
};

TEST_F(MxControlThreadedTest, StartCallbacksStopFiftyTimes)
{
    for (int run = 0; run < 50; ++run)
    {
        SCOPED_TRACE(run);
        seen.Clear();
        f.m_RefClock = 0;
        ASSERT_EQ(p.Start(), KVAPI_OK);
        ASSERT_TRUE(WaitForCallbacks(200));
        ASSERT_EQ(p.Stop(), KVAPI_OK);
        std::lock_guard<std::mutex> l(seen.m_Mutex);
        EXPECT_EQ(seen.m_Skipped, 0);
        for (size_t k = 1; k < seen.m_Frames.size(); ++k)
            ASSERT_EQ(seen.m_Frames[k], seen.m_Frames[k - 1] + 1) << k;
    }
}

TEST_F(MxControlThreadedTest, StopEndsWhenAStageStopsAnswering)
{
    ASSERT_EQ(p.Start(), KVAPI_OK);
    ASSERT_TRUE(WaitForCallbacks(20));
    f.m_DecodeAnswers = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.Stop(), KVAPI_OK);
    // Stopped for good: it starts again.
    f.m_DecodeAnswers = true;
    seen.Clear();
    ASSERT_EQ(p.Start(), KVAPI_OK);
    EXPECT_TRUE(WaitForCallbacks(20));
}

} // namespace
} // namespace Hlm1_0
