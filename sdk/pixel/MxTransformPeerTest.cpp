// The transforms next to independent implementations of the same conversions: FFmpeg's v210
// codec for the 10-bit 4:2:2 packings and libswscale (bit-exact mode) for the reorders and, within
// two code values, the YCbCr to RGB conversions.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "pixel/MxTransform.h"
#include "pixel/MxTransformCombine4k.h"
#include "pixel/MxTransformSameSize.h"
#include "pixel/TransformTestSupport.h"

using namespace Hlm1_0;
using kvtest::Layout;
using kvtest::TestPicture;
using kvtest::FfmpegV210Decode;
using kvtest::FfmpegV210Encode;
using kvtest::FfmpegV210Stride;
using kvtest::Planar10;

namespace {

constexpr int kUyvy8 = 0, kUyvy10 = 1, kUyvy16 = 2, kYuyv8 = 4, kYuyv16 = 6, kTwoSampleInterleave = 0, kSquareDivision = 1, kYuv422P8 = 9, kYuv422P16 = 10,
              kYuv422P2_8 = 11, kYuv422P2_16 = 12, kBgr8 = 14, kV210 = 16;

// Runs libswscale on two pictures of the same size; false when it cannot do the pair.
bool Swscale(AVPixelFormat sf, const TestPicture& s, AVPixelFormat df, TestPicture& d, int flags = 0,
             int colourspace = -1)
{
    if (!sws_isSupportedInput(sf) || !sws_isSupportedOutput(df))
        return false;
    SwsContext* ctx = sws_getContext(s.Width(), s.Lines(), sf, d.Width(), d.Lines(), df,
                                     SWS_BITEXACT | SWS_ACCURATE_RND | SWS_POINT | flags, nullptr, nullptr, nullptr);
    if (ctx == nullptr)
        return false;
    if (colourspace >= 0) {
        const int* coeffs = sws_getCoefficients(colourspace);
        sws_setColorspaceDetails(ctx, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* sdata[4] = {};
    uint8_t* ddata[4] = {};
    int sls[4] = {}, dls[4] = {};
    for (size_t p = 0; p < s.PlaneCount(); ++p)
        sdata[p] = s.Line(p, 0), sls[p] = s.Step(p);
    for (size_t p = 0; p < d.PlaneCount(); ++p)
        ddata[p] = d.Line(p, 0), dls[p] = d.Step(p);
    sws_scale(ctx, sdata, sls, 0, s.Lines(), ddata, dls);
    sws_freeContext(ctx);
    return true;
}

bool SameLines(const TestPicture& a, const TestPicture& b)
{
    for (size_t p = 0; p < a.PlaneCount(); ++p)
        for (int i = 0; i < a.Geometry(p).lines; ++i)
            if (a.LineBytes(p, i) != b.LineBytes(p, i)) {
                ADD_FAILURE() << "plane " << p << " line " << i << " differs";
                return false;
            }
    return true;
}

MxTfPlane Packed(std::vector<uint8_t>& bytes, int w, int h, int stride)
{
    MxTfPlane p;
    p.data = bytes.data(), p.symbols = 2 * w, p.lines = h, p.stride = stride;
    return p;
}

// The four pieces of a picture `w` x `h`, each a packed plane of half its width and height.
struct Quad {
    std::vector<std::unique_ptr<TestPicture>> p;
    Quad(int format, int w, int h)
    {
        for (int k = 0; k < 4; ++k)
            p.push_back(std::make_unique<TestPicture>(format, w / 2, h / 2, Layout::Contiguous));
    }
    MxTfPlaneList Planes() const
    {
        MxTfPlaneList l;
        for (const auto& q : p)
            l.push_back(q->Planes()[0]);
        return l;
    }
    void FillRandom(std::mt19937& rng)
    {
        for (auto& q : p)
            q->FillRandom(rng);
    }
    bool Same(const Quad& o) const
    {
        bool same = true;
        for (size_t k = 0; k < 4; ++k)
            same = SameLines(*p[k], *o.p[k]) && same;
        return same;
    }
};

// Converts with the same-size dispatcher, or fails the test.
void Convert(TestPicture& s, int sf, TestPicture& d, int df)
{
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(s.Planes(), sf, d.Planes(), df)) << sf << "->" << df;
}

// Ten-bit samples of 16-bit words moved to the top of the words, as Y210 holds them.
void ShiftToTop(TestPicture& pic)
{
    for (size_t pl = 0; pl < pic.PlaneCount(); ++pl)
        for (int i = 0; i < pic.Geometry(pl).lines; ++i) {
            uint8_t* l = pic.Line(pl, i);
            for (int k = 0; k < pic.Geometry(pl).lineBytes / 2; ++k) {
                const int s = (l[2 * k] | l[2 * k + 1] << 8) << 6;
                l[2 * k] = static_cast<uint8_t>(s), l[2 * k + 1] = static_cast<uint8_t>(s >> 8);
            }
        }
}

} // namespace

// Three-plane 10-bit -> Uyvy10 -> V210 gives FFmpeg's v210 bytes; widths that are whole 48-pixel
// blocks and widths whose lines end in a partial six-pixel group.
TEST(MxTransformPeers, V210PackingMatchesFfmpegEncoder)
{
    std::mt19937 rng(21);
    for (int w : {96, 720, 1920, 36, 1280, 100}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const int h = 3, stride = FfmpegV210Stride(w), lineBytes = ((2 * w + 2) / 3) * 4;
        Planar10 pic(w, h);
        kvtest::FillStudio(pic, rng);
        const std::vector<uint8_t> ref = FfmpegV210Encode(pic);
        ASSERT_EQ(size_t(stride) * h, ref.size());
        std::vector<uint8_t> uyvy10(size_t((20 * w + 7) / 8) * h), v210(ref.size(), 0);
        MxTfPlane u = Packed(uyvy10, w, h, -1), v = Packed(v210, w, h, stride);
        ASSERT_EQ(KVAPI_OK, MxTransformSameSize(pic.Planes(), kYuv422P16, {u}, kUyvy10));
        ASSERT_EQ(KVAPI_OK, MxTransformSameSize({u}, kUyvy10, {v}, kV210));
        for (int i = 0; i < h; ++i)
            EXPECT_EQ(0, std::memcmp(&ref[size_t(i) * stride], &v210[size_t(i) * stride], size_t(lineBytes)))
                << "line " << i;
    }
}

// V210 -> Uyvy10 -> Uyvy16 -> three planes gives the planes FFmpeg's v210 decoder gives.
TEST(MxTransformPeers, V210UnpackingMatchesFfmpegDecoder)
{
    std::mt19937 rng(22);
    for (int w : {96, 720, 1920}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const int h = 4, stride = FfmpegV210Stride(w); // the decoder works in slices of four lines
        std::vector<uint8_t> v210(size_t(stride) * h);
        for (size_t k = 0; k < v210.size(); ++k)
            v210[k] = static_cast<uint8_t>(k % 4 == 3 ? rng() & 0x3F : rng());
        Planar10 ref(w, h), ours(w, h);
        ASSERT_TRUE(FfmpegV210Decode(v210, ref));
        std::vector<uint8_t> uyvy10(size_t((20 * w + 7) / 8) * h), uyvy16(size_t(4 * w) * h);
        MxTfPlane v = Packed(v210, w, h, stride), u10 = Packed(uyvy10, w, h, -1), u16 = Packed(uyvy16, w, h, -1);
        ASSERT_EQ(KVAPI_OK, MxTransformSameSize({v}, kV210, {u10}, kUyvy10));
        ASSERT_EQ(KVAPI_OK, MxTransformSameSize({u10}, kUyvy10, {u16}, kUyvy16));
        ASSERT_EQ(KVAPI_OK, MxTransformSameSize({u16}, kUyvy16, ours.Planes(), kYuv422P16));
        EXPECT_EQ(ref.y, ours.y);
        EXPECT_EQ(ref.cb, ours.cb);
        EXPECT_EQ(ref.cr, ours.cr);
    }
}

// 8-bit reorders: our conversion and libswscale's, bit for bit.
TEST(MxTransformPeers, EightBitReordersMatchSwscale)
{
    struct Case {
        int src, dst;
        AVPixelFormat sf, df;
    };
    const Case cases[] = {
        {kUyvy8, kYuv422P8, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P},
        {kYuv422P8, kUyvy8, AV_PIX_FMT_YUV422P, AV_PIX_FMT_UYVY422},
        {kUyvy8, kYuyv8, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUYV422},
        {kYuyv8, kUyvy8, AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422},
    };
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + "->" + std::to_string(c.dst));
        for (Layout layout : {Layout::Contiguous, Layout::Padded}) {
            TestPicture src(c.src, 64, 6, layout), ours(c.dst, 64, 6, layout), ref(c.dst, 64, 6, layout);
            src.FillRandom(rng);
            ASSERT_TRUE(Swscale(c.sf, src, c.df, ref));
            ASSERT_EQ(KVAPI_OK, MxTransformSameSize(src.Planes(), c.src, ours.Planes(), c.dst));
            EXPECT_TRUE(SameLines(ref, ours));
        }
    }
}

