/*
 * Checks the Y counts of slice decoding against FFmpeg's waveform filter on generated 1080I50 and
 * 625I50 bars. The raw frame is decoded first, then the frame's picture plane is converted and run
 * through the filter. The levels each side hits are compared at the middle of every bar.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/AnalysisBuffer.h"
#include "engine/SliceDecoding.h"
#include "engine/SliceTestSupport.h"
#include "panes/FfmpegWaveformTestSupport.h"

namespace {

// FFmpeg's waveform filter reads the same 8-bit picture; per bar the levels with hits agree with the
// Y record's within one level.
TEST(WaveformPeer, BarsLevelsAgreeWithFfmpeg)
{
    for (const char* standard : {"1080I50", "625I50"})
    {
        SCOPED_TRACE(standard);
        std::string error;
        KvVidStdInfo info{};
        std::vector<uint16_t> raw;
        ASSERT_TRUE(GenerateRawFrame(standard, info, raw, error)) << error;
        SliceTestFrame f(FirstActiveLines(info, kDecodedLinesPerField), raw, true);
        f.Decode();
        const int w = f.buffer->pane_graphics_width, h = f.buffer->pane_graphics_height;
        FfmpegWaveform peer;
        ASSERT_TRUE(peer.Open(w, h));
        peer.Convert(f.buffer->picture_plane.get());
        ASSERT_TRUE(peer.Run());
        for (int bar = 0; bar < 8; ++bar)
        {
            // Middle of the bar, away from its edges: with w = 1920, bar 2 gives 480 + 120 = 600.
            const int x = bar * w / 8 + w / 16;
            std::vector<int> ours;
            for (int l = 0; l < 256; ++l)
                if (f.Count(kPlaneY, x, l) > 0)
                    ours.push_back(l);
            const std::vector<int> theirs = peer.Levels(x);
            ASSERT_FALSE(ours.empty());
            ASSERT_FALSE(theirs.empty()) << "bar " << bar;
            const auto near = [](const std::vector<int>& set, int l) {
                for (int v : set)
                    if (std::abs(v - l) <= 1)
                        return true;
                return false;
            };
            // Both directions are needed: this loop finds levels FFmpeg lacks, the next one levels
            // we lack. Two empty sets would pass both, hence the assertions above.
            for (int l : ours)
                EXPECT_TRUE(near(theirs, l)) << "bar " << bar << " level " << l;
            for (int l : theirs)
                EXPECT_TRUE(near(ours, l)) << "bar " << bar << " FFmpeg level " << l;
        }
    }
}

} // namespace
