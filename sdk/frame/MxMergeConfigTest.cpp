/*
 * Checks merged requests against line ranges, alignments and formats worked out by hand. Raw and
 * ExpectRaw take their values in the same order, which keeps a raw case to two lines. The video
 * test starts from default-constructed requests, so it first pins the defaults that its later
 * cases build on.
 */
#include "frame/MxMergeConfig.h"

#include <gtest/gtest.h>

namespace {

KvMxRawConfig Raw(int format, int first, int count, int align)
{
    KvMxRawConfig r;
    r.m_RawSymbolFormat = format;
    r.m_RawStartLine = first;
    r.m_RawNumLines = count;
    r.m_RawLineAlignment = align;
    return r;
}

void ExpectRaw(const KvMxRawConfig& r, int format, int first, int count, int align)
{
    EXPECT_EQ(r.m_RawSymbolFormat, format);
    EXPECT_EQ(r.m_RawStartLine, first);
    EXPECT_EQ(r.m_RawNumLines, count);
    EXPECT_EQ(r.m_RawLineAlignment, align);
}

}  // namespace

TEST(MxMergeConfig, RawRequests)
{
    KvMxRawConfig out;
    MxMergeDataConfig(out, Raw(1, 10, 5, 32), Raw(2, 20, -1, 64));
    // Formats 1 and 2 differ, so the default 1 is taken; the open-ended second request makes the
    // count -1.
    ExpectRaw(out, 1, 10, -1, 64);
    MxMergeDataConfig(out, Raw(1, 10, 5, 32), Raw(1, 20, 5, 16));
    ExpectRaw(out, 1, 10, 15, 32);
    // The result may be one of the inputs.
    KvMxRawConfig a = Raw(0, 30, 10, -1);
    MxMergeDataConfig(a, a, Raw(0, 5, 2, -1));
    ExpectRaw(a, 0, 5, 35, -1);
}

TEST(MxMergeConfig, VideoRequests)
{
    const KvMxVideoConfig def;
    EXPECT_EQ(def.m_StartLine1, 1);
    EXPECT_EQ(def.m_NumLines1, -1);
    EXPECT_EQ(def.m_Scaling, 1);
    EXPECT_EQ(def.m_BufAlignment, -1);
    EXPECT_EQ(def.m_PixelFormat, 0);
    const KvMxRowConfigChannel ch;
    EXPECT_EQ(ch.m_PacketMode, 1);

    struct Case {
        int scalingA, scalingB, scaling;
    } scalings[] = {{2, 3, 2}, {3, 3, 3}, {1, 3, 1}, {3, 2, 2}, {2, 1, 1}};
    for (const Case& c : scalings) {
        KvMxVideoConfig a, b, out;
        a.m_Scaling = c.scalingA;
        b.m_Scaling = c.scalingB;
        MxMergeVideoConfig(out, a, b, 1);
        EXPECT_EQ(out.m_Scaling, c.scaling) << c.scalingA << c.scalingB;
    }

    KvMxVideoConfig a, b, out;
    // Field 1 covers 10 to 109 and 50 to 149, hence 149 - 10 + 1 = 140 lines; field 2 is
    // open-ended in b.
    a.m_StartLine1 = 10, a.m_NumLines1 = 100, a.m_StartLine2 = 3, a.m_NumLines2 = 4;
    b.m_StartLine1 = 50, b.m_NumLines1 = 100, b.m_StartLine2 = 1, b.m_NumLines2 = -1;
    a.m_LineAlignment = 64, b.m_BufAlignment = 4096;
    a.m_PixelFormat = 1, b.m_PixelFormat = 0;
    a.m_VideoFlag = b.m_VideoFlag = true;
    MxMergeVideoConfig(out, a, b, 1);
    EXPECT_EQ(out.m_StartLine1, 10);
    EXPECT_EQ(out.m_NumLines1, 140);
    EXPECT_EQ(out.m_StartLine2, 1);
    EXPECT_EQ(out.m_NumLines2, -1);
    EXPECT_EQ(out.m_LineAlignment, 64);
    EXPECT_EQ(out.m_BufAlignment, 4096);
    EXPECT_EQ(out.m_PixelFormat, 1);
    EXPECT_FALSE(out.m_VideoFlag);
    b.m_PixelFormat = 1;
    // The default 7 differs from the shared format 1, so a merge that took the default regardless
    // would fail here.
    MxMergeVideoConfig(out, a, b, 7);
    EXPECT_EQ(out.m_PixelFormat, 1);
}