// The two-plane 8-bit form (which libswscale lacks) is the three-plane form with its chroma planes
// interleaved, both ways.
TEST(MxTransformPeers, EightBitSemiPlanarIsSwscalesPlanarInterleaved)
{
    std::mt19937 rng(26);
    TestPicture uyvy(kUyvy8, 64, 6, Layout::Padded), planar(kYuv422P8, 64, 6, Layout::Contiguous),
        semi(kYuv422P2_8, 64, 6, Layout::Padded);
    uyvy.FillRandom(rng);
    ASSERT_TRUE(Swscale(AV_PIX_FMT_UYVY422, uyvy, AV_PIX_FMT_YUV422P, planar));
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(uyvy.Planes(), kUyvy8, semi.Planes(), kYuv422P2_8));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(planar.LineBytes(0, i), semi.LineBytes(0, i));
        std::vector<uint8_t> interleaved;
        for (int k = 0; k < 32; ++k) {
            interleaved.push_back(planar.Line(1, i)[k]);
            interleaved.push_back(planar.Line(2, i)[k]);
        }
        EXPECT_EQ(interleaved, semi.LineBytes(1, i)) << "line " << i;
    }
    TestPicture back(kUyvy8, 64, 6, Layout::Contiguous), ref(kUyvy8, 64, 6, Layout::Contiguous);
    ASSERT_TRUE(Swscale(AV_PIX_FMT_YUV422P, planar, AV_PIX_FMT_UYVY422, ref));
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(semi.Planes(), kYuv422P2_8, back.Planes(), kUyvy8));
    EXPECT_TRUE(SameLines(ref, back));
}

