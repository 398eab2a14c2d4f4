// Ten seconds of the default card's real-time ticker: callbacks at the card's pace, the engine's
// frame numbers running on, and the card's frames never repeated or out of order. Under the
// sanitizers, whose slowdown is not the engine's, only that frames flow and the engine stops cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
    // Whether this machine keeps the pace is the benchmark's question: a made-up clock that wakes
    // late on a loaded machine counts the clocks it missed into the frame number, and a frame that
    // comes too late is replaced by a filler, both as the engine is meant to tell it. What must hold
    // whatever the load is the truth of what is delivered: the engine's numbers only rise, and every
    // good frame is the card frame of its own frame time (card frame - engine frame stays the same),
    // so no card frame repeats, goes back or takes another frame's place. What was not delivered is
    // recorded, with where.
    EXPECT_GE(frames.size(), 200u);
    size_t first = 0;
    while (first < frames.size() && frames[first].m_Status != 0)
        ++first;
    ASSERT_LT(first, frames.size()) << "no good frame";
    const int64_t offset = frames[first].m_CardFrame - frames[first].m_Frame;
    int bad = 0, lost = 0, fillers = 0, skipped = 0;
    std::string where, gaps;
    size_t lastGood = first;
    for (size_t i = first + 1; i < frames.size(); ++i)
    {
        const LiveFrame& f = frames[i];
        bool wrong = f.m_Frame <= frames[i - 1].m_Frame;
        fillers += f.m_Status != 0;
        skipped += f.m_Skipped;
        if (f.m_Status == 0)
        {
            wrong = wrong || f.m_CardFrame - f.m_Frame != offset;
            const int64_t gap = std::max<int64_t>(0, f.m_CardFrame - frames[lastGood].m_CardFrame - 1);
            lost += static_cast<int>(gap);
            if (gap > 0 && gaps.size() < 400)
                gaps += " [frame " + std::to_string(f.m_Frame) + ": " + std::to_string(gap) + " card frames, " +
                        std::to_string(i - lastGood - 1) + " fillers]";
            lastGood = i;
        }
        bad += wrong;
        if (wrong && bad <= 10)
            where += " [" + std::to_string(f.m_Frame) + ": status " + std::to_string(f.m_Status) + ", skipped " +
                     std::to_string(f.m_Skipped) + ", card " + std::to_string(f.m_CardFrame) + "]";
    }
    EXPECT_EQ(bad, 0) << "card frame - engine frame should stay " << offset << ":" << where;
    RecordProperty("good_frames_from", static_cast<int>(first));
    RecordProperty("card_frames_not_delivered", lost);
    RecordProperty("filler_frames", fillers);
    RecordProperty("skipped_total", skipped);
    RecordProperty("gaps", gaps);
}

} // namespace
