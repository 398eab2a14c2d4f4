// Ten seconds of the default card's real-time ticker: from the first callback on, every card frame
// once and in order. Under the sanitizers, whose slowdown is not the engine's, only that frames flow
// and the engine stops cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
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
    std::string where;
    size_t first = 0;
    while (first < frames.size() && frames[first].m_Status != 0)
        ++first;
    for (size_t i = first + 1; i < frames.size(); ++i)
    {
        const LiveFrame& f = frames[i];
        const bool wrong = f.m_Status != 0 || f.m_Skipped != 0 || f.m_Frame != frames[i - 1].m_Frame + 1 ||
                           f.m_CardFrame != frames[i - 1].m_CardFrame + 1;
        bad += wrong;
        if (wrong && bad <= 10)
            where += " [" + std::to_string(f.m_Frame) + ": status " + std::to_string(f.m_Status) + ", skipped " +
                     std::to_string(f.m_Skipped) + ", card " + std::to_string(f.m_CardFrame) + "]";
    }
    std::string lead;
    for (size_t i = 0; i < first; ++i)
        lead += " " + std::to_string(frames[i].m_Status);
    EXPECT_LE(first, 1u) << "statuses before the first good frame:" << lead;
    EXPECT_EQ(bad, 0) << where;
}

} // namespace
