/*
 * Checks the frame-piece descriptions against layouts worked out by hand: line sizes with and
 * without alignment, the planes of packed, semi-planar and planar formats, refused input, copying,
 * and construction from a video standard. The expected numbers are literals, so an error in the
 * derivation cannot cancel itself out. Plain integers stand for components and for some pixel
 * formats and standards, which ties the tests to those code values.
 */
#include <kvapi/KvMxFramePieceProps.h>
#include <kvapi/KvVidStd.h>

#include <gtest/gtest.h>

namespace {

constexpr int kUyvy8 = ToInt(MxPixelFormat::Uyvy8);
constexpr int kUyvy10 = ToInt(MxPixelFormat::Uyvy10);
constexpr int kV210 = ToInt(MxPixelFormat::V210);

// Returns a copy, because the piece that owns the plane ends with this function. One line is
// enough here, since the size of a line does not depend on the line count.
MxPlaneProps PlaneOf(int pixelFormat, int width)
{
    KvMxFramePieceProps piece(KVAPI_MXPIECE_VIDEO, pixelFormat, width, 1, -1);
    return piece.GetPlane(0);
}

TEST(KvMxFramePieceProps, LineBytes)
{
    EXPECT_EQ(PlaneOf(kUyvy8, 1920).GetLineBytes(64), 3840);
    // 854 groups of 4 bytes make 3416 bytes, and the next multiple of 128 is 27 * 128 = 3456.
    EXPECT_EQ(PlaneOf(kV210, 1280).GetLineBytes(128), 3456);
    EXPECT_EQ(PlaneOf(kV210, 1280).GetLineBytes(1), 3416);
    // 3840 symbols of 10 bits are 38400 bits, or 4800 bytes; V210 needs 1280 groups of 4 bytes for
    // the same symbols, or 5120.
    EXPECT_EQ(PlaneOf(kUyvy10, 1920).GetLineBytes(1), 4800);
    EXPECT_EQ(PlaneOf(kV210, 1920).GetLineBytes(1), 5120);
    // 10-bit symbols back to back end mid-byte: the partial byte counts.
    EXPECT_EQ(PlaneOf(kUyvy10, 1).GetLineBytes(1), 3);
    // An alignment of 0 or below counts as 1.
    EXPECT_EQ(PlaneOf(kUyvy10, 1920).GetLineBytes(0), 4800);
    EXPECT_EQ(PlaneOf(kUyvy10, 1920).GetLineBytes(-64), 4800);
    // Only the width is out of range here, so the -1 comes from the check for negative fields and
    // not from the overflow limit.
    MxPlaneProps broken;
    broken.m_Width = -5;
    broken.m_BitsPerSymbol = 8;
    EXPECT_EQ(broken.GetLineBytes(1), -1);
}

TEST(KvMxFramePieceProps, PlanesOfEachLayout)
{
    // The factors say how many picture pixels or lines stand behind the symbols or lines of the
    // plane. A packed 4:2:2 line has two symbols per pixel, hence 1 / 2, while a three-plane
    // chroma line has one symbol per two pixels, hence 2 / 1.
    struct PlaneCase {
        int component, width, lines, hNum, hDen, vNum, vDen;
    };
    struct Case {
        MxPixelFormat pf;
        int width, lines;
        std::vector<PlaneCase> planes;
    } cases[] = {
        {MxPixelFormat::Uyvy10, 1920, 1080, {{1, 3840, 1080, 1, 2, 1, 1}}},
        {MxPixelFormat::V210, 1920, 1080, {{16, 3840, 1080, 1, 2, 1, 1}}},
        {MxPixelFormat::Y8, 1920, 1080, {{26, 1920, 1080, 1, 1, 1, 1}}},
        {MxPixelFormat::Yuv422P8, 1920, 1080, {{26, 1920, 1080, 1, 1, 1, 1}, {27, 960, 1080, 2, 1, 1, 1}, {28, 960, 1080, 2, 1, 1, 1}}},
        {MxPixelFormat::Yuv422P2_10, 1920, 1080, {{26, 1920, 1080, 1, 1, 1, 1}, {29, 1920, 1080, 1, 1, 1, 1}}},
        {MxPixelFormat::Yuv420P2_8, 1920, 1080, {{26, 1920, 1080, 1, 1, 1, 1}, {29, 1920, 540, 1, 1, 2, 1}}},
        {MxPixelFormat::Yuv420P2_16, 720, 1, {{26, 720, 1, 1, 1, 1, 1}, {29, 720, 1, 1, 1, 2, 1}}},
        {MxPixelFormat::Bgr8, 1280, 720, {{14, 3840, 720, 1, 3, 1, 1}}},
        {MxPixelFormat::Rgbx16, 1280, 720, {{25, 5120, 720, 1, 4, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MxPixelFormat2Str(ToInt(c.pf)));
        KvMxFramePieceProps piece(KVAPI_MXPIECE_VIDEO);
        ASSERT_TRUE(piece.Set(ToInt(c.pf), c.width, c.lines, 7));
        EXPECT_EQ(piece.GetStartLine(), 7);
        EXPECT_EQ(piece.GetWidth(), c.width);
        EXPECT_EQ(piece.GetNumLines(), c.lines);
        ASSERT_EQ(piece.GetNumPlanes(), static_cast<int>(c.planes.size()));
        for (size_t i = 0; i < c.planes.size(); i++) {
            const MxPlaneProps& p = piece.GetPlane(static_cast<int>(i));
            const PlaneCase& e = c.planes[i];
            EXPECT_EQ(p.m_Component, e.component) << i;
            EXPECT_EQ(p.m_Width, e.width) << i;
            EXPECT_EQ(p.m_Lines, e.lines) << i;
            EXPECT_EQ(p.m_HorzFactorNum, e.hNum) << i;
            EXPECT_EQ(p.m_HorzFactorDen, e.hDen) << i;
            EXPECT_EQ(p.m_VertFactorNum, e.vNum) << i;
            EXPECT_EQ(p.m_VertFactorDen, e.vDen) << i;
            EXPECT_EQ(p.m_BitsPerSymbol, piece.GetPxFmtInfo().GetBitsPerSymbol());
        }
    }
}

TEST(KvMxFramePieceProps, RefusedSetLeavesNoFormatAndNoPlanes)
{
    // Each row breaks one rule: an unknown format, a width below 1, a negative line count, or a
    // dimension above the limit. The INT32_MAX row must be refused before the width is multiplied
    // by the symbols per pixel.
    struct Case {
        int pf, width, lines;
    } cases[] = {
        {-1, 1920, 1080},
        {3, 1920, 1080},
        {26, 1920, 1080},
        {kUyvy10, 0, 1080},
        {kUyvy10, -1920, 1080},
        {kUyvy10, 1920, -1},
        {kUyvy10, KVAPI_MXPIECE_MAX_DIM + 1, 1},
        {kUyvy10, 1920, KVAPI_MXPIECE_MAX_DIM + 1},
        {kUyvy10, INT32_MAX, INT32_MAX},
        {ToInt(MxPixelFormat::Yuv422P10), 1, 1}, // the chroma planes would have no symbol
    };
    for (const Case& c : cases) {
        // Starts from a valid piece, so that the checks below show the old description being
        // cleared and not just never set.
        KvMxFramePieceProps piece(KVAPI_MXPIECE_VIDEO, kUyvy8, 720, 576, 1);
        ASSERT_TRUE(piece.IsValid());
        EXPECT_FALSE(piece.Set(c.pf, c.width, c.lines, 3)) << c.pf << " " << c.width << "x" << c.lines;
        EXPECT_FALSE(piece.IsValid());
        EXPECT_EQ(piece.GetPixelFormat(), -1);
        EXPECT_EQ(piece.GetNumPlanes(), 0);
        EXPECT_TRUE(piece.GetPlanes().empty());
        EXPECT_EQ(piece.GetStartLine(), -1);
        EXPECT_EQ(piece.GetWidth(), -1);
        EXPECT_EQ(piece.GetNumLines(), -1);
        // The piece type is the one property that a refused Set keeps.
        EXPECT_EQ(piece.GetPieceType(), KVAPI_MXPIECE_VIDEO);
        EXPECT_EQ(piece.GetPlane(0).m_Width, 0);
    }
    // The smallest piece of every described format has a symbol in each plane.
    for (int pf = 0; pf < MX_PIXEL_FORMAT_COUNT; pf++) {
        // Code 3 lies inside the range but describes no format, as the refusals above expect.
        // Width 2 leaves one chroma symbol per line in a three-plane 4:2:2 format, and a line
        // count of 0 is allowed.
        if (pf != 3) {
            EXPECT_TRUE(KvMxFramePieceProps(KVAPI_MXPIECE_VIDEO, pf, 2, 0, -1).IsValid()) << pf;
        }
    }
}

TEST(KvMxFramePieceProps, CopiesAreIndependent)
{
    KvMxHancProps a(kUyvy10, 720, 1125, 1);
    KvMxHancProps b = a;
    // Changing the source after the copy shows that b has a plane list of its own: it keeps 720 *
    // 2 = 1440 symbols.
    a.Set(kV210, 100, 2, 5);
    EXPECT_EQ(b.GetPixelFormat(), kUyvy10);
    EXPECT_EQ(b.GetPlane(0).m_Width, 1440);
    EXPECT_EQ(b.GetPieceType(), KVAPI_MXPIECE_HANC);
    // Copying into the base class must keep the piece type, so the type has to be held as data of
    // the base.
    KvMxFramePieceProps base = a;
    EXPECT_EQ(base.GetPieceType(), KVAPI_MXPIECE_HANC);
    EXPECT_EQ(base.GetPixelFormat(), kV210);
    EXPECT_EQ(KvMxFramePieceProps().GetPieceType(), KVAPI_MXPIECE_NONE);
    EXPECT_EQ(KvMxVancProps().GetPieceType(), KVAPI_MXPIECE_VANC);
}

TEST(KvMxVideoProps, FromAStandard)
{
    const KvMxVideoProps uhd(KVAPI_VIDSTD_2160P50, kUyvy10);
    EXPECT_EQ(uhd.GetWidth(), 3840);
    EXPECT_EQ(uhd.GetNumLines(), 2160);
    ASSERT_EQ(uhd.GetFields().size(), 1u);
    EXPECT_EQ(uhd.GetFields()[0].m_NumLines, 2160);
    EXPECT_EQ(uhd.GetNumLines(1), 2160);
    // A progressive standard has one field, so asking for the second gives no lines.
    EXPECT_EQ(uhd.GetNumLines(2), 0);
    EXPECT_EQ(uhd.GetRateNum(), 50);

    const KvMxVideoProps pal(KVAPI_VIDSTD_625I50, ToInt(MxPixelFormat::Yuv422P8));
    EXPECT_TRUE(pal.HasTwoFields());
    EXPECT_EQ(pal.GetNumLines(3), 576);
    ASSERT_EQ(pal.GetFields()[0].m_Planes.size(), 3u);
    // Plane 2 is a chroma plane with 720 / 2 = 360 symbols, and each field holds half of the 576
    // lines.
    EXPECT_EQ(pal.GetFields()[0].m_Planes[2].m_Width, 360);
    EXPECT_EQ(pal.GetFields()[0].m_Planes[2].m_Lines, 288);

    // The first two pairs vary the standard with a usable pixel format; the last two use pixel
    // formats that Set refuses.
    for (auto [vidStd, pf] : {std::pair{1001, kUyvy10}, {-1, kUyvy10}, {65, 3}, {65, -1}}) {
        const KvMxVideoProps none(vidStd, pf);
        EXPECT_FALSE(none.IsValid()) << vidStd << "/" << pf;
        EXPECT_EQ(none.GetNumPlanes(), 0);
        EXPECT_FALSE(none.HasTwoFields());
        EXPECT_EQ(none.GetNumLines(3), 0);
        EXPECT_EQ(none.GetPieceType(), KVAPI_MXPIECE_VIDEO);
    }
}

} // namespace
