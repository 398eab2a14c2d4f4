/*
 * Checks the row configuration in two layers: the public KvMxRowConfig with its lookups, and the
 * reference-counted MxRowConfig that resolves automatic values against a video standard. Resolving
 * works on m_Config and leaves m_Original as it was given. The resolve tests go through Resolved,
 * which hands back a plain copy of the outcome.
 */
#include <kvapi/KvMxRowConfig.h>

#include <gtest/gtest.h>

#include <kvapi/KvVidStd.h>

#include "frame/MxRowConfig.h"
#include "video/MxVidStdPropsSdi.h"

namespace {

TEST(KvMxRowConfig, DefaultsAndSubRecords)
{
    KvMxRowConfig c;
    EXPECT_FALSE(c.m_Enable);
    EXPECT_EQ(c.m_NumFrames, 1);
    EXPECT_EQ(c.m_RawSymbolFormat, 1);
    EXPECT_EQ(c.m_RawNumLines, -1);
    EXPECT_EQ(c.m_NumLines1, -1);
    EXPECT_EQ(c.m_Scaling, 1);
    EXPECT_EQ(c.m_PixelFormat, 0);
    EXPECT_EQ(c.m_Anc.m_Packets.m_Mode, 1);
    EXPECT_EQ(c.m_Anc.m_SdLineData.m_Mode, 1);
    EXPECT_EQ(c.m_Anc.m_LineData625.m_Mode, 2);
    EXPECT_EQ(c.m_Anc.m_Teletext.m_Mode, 2);
    EXPECT_EQ(c.m_Anc.m_SdLine1, -1);

    // The sub-records are the row's own fields, not copies.
    c.VideoConfig().m_StartLine2 = 7;
    EXPECT_EQ(c.m_StartLine2, 7);
    c.RawConfig().m_RawStartLine = 9;
    EXPECT_EQ(c.m_RawStartLine, 9);
}

TEST(KvMxRowConfig, CopyDuplicatesTheLists)
{
    KvMxRowConfig a;
    a.m_AudioChannels.push_back({3, 1, 0, 2});
    a.m_Anc.m_PayloadIds.push_back({1, 2});
    // The source is changed after the copy, so a shared list would show up in b.
    KvMxRowConfig b(a);
    a.m_AudioChannels[0].m_Index = 9;
    a.m_Anc.m_PayloadIds.clear();
    ASSERT_EQ(b.m_AudioChannels.size(), 1u);
    EXPECT_EQ(b.m_AudioChannels[0].m_Index, 3);
    EXPECT_EQ(b.m_Anc.m_PayloadIds.size(), 1u);
}

TEST(KvMxRowConfig, ChannelEntryFallsBackToTheDefaultEntry)
{
    KvMxRowConfig c;
    // The default entry is assembled from the row's own audio fields, which is why these are set
    // to values that differ from the listed channel.
    c.m_AudioFlag = true;
    c.m_AudioPar2 = 0;
    c.m_AudioChannels.push_back({5, 0, 1, 2});
    // Without audio every channel takes the default entry.
    EXPECT_EQ(c.ChannelEntry(5).m_DeliveryMode, 0);
    c.m_AudioEnable = true;
    EXPECT_EQ(c.ChannelEntry(5).m_DeliveryMode, 2);
    const KvMxRowConfigChannel d = c.ChannelEntry(4);
    EXPECT_EQ(d.m_Extract, 1);
    EXPECT_EQ(d.m_PacketMode, 0);
}

TEST(KvMxRowConfig, IsLineSelected)
{
    KvMxRowConfig c;
    c.m_StartLine1 = 10;
    c.m_NumLines1 = 5;
    c.m_StartLine2 = 3;
    c.m_NumLines2 = 1;
    EXPECT_FALSE(c.IsLineSelected(1, 9));
    EXPECT_TRUE(c.IsLineSelected(1, 10));
    EXPECT_TRUE(c.IsLineSelected(1, 14));
    EXPECT_FALSE(c.IsLineSelected(1, c.m_StartLine1 + c.m_NumLines1));
    EXPECT_TRUE(c.IsLineSelected(2, c.m_StartLine2));
    EXPECT_TRUE(c.IsLineSelected(0, 3)); // any field other than 1 reads field 2
    EXPECT_FALSE(c.IsLineSelected(2, 4));
    // Start plus count is 4294967294 here, which a 32-bit sum could not hold; the line must still
    // count as selected.
    c.m_StartLine1 = 0x7FFFFFFF;
    c.m_NumLines1 = 0x7FFFFFFF;
    EXPECT_TRUE(c.IsLineSelected(1, 0x7FFFFFFF));
}

TEST(KvMxRowConfig, AncKindsByNumber)
{
    KvMxRowConfigAnc a;
    EXPECT_EQ(a.Kind(1), &a.m_Packets);
    EXPECT_EQ(a.Kind(4), &a.m_LineData525);
    EXPECT_EQ(a.Kind(0), nullptr);
    EXPECT_EQ(a.Kind(6), nullptr);
    EXPECT_FALSE(a.IsSelected(5));
    // The switch for all kinds covers valid numbers only, so kind 6 stays unselected.
    a.m_All = true;
    EXPECT_TRUE(a.IsSelected(5));
    EXPECT_FALSE(a.IsSelected(6));
}

TEST(MxRowConfig, CountsReferencesAndKeepsTheOriginal)
{
    KvMxRowConfig c;
    c.m_NumLines1 = -1;
    // Create hands over a record with one reference, owned by the caller.
    MxRowConfig* r = MxRowConfig::Create(c);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetRefCount(), 1);
    EXPECT_FALSE(r->IsResolved());
    EXPECT_EQ(r->AddRef(), 2);
    // Changing the working configuration must not reach the original kept beside it.
    r->m_Config.m_NumLines1 = 540;
    EXPECT_EQ(r->m_Original.m_NumLines1, -1);
    EXPECT_EQ(r->Release(), 1);
    EXPECT_EQ(r->Release(), 0); // deleted (checked by the sanitizer builds)
}

