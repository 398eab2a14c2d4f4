/*
 * Checks the state of a newly built frame and the conversion of a time stamp into 54 MHz ticks.
 * BareFrame stubs the ANC operations so that a frame can be created on its own.
 */
#include <kvapi/KvMxFrame.h>

#include <gtest/gtest.h>

namespace {

// The public frame alone, without an engine behind its ANC operations.
struct BareFrame : KvMxFrame
{
    KVAPI_RESULT AncAddPacket(const KvMxAncPacket&, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AncDelPacket(int, int, int, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AncGetPacket(int, int, KvMxAncPacket*, int&, int, int, int, int, int) override
    {
        return KVAPI_E_NOT_SUPPORTED;
    }
};

TEST(KvMxFrame, NewFrameHasNoSections)
{
    BareFrame f;
    EXPECT_EQ(f.m_Status, 0);
    EXPECT_EQ(f.m_VidStd, -1);
    EXPECT_FALSE(f.m_TimeValid);
    EXPECT_EQ(f.m_TimeOfDay, KvTimeNs(0u, 0u));
    EXPECT_FALSE(f.m_RawValid || f.m_VideoValid || f.m_AudioValid || f.m_AncValid);
    EXPECT_EQ(f.m_Video[0].m_PixelFormat, -1);
    EXPECT_EQ(f.m_Video[1].m_Scaling, 1);
    EXPECT_EQ(f.m_SdLineData[0].m_Line, -1);
    EXPECT_TRUE(f.m_Teletext.empty());
}

TEST(KvMxFrame, TimestampInTicksOf54MHz)
{
    struct Case { uint32_t s; uint32_t ns; int64_t ticks; };
    // In the first case one second gives 54000000 ticks and half a second gives 500000000 * 54 /
    // 1000 = 27000000, together 81000000. The last case takes the largest 32-bit seconds value and
    // still fits a signed 64-bit result.
    const Case cases[] = {
        {1, 500000000, 81000000},
        {0, 999999999, 53999999},
        {0, 19, 1},                                   // 1.026 ticks, truncated
        {1700000000, 123456789, 91800000006666666LL}, // a time of day in 2023: no overflow
        {0xFFFFFFFFu, 999999999, 231928233983999999LL},
    };
    // One frame serves all cases, so each call must fully replace the previous time.
    BareFrame f;
    for (const Case& c : cases)
    {
        f.SetTimestamp(KvTimeNs(c.s, c.ns));
        EXPECT_TRUE(f.m_TimeValid);
        EXPECT_EQ(f.m_TimeTicks, c.ticks) << c.s << "." << c.ns;
        EXPECT_EQ(f.m_TimeOfDay, KvTimeNs(c.s, c.ns));
    }
}

} // namespace