// 10-bit reorders: the three-plane and two-plane 16-bit pictures our conversions make from one
// Uyvy16 picture are libswscale's conversion of each other (as 16-bit planar and semi-planar
// 4:2:2), the Uyvy16 and Uyvy10 lines made back from either are the same, and a Yuyv16 picture
// reordered into planes is libswscale's reading of the same samples as Y210.
TEST(MxTransformPeers, TenBitReordersMatchSwscale)
{
    std::mt19937 rng(24);
    TestPicture uyvy16(kUyvy16, 64, 6, Layout::Contiguous);
    uyvy16.FillRandom(rng);
    TestPicture p3(kYuv422P16, 64, 6, Layout::Contiguous), p2(kYuv422P2_16, 64, 6, Layout::Contiguous);
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(uyvy16.Planes(), kUyvy16, p3.Planes(), kYuv422P16));
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(uyvy16.Planes(), kUyvy16, p2.Planes(), kYuv422P2_16));

    TestPicture p2ref(kYuv422P2_16, 64, 6, Layout::Contiguous), p3ref(kYuv422P16, 64, 6, Layout::Contiguous);
    ASSERT_TRUE(Swscale(AV_PIX_FMT_YUV422P16LE, p3, AV_PIX_FMT_P216LE, p2ref));
    EXPECT_TRUE(SameLines(p2ref, p2));
    ASSERT_TRUE(Swscale(AV_PIX_FMT_P216LE, p2, AV_PIX_FMT_YUV422P16LE, p3ref));
    EXPECT_TRUE(SameLines(p3ref, p3));

    TestPicture from3(kUyvy16, 64, 6, Layout::Contiguous), from2(kUyvy16, 64, 6, Layout::Contiguous);
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(p3ref.Planes(), kYuv422P16, from3.Planes(), kUyvy16));
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(p2ref.Planes(), kYuv422P2_16, from2.Planes(), kUyvy16));
    EXPECT_TRUE(SameLines(uyvy16, from3));
    EXPECT_TRUE(SameLines(uyvy16, from2));
    TestPicture ten3(kUyvy10, 64, 6, Layout::Contiguous), ten2(kUyvy10, 64, 6, Layout::Contiguous),
        ten16(kUyvy10, 64, 6, Layout::Contiguous);
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(p3ref.Planes(), kYuv422P16, ten3.Planes(), kUyvy10));
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(p2ref.Planes(), kYuv422P2_16, ten2.Planes(), kUyvy10));
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(uyvy16.Planes(), kUyvy16, ten16.Planes(), kUyvy10));
    EXPECT_TRUE(SameLines(ten16, ten3));
    EXPECT_TRUE(SameLines(ten16, ten2));

    TestPicture yuyv16(kYuyv16, 64, 6, Layout::Contiguous), y210(kYuyv16, 64, 6, Layout::Contiguous);
    yuyv16.FillRandom(rng);
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 128; ++k) { // Y210 holds the ten bits at the top of each word
            const uint8_t* s = yuyv16.Line(0, i) + 2 * k;
            const int v = (s[0] | s[1] << 8) << 6;
            y210.Line(0, i)[2 * k] = static_cast<uint8_t>(v), y210.Line(0, i)[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
    TestPicture viaUyvy(kUyvy16, 64, 6, Layout::Contiguous), ours(kYuv422P16, 64, 6, Layout::Contiguous),
        ref(kYuv422P16, 64, 6, Layout::Contiguous);
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(yuyv16.Planes(), kYuyv16, viaUyvy.Planes(), kUyvy16));
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(viaUyvy.Planes(), kUyvy16, ours.Planes(), kYuv422P16));
    ASSERT_TRUE(Swscale(AV_PIX_FMT_Y210LE, y210, AV_PIX_FMT_YUV422P10LE, ref));
    EXPECT_TRUE(SameLines(ref, ours));
}

