// The converter kernels next to FFmpeg: the v210 codec for the V210 packings, libswscale
// (bit-exact mode) for the semi-planar and 16-bit 4:2:2 layouts and, within a few codes, for the
// BT.2020 YCbCr to RGB matrix. Every level the processor has is run.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "core/CpuFeatures.h"
#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvModelTestSupport.h"
#include "pixel/TransformTestSupport.h"

using namespace PixelConversions;
using kvtest::Store;
using kvtest::Syms;
using Planar = kvtest::Planar10;
using kvtest::FillStudio;


namespace {

// Runs converter kernels on generated samples and compares the result with what FFmpeg's v210
// codec or libswscale makes of the same samples. Available picks the table entries that the
// processor can run, Convert1 turns raw line pointers into step arguments and calls one kernel,
// and Sws does the matching conversion on the FFmpeg side. The tests share no state, and each
// seeds its own generator with a constant, so a failure comes back with the same data. The layout
// tests demand equality, while the RGB test accepts a small distance.
struct Level {
    PxCnvLevel level;
    PxCnvKernel fn;
};

// Only the AVX2, SSE4.1 and SSSE3 entries depend on a processor feature; the reference and generic
// entries pass through unconditionally. The order of the table is kept. If no entry qualifies, the
// result is empty and the caller's loop body does not run.
std::vector<Level> Available(std::initializer_list<Level> all)
{
    const CpuFeatures cpu;
    std::vector<Level> v;
    for (const Level& l : all)
        if ((l.level != PxCnvLevelAvx2 || cpu.m_Avx2) && (l.level != PxCnvLevelSse41 || cpu.m_Sse41) &&
            (l.level != PxCnvLevelSsse3 || cpu.m_Ssse3))
            v.push_back(l);
    return v;
}

// One line in, one or more lines out.
void Convert1(PxCnvKernel fn, std::vector<const uint8_t*> in, std::vector<int> inSyms, std::vector<uint8_t*> out)
{
    // Only line counts, line pointers and source symbol counts are filled in here. The colour
    // matrices and the destination symbol counts stay as the construction of the struct leaves
    // them.
    PxCnvStepArgs a;
    a.nSrc = int(in.size());
    a.nDst = int(out.size());
    // The cast is there because the step arguments hold source lines as pointers to non-const
    // bytes. Every entry of `in` becomes a source plane of one line, so inSyms needs at least as
    // many entries as `in`.
    for (size_t j = 0; j < in.size(); ++j)
        a.src[j].count = 1, a.src[j].lines[0] = const_cast<uint8_t*>(in[j]), a.src[j].symbols = inSyms[j];
    for (size_t j = 0; j < out.size(); ++j)
        a.dst[j].count = 1, a.dst[j].lines[0] = out[j];
    // No status comes back from the call, so a block that was not converted shows up only in the
    // caller's comparison.
    fn(&a);
}

// libswscale between two pictures of the same size (point sampling, bit-exact).
bool Sws(AVPixelFormat sf, const uint8_t* const sdata[4], const int sls[4], AVPixelFormat df, uint8_t* const ddata[4],
         const int dls[4], int w, int h, int colourspace = -1)
{
    SwsContext* ctx = sws_getContext(w, h, sf, w, h, df, SWS_BITEXACT | SWS_ACCURATE_RND | SWS_POINT, nullptr, nullptr, nullptr);
    if (ctx == nullptr)
        return false;
    // A negative colourspace keeps libswscale's defaults, which is enough when only the layout
    // changes. Otherwise both sides get the same coefficients, with studio range in (0) and full
    // range out (1). Brightness stays 0, and contrast and saturation are 1.0 in 16.16 fixed point,
    // 1 << 16.
    if (colourspace >= 0) {
        const int* c = sws_getCoefficients(colourspace);
        sws_setColorspaceDetails(ctx, c, 0, c, 1, 0, 1 << 16, 1 << 16);
    }
    sws_scale(ctx, sdata, sls, 0, h, ddata, dls);
    sws_freeContext(ctx);
    return true;
}

// All widths are even, because a 4:2:2 line has w / 2 samples of each chroma. V210 packs six
// pixels into four words: 1920, 720 and 36 fill whole groups, while 1280, 100 and 38 leave 2, 4
// and 2 pixels in a partial last group.
const int kWidths[] = {1920, 720, 1280, 100, 36, 38};

TEST(PxCnvPeers, Uyvy10ToV210MatchesFfmpegEncoder)
{
    std::mt19937 rng(1);
    for (int w : kWidths) {
        Planar p(w, 2);
        FillStudio(p, rng);
        const std::vector<uint8_t> v210 = kvtest::FfmpegV210Encode(p);
        ASSERT_EQ(v210.size(), size_t(kvtest::FfmpegV210Stride(w)) * 2);
        for (const Level& l : Available({{PxCnvLevelAvx2, Uyvy10_V210_Avx2}, {PxCnvLevelGeneric, Uyvy10_V210_Generic},
                                         {PxCnvLevelReference, Uyvy10_V210_Reference}, {PxCnvLevelSse41, Uyvy10_V210_Sse41}}))
            for (int line = 0; line < 2; ++line) {
                const std::vector<uint8_t> uyvy = kvtest::Pack(Store::W10, p.Uyvy(line));
                std::vector<uint8_t> out(kvtest::StoreBytes(Store::V210, 2 * w));
                Convert1(l.fn, {uyvy.data()}, {2 * w}, {out.data()});
                // Just the bytes of the converted line are compared; whatever FFmpeg's stride adds
                // after them is left out. The symbol count is 2 * w because each pixel brings one
                // luma and one chroma symbol, 3840 for a width of 1920.
                EXPECT_EQ(0, std::memcmp(out.data(), v210.data() + line * kvtest::FfmpegV210Stride(w), out.size()))
                    << "width " << w << " level " << l.level;
            }
    }
}

// Goes through two kernels: V210 is unpacked to 10-bit UYVY and then split into 16-bit planes that
// can be compared with the decoder's. A mismatch can therefore come from either step.
TEST(PxCnvPeers, V210DecodedLikeFfmpegDecoder)
{
    if (!CpuFeatures().m_Ssse3)
        GTEST_SKIP() << "the 16-bit plane split has only an SSSE3 kernel";
    std::mt19937 rng(2);
    for (int w : kWidths) {
        if (w % 6 != 0)
            continue; // FFmpeg's decoder reads whole six-pixel groups
        const int lines = 4; // the decoder works on whole slices of lines
        std::vector<uint8_t> v210(static_cast<size_t>(kvtest::FfmpegV210Stride(w) * lines));
        // Random bytes also fill the two spare bits of each V210 word and give codes outside the
        // studio range, so equality requires that the spare bits have no influence on the samples.
        for (uint8_t& b : v210)
            b = uint8_t(rng());
        Planar ff(w, lines);
        ASSERT_TRUE(kvtest::FfmpegV210Decode(v210, ff));
        for (const Level& l : Available({{PxCnvLevelGeneric, V210_Uyvy10_Generic}, {PxCnvLevelReference, V210_Uyvy10_Reference},
                                         {PxCnvLevelSse41, V210_Uyvy10_Sse41}})) {
            std::vector<uint8_t> uyvy(kvtest::StoreBytes(Store::W10, 2 * w));
            // Converts only the first of the four lines, which is why the expected vectors below
            // take just the first w lumas and w / 2 chromas of the decoder's planes.
            Convert1(l.fn, {v210.data()}, {2 * w}, {uyvy.data()});
            // Split into 16-bit planes, as yuv422p10le.
            std::vector<uint16_t> y(static_cast<size_t>(w)), u(size_t(w / 2)), v(size_t(w / 2));
            Convert1(Uyvy10_Yuv422P16_Ssse3, {uyvy.data()}, {2 * w},
                {reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint8_t*>(u.data()), reinterpret_cast<uint8_t*>(v.data())});
            EXPECT_EQ(y, std::vector<uint16_t>(ff.y.begin(), ff.y.begin() + w)) << "width " << w << " level " << l.level;
            EXPECT_EQ(u, std::vector<uint16_t>(ff.cb.begin(), ff.cb.begin() + w / 2));
            EXPECT_EQ(v, std::vector<uint16_t>(ff.cr.begin(), ff.cr.begin() + w / 2));
        }
    }
}

TEST(PxCnvPeers, SemiPlanar16MatchesSwscaleP210)
{
    std::mt19937 rng(3);
    for (int w : kWidths) {
        Planar p(w, 1);
        FillStudio(p, rng);
        std::vector<uint16_t> ffy(static_cast<size_t>(w)), ffc(static_cast<size_t>(w));
        const uint8_t* sdata[4] = {reinterpret_cast<uint8_t*>(p.y.data()), reinterpret_cast<uint8_t*>(p.cb.data()),
                                   reinterpret_cast<uint8_t*>(p.cr.data()), nullptr};
        // Strides are in bytes: w lumas of two bytes take 2 * w, and w / 2 chromas take w. The
        // semi-planar output interleaves both chromas, so its second plane needs 2 * w as well.
        const int sls[4] = {2 * w, w, w, 0};
        uint8_t* ddata[4] = {reinterpret_cast<uint8_t*>(ffy.data()), reinterpret_cast<uint8_t*>(ffc.data()), nullptr, nullptr};
        const int dls[4] = {2 * w, 2 * w, 0, 0};
        ASSERT_TRUE(Sws(AV_PIX_FMT_YUV422P10LE, sdata, sls, AV_PIX_FMT_P210LE, ddata, dls, w, 1));
        // P210 keeps the 10-bit code in the high bits of each 16-bit word, while the kernels leave
        // it in the low bits. Shifting by 6 aligns them: 60160 becomes 940.
        for (uint16_t* v : {ffy.data(), ffc.data()})
            for (int i = 0; i < w; ++i)
                v[i] = uint16_t(v[i] >> 6);
        const std::vector<uint8_t> uyvy = kvtest::Pack(Store::W10, p.Uyvy(0));
        for (const Level& l : Available({{PxCnvLevelAvx2, Uyvy10_Yuv422P2_16_Avx2}, {PxCnvLevelSsse3, Uyvy10_Yuv422P2_16_Ssse3}})) {
            std::vector<uint16_t> y(static_cast<size_t>(w)), c(static_cast<size_t>(w));
            Convert1(l.fn, {uyvy.data()}, {2 * w}, {reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint8_t*>(c.data())});
            EXPECT_EQ(y, ffy) << "width " << w << " level " << l.level;
            EXPECT_EQ(c, ffc) << "width " << w << " level " << l.level;
        }
    }
}

// Works in the opposite direction to the P210 test: libswscale reads what the kernel wrote, and
// the planes it returns must equal the ones the source was packed from.
TEST(PxCnvPeers, Yuyv16ReadBackBySwscaleAsY210)
{
    std::mt19937 rng(4);
    for (int w : {1920, 720, 100, 36}) {
        Planar p(w, 1);
        FillStudio(p, rng);
        const std::vector<uint8_t> uyvy = kvtest::Pack(Store::W10, p.Uyvy(0));
        for (const Level& l : Available({{PxCnvLevelSsse3, Uyvy10_Yuyv16_Ssse3}})) {
            std::vector<uint16_t> yuyv(static_cast<size_t>(2 * w));
            Convert1(l.fn, {uyvy.data()}, {2 * w}, {reinterpret_cast<uint8_t*>(yuyv.data())});
            // Y210 expects the code in the high ten bits, so 512 has to become 32768 before
            // libswscale reads the line.
            for (uint16_t& s : yuyv)
                s = uint16_t(s << 6);
            Planar back(w, 1);
            const uint8_t* sdata[4] = {reinterpret_cast<uint8_t*>(yuyv.data()), nullptr, nullptr, nullptr};
            const int sls[4] = {4 * w, 0, 0, 0};
            uint8_t* ddata[4] = {reinterpret_cast<uint8_t*>(back.y.data()), reinterpret_cast<uint8_t*>(back.cb.data()),
                                 reinterpret_cast<uint8_t*>(back.cr.data()), nullptr};
            const int dls[4] = {2 * w, w, w, 0};
            ASSERT_TRUE(Sws(AV_PIX_FMT_Y210LE, sdata, sls, AV_PIX_FMT_YUV422P10LE, ddata, dls, w, 1));
            EXPECT_EQ(back.y, p.y) << w;
            EXPECT_EQ(back.cb, p.cb) << w;
            EXPECT_EQ(back.cr, p.cr) << w;
        }
    }
}

// A check of the matrix, not of rounding: libswscale's full scale is 1,023, the system's 1,020.
TEST(PxCnvPeers, RgbNearSwscaleBt2020)
{
    std::mt19937 rng(5);
    const int w = 720;
    Planar p(w, 1);
    // These are the nominal 10-bit studio ranges. Luma and chroma are drawn independently, so many
    // triples lie outside the RGB cube and the clipping of both converters is exercised too.
    std::uniform_int_distribution<int> luma(64, 940), chroma(64, 960);
    for (uint16_t& s : p.y)
        s = uint16_t(luma(rng));
    for (auto* c : {&p.cb, &p.cr})
        for (uint16_t& s : *c)
            s = uint16_t(chroma(rng));
    std::vector<uint16_t> g(static_cast<size_t>(w)), b(static_cast<size_t>(w)), r(static_cast<size_t>(w));
    const uint8_t* sdata[4] = {reinterpret_cast<uint8_t*>(p.y.data()), reinterpret_cast<uint8_t*>(p.cb.data()),
                               reinterpret_cast<uint8_t*>(p.cr.data()), nullptr};
    const int sls[4] = {2 * w, w, w, 0};
    // The GBRP format orders its planes green, blue, red, so the pointers must be given in that
    // order.
    uint8_t* ddata[4] = {reinterpret_cast<uint8_t*>(g.data()), reinterpret_cast<uint8_t*>(b.data()), reinterpret_cast<uint8_t*>(r.data()), nullptr};
    const int dls[4] = {2 * w, 2 * w, 2 * w, 0};
    ASSERT_TRUE(Sws(AV_PIX_FMT_YUV422P10LE, sdata, sls, AV_PIX_FMT_GBRP10LE, ddata, dls, w, 1, SWS_CS_BT2020));
    const std::vector<uint8_t> uyvy = kvtest::Pack(Store::W10, p.Uyvy(0));
    for (const Level& l : Available({{PxCnvLevelAvx2, Uyvy10_Rgb10_Avx2}, {PxCnvLevelGeneric, Uyvy10_Rgb10_Generic},
                                     {PxCnvLevelReference, Uyvy10_Rgb10_Reference}, {PxCnvLevelSsse3, Uyvy10_Rgb10_Ssse3}})) {
        std::vector<uint8_t> rgb(kvtest::StoreBytes(Store::W10, 3 * w));
        Convert1(l.fn, {uyvy.data()}, {2 * w}, {rgb.data()});
        const Syms s = kvtest::Unpack(Store::W10, rgb.data(), 3 * w);
        int worst = 0;
        for (int x = 0; x < w; ++x) {
            // The kernel stores each pixel as blue, green, red, so the libswscale planes are
            // picked in the same order.
            const uint16_t ff[3] = {b[size_t(x)], g[size_t(x)], r[size_t(x)]};
            // Rescales the kernel's 1020 white to libswscale's 1023 before taking the difference.
            // A kernel sample clipped at 1023 becomes 1026 in integer arithmetic, 3 away from
            // libswscale's clipped 1023 and still within the limit.
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(s[size_t(3 * x + c)]) * 1023 / 1020 - int(ff[c])));
        }
        // Chroma is repeated here and interpolated there, so compare loosely.
        EXPECT_LE(worst, 8) << "level " << l.level;
    }
}

} // namespace
