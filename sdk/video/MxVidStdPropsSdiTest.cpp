/*
 * Checks what a pair of video standard and link standard numbers is resolved to: whether the pair
 * is accepted, how many links and sub-images it means, and how the frame divides into pieces. The
 * first tests look at the accepted pair and its line geometry. The later ones ask the same object
 * for its VANC, HANC and video pieces and compare start lines, line counts and widths, so an error
 * in the frame geometry shows up in several tests at once.
 */
#include "video/MxVidStdPropsSdi.h"

#include <kvapi/KvVidStd.h>

#include <gtest/gtest.h>

namespace {

constexpr int kUyvy10 = ToInt(MxPixelFormat::Uyvy10);

TEST(MxVidStdPropsSdi, SetWithLinkStandards)
{
    // The link count, sub-image count and mapping flag are checked for refused pairs too: after a
    // refusal the object must report 1 link, 1 sub-image and no 2SI mapping.
    struct Case {
        int vidStd, linkStd;
        bool ok;
        int links, subImages;
        bool twoSi;
    } cases[] = {
        {48, -1, false, 1, 1, false},
        {48, 0, true, 4, 4, true},
        {48, 1, true, 4, 4, false},
        {48, 3, true, 1, 4, true},
        {60, 2, true, 1, 4, true},
        {65, 1, true, 4, 4, false}, // kept: the public functions refuse it before they get here
        {65, -1, true, 1, 1, false},
        {65, 4, false, 1, 1, false},
        {65, -2, false, 1, 1, false},
        {1001, -1, false, 1, 1, false},
        {-1, -1, false, 1, 1, false},
    };
    for (const Case& c : cases) {
        // Starts from a valid 720p50 object, so a refused Set has to clear the old standard: both
        // numbers must read -1 afterwards, not the earlier values.
        MxVidStdPropsSdi p(KVAPI_VIDSTD_720P50, -1);
        EXPECT_EQ(p.Set(c.vidStd, c.linkStd), c.ok) << c.vidStd << "/" << c.linkStd;
        EXPECT_EQ(p.IsValid(), c.ok);
        EXPECT_EQ(p.GetVidStd(), c.ok ? c.vidStd : -1);
        EXPECT_EQ(p.GetLinkStd(), c.ok ? c.linkStd : -1);
        EXPECT_EQ(p.GetFrameProps().IsValid(), c.ok);
        EXPECT_EQ(p.GetNumLinks(), c.links) << c.vidStd << "/" << c.linkStd;
        EXPECT_EQ(p.GetNumSubImages(), c.subImages) << c.vidStd << "/" << c.linkStd;
        EXPECT_EQ(p.Is2SiMapping(), c.twoSi) << c.vidStd << "/" << c.linkStd;
    }
}

TEST(MxVidStdPropsSdi, UltraHdHoldsTheLinkGeometry)
{
    const MxVidStdPropsSdi p(KVAPI_VIDSTD_2160P59_94B, KVAPI_VIDLNK_4K_QUAD_2SI);
    EXPECT_TRUE(p.Is4k());
    EXPECT_TRUE(p.IsVidStd(51));
    EXPECT_FALSE(p.IsVidStd(57));
    EXPECT_EQ(p.GetFrameProps().GetVidStd(), 51);
    EXPECT_EQ(p.GetFrameProps().GetNumLines(), 1125);
    // The figures are those of one 1080-line link, not of the 2160-line picture: 2200 samples a
    // line with two symbols each give 4400.
    EXPECT_EQ(p.GetFrameProps().GetNumSymbolsPerLine(), 4400);
}

TEST(MxVidStdPropsSdi, VancPiecesOf1080i50)
{
    const MxVidStdPropsSdi p(KVAPI_VIDSTD_1080I50, -1);
    const std::vector<KvMxVancProps> vanc = p.GetVancProps(kUyvy10);
    struct Run {
        int start, lines;
    } expected[] = {{1, 20}, {561, 3}, {564, 20}, {1124, 2}};
    ASSERT_EQ(vanc.size(), std::size(expected));
    for (size_t i = 0; i < vanc.size(); i++) {
        EXPECT_EQ(vanc[i].GetPieceType(), KVAPI_MXPIECE_VANC);
        EXPECT_EQ(vanc[i].GetStartLine(), expected[i].start) << i;
        EXPECT_EQ(vanc[i].GetNumLines(), expected[i].lines) << i;
        EXPECT_EQ(vanc[i].GetWidth(), 1920);
        EXPECT_EQ(vanc[i].GetPixelFormat(), kUyvy10);
    }
}

// Together the VANC runs and the active lines cover every line of the frame exactly once.
TEST(MxVidStdPropsSdi, VancAndActiveLinesTileTheFrame)
{
    for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; v++) {
        // A 4K standard is given a link standard, since the pair 48/-1 above is refused; the
        // others take -1.
        const MxVidStdPropsSdi p(v, KvVidStdIs4k(v) ? 0 : -1);
        const MxFramePropsSdi& fp = p.GetFrameProps();
        // Lines count from 1, so there is one extra entry and index 0 stays unused.
        std::vector<int> seen(fp.GetNumLines() + 1, 0);
        for (const KvMxVancProps& piece : p.GetVancProps(kUyvy10))
            for (int l = piece.GetStartLine(); l < piece.GetStartLine() + piece.GetNumLines(); l++) {
                ASSERT_TRUE(fp.IsVBlankLine(l)) << v << " line " << l;
                seen[l]++;
            }
        for (int l = 1; l <= fp.GetNumLines(); l++)
            if (fp.IsActiveLine(l))
                seen[l]++;
        // A count of 0 means a line nobody covers, a count of 2 an overlap.
        for (int l = 1; l <= fp.GetNumLines(); l++)
            ASSERT_EQ(seen[l], 1) << v << " line " << l;
    }
}

