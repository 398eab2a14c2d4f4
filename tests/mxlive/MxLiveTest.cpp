// An application attached to a port of the simulated card receives live frames in its callback, in
// stepped time: every card frame once and in order, with its picture, audio and ancillary data.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <kvapi/KvMxFrame.h>

#include "MxLiveTestSupport.h"
#include "hw/SimKvaFrames.h"
#include "os/posix/XpThreadPosix.h"

namespace {

// The analyser's checks of one frame: burn-in, the 16 tones and the timecode.
LiveEngine::Check AnalyserCheck(int vidStd)
{
    return [vidStd](KvMxFrame& frame, LiveFrame& seen) {
        KvVidStdInfo info{};
        KvapiGetVidStdInfo(vidStd, info);
        seen.m_CardFrame = LiveBurnIn10(frame, info);
        if (seen.m_CardFrame < 0)
        {
            ++seen.m_ContentErrors;
            return;
        }
        seen.m_ContentErrors += LiveAudioErrors(frame, vidStd, seen.m_CardFrame);
        const int64_t tc = LiveTimecodeFrames(frame, vidStd);
        const int64_t day = static_cast<int64_t>(info.m_Fps + 0.5) * 86400;
        seen.m_ContentErrors += tc != seen.m_CardFrame % day;
    };
}

bool HasThread(const std::vector<std::string>& names, const char* full)
{
    const std::string shown = XpThreadPosix::SystemThreadName(full);
    return std::find(names.begin(), names.end(), shown) != names.end();
}

TEST(MxLive, AnalyserRowDeliversEveryCardFrameInStepTime)
{
    // Under a sanitizer 60 frames: still past the card's 16-buffer ring three times and two seconds of
    // timecode, so every frame's place in the ring and a seconds carry are checked.
    const int n = kLiveSanitized ? 60 : 1000;
    LiveEngine live;
    ASSERT_EQ(live.Setup(LiveAnalyserRow(), 1, AnalyserCheck(KVAPI_VIDSTD_1080I50)), KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    ASSERT_TRUE(live.Run(n));

    const std::vector<std::string> names = LiveThreadNames();
    for (const char* name : {"MX Control thread", "MX cache", "MX Input interrupt", "MX DMA", "MX Input Decode",
                             "MX CbThread 0.0"})
        EXPECT_TRUE(HasThread(names, name)) << name;
    ASSERT_EQ(live.Stop(), KVAPI_OK);

    const std::vector<LiveFrame> frames = live.Frames();
    ASSERT_GE(static_cast<int>(frames.size()), n);
    EXPECT_EQ(frames.front().m_Frame, 0);
    live.ExpectConsecutive(true, true, true, false);

    const SimKvaPortCounters c = live.Card().Counters(0);
    EXPECT_EQ(c.m_CaptureReads, 0);
    EXPECT_EQ(c.m_UnwrittenReads, 0);
    EXPECT_EQ(c.m_Truncated, 0);
}

} // namespace