// YCbCr to RGB with this system's coefficients stays within two code values of libswscale's
// conversion with the standard matrices (BT.709's red gain is 1.5701 here, not 1.5748).
TEST(MxTransformPeers, YccToRgbWithinTwoOfSwscale)
{
    struct Case {
        int matrix, colourspace;
    };
    std::mt19937 rng(25);
    for (const Case c : {Case{1, SWS_CS_ITU601}, Case{2, SWS_CS_ITU709}, Case{3, SWS_CS_BT2020}}) {
        for (int src : {kUyvy8, kUyvy10}) {
            SCOPED_TRACE("matrix " + std::to_string(c.matrix) + " source " + std::to_string(src));
            // Legal-range samples (luma 64-940, chroma 64-960 in 10 bits), where both are linear.
            TestPicture wide(kUyvy16, 64, 8, Layout::Contiguous);
            wide.FillRandom(rng);
            for (int i = 0; i < 8; ++i) {
                uint8_t* l = wide.Line(0, i);
                for (int k = 0; k < 128; ++k) {
                    const int v = l[2 * k] | l[2 * k + 1] << 8, top = k % 2 ? 940 : 960;
                    const int legal = 64 + v * (top - 64) / 1023;
                    l[2 * k] = static_cast<uint8_t>(legal), l[2 * k + 1] = static_cast<uint8_t>(legal >> 8);
                }
            }
            TestPicture in(src, 64, 8, Layout::Contiguous), planar(kYuv422P16, 64, 8, Layout::Contiguous);
            ASSERT_EQ(KVAPI_OK, MxTransformSameSize(wide.Planes(), kUyvy16, in.Planes(), src));
            ASSERT_EQ(KVAPI_OK, MxTransformSameSize(wide.Planes(), kUyvy16, planar.Planes(), kYuv422P16));

            TestPicture ours(kBgr8, 64, 8, Layout::Contiguous), ref(kBgr8, 64, 8, Layout::Contiguous);
            ours.Planes()[0].matrix = c.matrix;
            ASSERT_EQ(KVAPI_OK, MxTransformSameSize(in.Planes(), src, ours.Planes(), kBgr8));
            const int flags = SWS_FULL_CHR_H_INT; // with point sampling: each pair's chroma for both pixels
            const bool ran = src == kUyvy8
                                 ? Swscale(AV_PIX_FMT_UYVY422, in, AV_PIX_FMT_BGR24, ref, flags, c.colourspace)
                                 : Swscale(AV_PIX_FMT_YUV422P10LE, planar, AV_PIX_FMT_BGR24, ref, flags, c.colourspace);
            ASSERT_TRUE(ran);
            int worst = 0;
            for (int i = 0; i < 8; ++i) {
                const std::vector<uint8_t> a = ours.LineBytes(0, i), b = ref.LineBytes(0, i);
                for (size_t k = 0; k < a.size(); ++k)
                    worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
            }
            EXPECT_LE(worst, 2);
        }
    }
}