TEST(MxVidStdPropsSdi, HancPieceOf1080i50)
{
    const KvMxHancProps hanc = MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1).GetHancProps(kUyvy10);
    EXPECT_EQ(hanc.GetPieceType(), KVAPI_MXPIECE_HANC);
    EXPECT_EQ(hanc.GetWidth(), 720);
    EXPECT_EQ(hanc.GetNumLines(), 1125);
    EXPECT_EQ(hanc.GetStartLine(), 1);
    ASSERT_EQ(hanc.GetNumPlanes(), 1);
    // The plane counts symbols, two for each of the 720 samples. At 10 bits each, 1440 symbols
    // take 14400 bits, or 1800 bytes.
    EXPECT_EQ(hanc.GetPlane(0).m_Width, 1440);
    EXPECT_EQ(hanc.GetPlane(0).GetLineBytes(1), 1800);
}

TEST(MxVidStdPropsSdi, VideoPieces)
{
    const KvMxVideoProps i50 = MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1).GetVideoProps(kUyvy10);
    EXPECT_EQ(i50.GetPieceType(), KVAPI_MXPIECE_VIDEO);
    EXPECT_EQ(i50.GetWidth(), 1920);
    EXPECT_EQ(i50.GetNumLines(), 1080);
    EXPECT_TRUE(i50.HasTwoFields());
    EXPECT_EQ(i50.GetNumLines(1), 540);
    EXPECT_EQ(i50.GetNumLines(2), 540);
    // The argument selects fields: 1 the first, 2 the second, 3 both together.
    EXPECT_EQ(i50.GetNumLines(3), 1080);
    EXPECT_EQ(i50.GetRateNum(), 25);
    EXPECT_EQ(i50.GetRateDen(), 1);
    ASSERT_EQ(i50.GetFields()[1].m_Planes.size(), 1u);
    EXPECT_EQ(i50.GetFields()[1].m_Planes[0].m_Lines, 540);

    const KvMxVideoProps sd = MxVidStdPropsSdi(KVAPI_VIDSTD_525I59_94, -1).GetVideoProps(kUyvy10);
    // The fields need not be equal: 244 + 243 gives 487 lines, so halving the frame height would
    // be wrong here.
    EXPECT_EQ(sd.GetNumLines(1), 244);
    EXPECT_EQ(sd.GetNumLines(2), 243);

    const KvMxVideoProps uhd = MxVidStdPropsSdi(KVAPI_VIDSTD_2160P30, 2).GetVideoProps(kUyvy10);
    // The piece has the size of the whole picture, not of one of its four sub-images.
    EXPECT_EQ(uhd.GetWidth(), 3840);
    EXPECT_EQ(uhd.GetNumLines(), 2160);
    EXPECT_FALSE(uhd.HasTwoFields());
    EXPECT_EQ(uhd.GetNumLines(3), 2160);

    // No standard or no accepted format: an empty piece.
    EXPECT_FALSE(MxVidStdPropsSdi().GetVideoProps(kUyvy10).IsValid());
    EXPECT_FALSE(MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1).GetVideoProps(3).IsValid());
    EXPECT_EQ(MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1).GetVideoProps(-1).GetNumLines(3), 0);
    EXPECT_TRUE(MxVidStdPropsSdi().GetVancProps(kUyvy10).empty());
    EXPECT_EQ(MxVidStdPropsSdi().GetHancProps(kUyvy10).GetNumPlanes(), 0);
}

} // namespace
