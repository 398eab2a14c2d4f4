// Ten seconds of the default card's real-time ticker: from the first callback on, every card frame
// once and in order. Under the sanitizers, whose slowdown is not the engine's, only that frames flow
// and the engine stops cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <kvapi/KvMxFrame.h>

#include "MxLiveTestSupport.h"

namespace {

TEST(MxLiveRealTime, TenSecondsOfTheDefaultCard)
{
    LiveEngine live(KVAPI_VIDSTD_1080I50, false);
    ASSERT_EQ(live.Setup(LiveAnalyserRow(), 1,
                         [](KvMxFrame& frame, LiveFrame& seen) {
                             KvVidStdInfo info{};
                             KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info);
                             seen.m_CardFrame = LiveBurnIn10(frame, info);
                         }),
              KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(live.Stop(), KVAPI_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(6));

    const std::vector<LiveFrame> frames = live.Frames();
    ASSERT_GT(frames.size(), 20u);
    if (kLiveSanitized)
        return;
    EXPECT_GE(frames.size(), 240u);
    int bad = 0;
    size_t first = 0;
    while (first < frames.size() && frames[first].m_Status != 0)
        ++first;
    for (size_t i = first + 1; i < frames.size(); ++i)
        bad += frames[i].m_Status != 0 || frames[i].m_Skipped != 0 || frames[i].m_Frame != frames[i - 1].m_Frame + 1 ||
               frames[i].m_CardFrame != frames[i - 1].m_CardFrame + 1;
    EXPECT_LE(first, 1u);
    EXPECT_EQ(bad, 0);
}

} // namespace