// Combining into V210 is combining into Uyvy10 and FFmpeg's v210 encoder; splitting from V210 is
// FFmpeg's v210 decoder and the Uyvy10 split; in both divisions.
TEST(MxTransformPeers, QuadLinkV210MatchesFfmpegCodec)
{
    std::mt19937 rng(41);
    for (int ls : {kTwoSampleInterleave, kSquareDivision})
        for (int w : {96, 144}) {
            SCOPED_TRACE("link standard " + std::to_string(ls) + " width " + std::to_string(w));
            const int h = 8;
            Quad pieces(kUyvy10, w, h);
            for (auto& q : pieces.p) { // studio-range samples, which the encoder keeps as they are
                Planar10 planar(w / 2, h / 2);
                kvtest::FillStudio(planar, rng);
                ASSERT_EQ(KVAPI_OK, MxTransformSameSize(planar.Planes(), kYuv422P16, q->Planes(), kUyvy10));
            }
            TestPicture uyvy10(kUyvy10, w, h, Layout::Contiguous), uyvy16(kUyvy16, w, h, Layout::Contiguous);
            ASSERT_EQ(KVAPI_OK, MxTransformCombine4k(pieces.Planes(), kUyvy10, uyvy10.Planes(), kUyvy10, ls));
            Convert(uyvy10, kUyvy10, uyvy16, kUyvy16);
            Planar10 combined(w, h);
            ASSERT_EQ(KVAPI_OK, MxTransformSameSize(uyvy16.Planes(), kUyvy16, combined.Planes(), kYuv422P16));
            const std::vector<uint8_t> ref = FfmpegV210Encode(combined);
            TestPicture v210(kV210, w, h, Layout::Contiguous);
            ASSERT_EQ(KVAPI_OK, MxTransformCombine4k(pieces.Planes(), kUyvy10, v210.Planes(), kV210, ls));
            ASSERT_EQ(size_t(FfmpegV210Stride(w)) * h, ref.size());
            for (int i = 0; i < h; ++i)
                EXPECT_EQ(std::vector<uint8_t>(ref.begin() + i * FfmpegV210Stride(w), ref.begin() + (i + 1) * FfmpegV210Stride(w)),
                          v210.LineBytes(0, i))
                    << "line " << i;

            // The other way: v210 bytes decoded by FFmpeg, then split as Uyvy10.
            v210.FillRandom(rng);
            std::vector<uint8_t> bytes;
            for (int i = 0; i < h; ++i) {
                const std::vector<uint8_t> l = v210.LineBytes(0, i);
                bytes.insert(bytes.end(), l.begin(), l.end());
            }
            Planar10 decoded(w, h);
            ASSERT_TRUE(FfmpegV210Decode(bytes, decoded));
            TestPicture back16(kUyvy16, w, h, Layout::Contiguous), back10(kUyvy10, w, h, Layout::Contiguous);
            ASSERT_EQ(KVAPI_OK, MxTransformSameSize(decoded.Planes(), kYuv422P16, back16.Planes(), kUyvy16));
            Convert(back16, kUyvy16, back10, kUyvy10);
            Quad ref4(kUyvy10, w, h), ours4(kUyvy10, w, h);
            ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(back10.Planes(), kUyvy10, ref4.Planes(), kUyvy10, ls));
            ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(v210.Planes(), kV210, ours4.Planes(), kUyvy10, ls));
            EXPECT_TRUE(ours4.Same(ref4));
        }
}