TEST(MxRowConfig, Lcm)
{
    EXPECT_EQ(MxLcm(8, 32), 32);
    // 48 and 32 share the factor 16, so the result is 48 * 32 / 16 = 96.
    EXPECT_EQ(MxLcm(48, 32), 96);
    EXPECT_EQ(MxLcm(100, 32), 800);
    // The result exceeds a signed 32-bit integer, so it has to be computed and returned in 64
    // bits.
    EXPECT_EQ(MxLcm(0x40000000, 3), 0xC0000000LL);
}

} // namespace

namespace {

// Resolves a copy of c and returns the outcome. The configuration is copied out before Release,
// since dropping the only reference deletes the record.
KvMxRowConfig Resolved(const KvMxRowConfig& c, int vidStd, int linkStd = -1)
{
    MxRowConfig* r = MxRowConfig::Create(c);
    r->Resolve(MxVidStdPropsSdi(vidStd, linkStd));
    KvMxRowConfig out = r->m_Config;
    r->Release();
    return out;
}

TEST(MxRowConfig, ResolveVideoLinesAndAlignments)
{
    KvMxRowConfig c;
    c.m_VideoEnable = true;
    c.m_LineAlignment = 8;
    // Each 1080i field has 540 lines, and the requested alignment of 8 becomes the common multiple
    // with 32.
    KvMxRowConfig r = Resolved(c, KVAPI_VIDSTD_1080I50);
    EXPECT_EQ(r.m_NumLines1, 540);
    EXPECT_EQ(r.m_NumLines2, 540);
    EXPECT_EQ(r.m_LineAlignment, 32);
    EXPECT_EQ(r.m_BufAlignment, 32); // raised to the line alignment

    c.m_LineAlignment = 48;
    c.m_StartLine1 = 11;
    EXPECT_EQ(Resolved(c, KVAPI_VIDSTD_1080I50).m_LineAlignment, 96);
    EXPECT_EQ(Resolved(c, KVAPI_VIDSTD_1080I50).m_NumLines1, 530);

    // An alignment of -1 stays as it is, and a buffer alignment of 64 is already large enough to
    // be kept.
    c.m_LineAlignment = -1;
    c.m_BufAlignment = 64;
    r = Resolved(c, KVAPI_VIDSTD_1080I50);
    EXPECT_EQ(r.m_LineAlignment, -1);
    EXPECT_EQ(r.m_BufAlignment, 64);

    // Progressive: field 2 stays as given. 2160 lines: the picture's lines, not the link's.
    r = Resolved(KvMxRowConfig(c), KVAPI_VIDSTD_2160P50, 0);
    EXPECT_EQ(r.m_NumLines1, 2160 - 10);
    EXPECT_EQ(r.m_NumLines2, -1);
}

TEST(MxRowConfig, ResolveRawAndSdLinesOnce)
{
    KvMxRowConfig c;
    c.m_RawMode = true;
    c.m_RawStartLine = 26;
    c.m_RawLineAlignment = 100;
    c.m_AncEnable = true;
    c.m_Anc.m_All = true;
    KvMxRowConfig r = Resolved(c, KVAPI_VIDSTD_625I50);
    EXPECT_EQ(r.m_RawNumLines, 600);
    EXPECT_EQ(r.m_RawLineAlignment, 800);
    EXPECT_EQ(r.m_Anc.m_SdLine1, 19);
    EXPECT_EQ(r.m_Anc.m_SdLine2, 332);
    // Selecting all kinds must end up as an enable flag on each one after resolving.
    for (int k = 1; k <= 5; ++k)
        EXPECT_TRUE(r.m_Anc.Kind(k)->m_Enable) << k;

    r = Resolved(c, KVAPI_VIDSTD_525I59_94);
    EXPECT_EQ(r.m_Anc.m_SdLine1, 11);
    EXPECT_EQ(r.m_Anc.m_SdLine2, 274);
    // A line given by the caller wins over the default of the standard.
    c.m_Anc.m_SdLine1 = 15;
    EXPECT_EQ(Resolved(c, KVAPI_VIDSTD_525I59_94).m_Anc.m_SdLine1, 15);
    EXPECT_EQ(Resolved(c, KVAPI_VIDSTD_1080I50).m_Anc.m_SdLine2, -1); // HD keeps the automatic value

    // A second resolve against another standard changes nothing.
    MxRowConfig* once = MxRowConfig::Create(c);
    once->Resolve(MxVidStdPropsSdi(KVAPI_VIDSTD_625I50, -1));
    // The HD standard would give another raw line count, so the 600 below proves that the first
    // result stands.
    once->Resolve(MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1));
    EXPECT_TRUE(once->IsResolved());
    EXPECT_EQ(once->m_Config.m_RawNumLines, 600);
    once->Release();
}

TEST(MxRowConfig, ResolveSurvivesExtremeValues)
{
    KvMxRowConfig c;
    c.m_VideoEnable = true;
    c.m_RawMode = true;
    // Counting from the lowest integer to the end of the picture gives more lines than an int can
    // hold, so the counts are expected to stop at INT32_MAX. The alignment does the same, as its
    // common multiple with 32 is 32 times as large.
    c.m_StartLine1 = INT32_MIN;
    c.m_RawStartLine = INT32_MIN;
    c.m_LineAlignment = INT32_MAX;
    KvMxRowConfig r = Resolved(c, KVAPI_VIDSTD_1080I50);
    EXPECT_EQ(r.m_NumLines1, INT32_MAX);
    EXPECT_EQ(r.m_RawNumLines, INT32_MAX);
    EXPECT_EQ(r.m_LineAlignment, INT32_MAX);
    // Without a standard nothing is taken from the geometry.
    r = Resolved(KvMxRowConfig(), -1);
    EXPECT_EQ(r.m_NumLines1, -1);
}

} // namespace
