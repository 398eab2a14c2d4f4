#include "signal/SdiSignalGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/MxAncWords.h"
#include "frame/MxRawSdiBuf.h"

namespace {

struct Found
{
    int did, sdid, line;
    std::vector<int> udw;
    bool checksumOk;
};

// Every packet of the frame's luma (HD) or only (SD) stream, checked whole.
std::vector<Found> ScanPackets(const std::vector<uint16_t>& w, const KvVidStdInfo& info)
{
    std::vector<Found> out;
    const int step = info.m_IsHd ? 2 : 1;
    for (int line = 1; line <= info.m_NumLines; ++line)
    {
        const size_t base = static_cast<size_t>(line - 1) * info.m_NumSymsPerLine;
        for (int i = info.m_IsHd ? 1 : 0; i + 6 * step < info.m_NumSymsPerLine; i += step)
        {
            const size_t p = base + static_cast<size_t>(i);
            if (!(w[p] == 0 && w[p + step] == 0x3FF && w[p + 2 * step] == 0x3FF))
                continue;
            Found f{w[p + 3 * step] & 0xFF, w[p + 4 * step] & 0xFF, line, {}, false};
            const int dc = w[p + 5 * step] & 0xFF;
            unsigned sum = 0;
            for (int k = 3; k < 6 + dc; ++k)
                sum += w[p + static_cast<size_t>(k * step)] & 0x1FFu;
            for (int k = 0; k < dc; ++k)
                f.udw.push_back(w[p + static_cast<size_t>((6 + k) * step)] & 0xFF);
            f.checksumOk = w[p + static_cast<size_t>((6 + dc) * step)] == MxAncWords::NotBit8(static_cast<int>(sum));
            out.push_back(f);
            i += (6 + dc) * step;
        }
    }
    return out;
}

} // namespace

TEST(SdiSignalGenerator, FramesCarryBarsPacketsAndSync)
{
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_525I59_94, KVAPI_VIDSTD_720P50, KVAPI_VIDSTD_1080I50,
                       KVAPI_VIDSTD_1080P60})
    {
        SCOPED_TRACE(vidStd);
        SdiSignalGenerator gen(vidStd);
        ASSERT_TRUE(gen.Valid());
        std::vector<uint16_t> a, b;
        ASSERT_EQ(gen.NextFrame(a), KVAPI_OK);
        ASSERT_EQ(gen.NextFrame(b), KVAPI_OK);
        EXPECT_EQ(gen.FrameNumber(), 2);
        EXPECT_NE(a, b); // the timecode steps
        std::vector<uint16_t> again(a.size());
        ASSERT_EQ(gen.BuildFrame(0, again.data(), again.size()), KVAPI_OK);
        EXPECT_EQ(again, a); // deterministic per frame number
        EXPECT_EQ(CheckSdiFrameSync(a.data(), static_cast<int>(a.size() * 2), vidStd, 0x80), KVAPI_OK);

        // 75 % bars, computed here from the matrix of the standard.
        const KvVidStdInfo& info = gen.Info();
        const double kr = info.m_IsHd ? 0.2126 : 0.299, kb = info.m_IsHd ? 0.0722 : 0.114;
        const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
        const int pixels = info.m_NumSymsActive / 2;
        const size_t row = static_cast<size_t>(info.m_Field1[2] + 10 - 1) * info.m_NumSymsPerLine + activeAt;
        const double bars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
        for (int bar = 0; bar < 8; ++bar)
        {
            const double r = 0.75 * bars[bar][0], g = 0.75 * bars[bar][1], bl = 0.75 * bars[bar][2];
            const double y = kr * r + (1 - kr - kb) * g + kb * bl;
            const size_t x = static_cast<size_t>((2 * bar + 1) * pixels / 16) & ~size_t{1};
            EXPECT_EQ(a[row + 2 * x + 1], std::lround(64 + 876 * y)) << bar;
            EXPECT_EQ(a[row + 2 * x], std::lround(512 + 448 * (bl - y) / (1 - kb))) << bar;
            EXPECT_EQ(a[row + 2 * x + 2], std::lround(512 + 448 * (r - y) / (1 - kr))) << bar;
        }

        const std::vector<Found> packets = ScanPackets(a, info);
        int pid = 0, listed = 0;
        for (const Found& f : packets)
        {
            EXPECT_TRUE(f.checksumOk) << f.did << " " << f.sdid << " line " << f.line;
            if (f.did == 0x41 && f.sdid == 0x01)
            {
                ++pid;
                EXPECT_EQ(f.udw.size(), 4u);
            }
            else
                ++listed;
        }
        EXPECT_EQ(pid, info.m_IsInterlaced ? 2 : 1);
        EXPECT_EQ(listed, 4);
        if (info.m_IsHd)
        {
            EXPECT_NE(a[12] | a[13] | a[14] | a[15], 0); // line CRCs completed
        }
    }
    EXPECT_FALSE(SdiSignalGenerator(KVAPI_VIDSTD_2160P50).Valid());
}