// The plane merges and splits inside the quad-link slots are libswscale's conversions of the
// combined picture: uyvy422 <-> yuv422p for 8 bits; for 16 bits the P216 route, for 10 bits Y210.
TEST(MxTransformPeers, QuadLinkPlaneMergesAndSplitsMatchSwscale)
{
    std::mt19937 rng(42);
    const int w = 128, h = 8;
    for (int ls : {kTwoSampleInterleave, kSquareDivision}) {
        SCOPED_TRACE("link standard " + std::to_string(ls));
        // Uyvy8 pieces into three planes (50; square division has no such slot).
        Quad u8(kUyvy8, w, h);
        u8.FillRandom(rng);
        TestPicture packed8(kUyvy8, w, h, Layout::Contiguous), ref8(kYuv422P8, w, h, Layout::Contiguous),
            ours8(kYuv422P8, w, h, Layout::Contiguous);
        ASSERT_EQ(KVAPI_OK, MxTransformCombine4k(u8.Planes(), kUyvy8, packed8.Planes(), kUyvy8, ls));
        ASSERT_TRUE(Swscale(AV_PIX_FMT_UYVY422, packed8, AV_PIX_FMT_YUV422P, ref8));
        if (MxTransformCombine4k(u8.Planes(), kUyvy8, ours8.Planes(), kYuv422P8, ls) == KVAPI_OK) {
            EXPECT_TRUE(SameLines(ref8, ours8));
        }
        // Three 8-bit planes into Uyvy8 pieces (66, 73).
        TestPicture planar8(kYuv422P8, w, h, Layout::Contiguous), viaSws8(kUyvy8, w, h, Layout::Contiguous);
        planar8.FillRandom(rng);
        ASSERT_TRUE(Swscale(AV_PIX_FMT_YUV422P, planar8, AV_PIX_FMT_UYVY422, viaSws8));
        Quad ref8p(kUyvy8, w, h), ours8p(kUyvy8, w, h);
        ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(viaSws8.Planes(), kUyvy8, ref8p.Planes(), kUyvy8, ls));
        ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(planar8.Planes(), kYuv422P8, ours8p.Planes(), kUyvy8, ls));
        EXPECT_TRUE(ours8p.Same(ref8p));

        // Uyvy16 pieces into 16-bit planes (52): libswscale's P216 -> yuv422p16 of the combined picture.
        Quad u16(kUyvy16, w, h);
        u16.FillRandom(rng);
        TestPicture packed16(kUyvy16, w, h, Layout::Contiguous), semi16(kYuv422P2_16, w, h, Layout::Contiguous),
            ref16(kYuv422P16, w, h, Layout::Contiguous), ours16(kYuv422P16, w, h, Layout::Contiguous);
        ASSERT_EQ(KVAPI_OK, MxTransformCombine4k(u16.Planes(), kUyvy16, packed16.Planes(), kUyvy16, ls));
        Convert(packed16, kUyvy16, semi16, kYuv422P2_16);
        ASSERT_TRUE(Swscale(AV_PIX_FMT_P216LE, semi16, AV_PIX_FMT_YUV422P16LE, ref16));
        if (MxTransformCombine4k(u16.Planes(), kUyvy16, ours16.Planes(), kYuv422P16, ls) == KVAPI_OK) {
            EXPECT_TRUE(SameLines(ref16, ours16));
        }
        // 16-bit planes into Uyvy16 pieces (67, 74): libswscale's yuv422p16 -> P216, then packed.
        TestPicture planar16(kYuv422P16, w, h, Layout::Contiguous), semiRef(kYuv422P2_16, w, h, Layout::Contiguous),
            packedRef(kUyvy16, w, h, Layout::Contiguous);
        planar16.FillRandom(rng);
        ASSERT_TRUE(Swscale(AV_PIX_FMT_YUV422P16LE, planar16, AV_PIX_FMT_P216LE, semiRef));
        Convert(semiRef, kYuv422P2_16, packedRef, kUyvy16);
        Quad ref16p(kUyvy16, w, h), ours16p(kUyvy16, w, h);
        ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(packedRef.Planes(), kUyvy16, ref16p.Planes(), kUyvy16, ls));
        ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(planar16.Planes(), kYuv422P16, ours16p.Planes(), kUyvy16, ls));
        EXPECT_TRUE(ours16p.Same(ref16p));

        // Uyvy10 pieces into 16-bit planes (51, 59): libswscale's Y210 -> yuv422p10 of the combined
        // picture.
        Quad u10(kUyvy10, w, h);
        u10.FillRandom(rng);
        TestPicture packed10(kUyvy10, w, h, Layout::Contiguous), y210(kYuyv16, w, h, Layout::Contiguous),
            ref10(kYuv422P16, w, h, Layout::Contiguous), ours10(kYuv422P16, w, h, Layout::Contiguous);
        ASSERT_EQ(KVAPI_OK, MxTransformCombine4k(u10.Planes(), kUyvy10, packed10.Planes(), kUyvy10, ls));
        Convert(packed10, kUyvy10, y210, kYuyv16);
        ShiftToTop(y210);
        ASSERT_TRUE(Swscale(AV_PIX_FMT_Y210LE, y210, AV_PIX_FMT_YUV422P10LE, ref10));
        ASSERT_EQ(KVAPI_OK, MxTransformCombine4k(u10.Planes(), kUyvy10, ours10.Planes(), kYuv422P16, ls));
        EXPECT_TRUE(SameLines(ref10, ours10));
        // 10-bit planes into Uyvy10 pieces (68, 75): libswscale's yuv422p16 -> P216 (the words
        // reordered; libswscale writes no Y210), then packed.
        TestPicture planar10(kYuv422P16, w, h, Layout::Contiguous), semiRef10(kYuv422P2_16, w, h, Layout::Contiguous),
            packed10Ref(kUyvy10, w, h, Layout::Contiguous);
        planar10.FillRandom(rng);
        ASSERT_TRUE(Swscale(AV_PIX_FMT_YUV422P16LE, planar10, AV_PIX_FMT_P216LE, semiRef10));
        Convert(semiRef10, kYuv422P2_16, packed10Ref, kUyvy10);
        Quad ref10p(kUyvy10, w, h), ours10p(kUyvy10, w, h);
        ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(packed10Ref.Planes(), kUyvy10, ref10p.Planes(), kUyvy10, ls));
        ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(planar10.Planes(), kYuv422P16, ours10p.Planes(), kUyvy10, ls));
        EXPECT_TRUE(ours10p.Same(ref10p));
    }
}
