// Generated scripts, run over whole pictures, next to FFmpeg: the v210 encoder and decoder for the
// engine's V210 paths and libswscale (bit-exact) for the 16-bit planes of its HANC/VANC path. The
// script is planned for this machine as KVAPI_SIMD_LEVEL leaves it, so each level run of the pixel
// test program checks the chain that level chooses.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "pixel/PxCnvScriptGen.h"
#include "pixel/PxCnvScriptTestSupport.h"

using namespace PixelConversions;
using kvtest::Planar10;
using kvtest::Store;

namespace {

struct Geometry {
    int width, lines;
};
// Whole HD lines and SD lines, and a picture whose line count no pass size divides.
const Geometry kPictures[] = {{1920, 8}, {720, 6}, {1920, 7}};

KvMxFramePieceProps Piece(int kind, MxPixelFormat format, const Geometry& g)
{
    return KvMxFramePieceProps(kind, int(format), g.width, g.lines, 0);
}

// A script of this machine from one piece to another; the test fails when none is made.
bool Make(const KvMxFramePieceProps& src, const KvMxFramePieceProps& dst, PxCnvScript& s)
{
    PxCnvScriptGen gen;
    const KVAPI_RESULT r = gen.Generate(src, dst, s);
    EXPECT_EQ(KVAPI_OK, r) << KvapiResult2Str(r);
    return r == KVAPI_OK;
}

// The Uyvy10 lines of a planar picture into a guarded picture.
void Store10(const Planar10& p, const kvtest::PiecePicture& pic)
{
    for (int line = 0; line < p.h; ++line) {
        const std::vector<uint8_t> bytes = kvtest::Pack(Store::W10, p.Uyvy(line));
        std::memcpy(pic.Line(0, line), bytes.data(), bytes.size());
    }
}

// Lines the script converts: whole passes only.
int Converted(const PxCnvScript& s, int lines)
{
    const int n = lines / s.srcLineCount * s.dstLineCount;
    EXPECT_GT(n, 0) << "the picture is shorter than one pass";
    return n;
}

} // namespace

TEST(PxCnvScriptPeers, Uyvy10ToV210AndBackMatchFfmpeg)
{
    std::mt19937 rng(11);
    for (const Geometry& g : kPictures) {
        SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.lines));
        Planar10 p(g.width, g.lines);
        kvtest::FillStudio(p, rng);
        const std::vector<uint8_t> ff = kvtest::FfmpegV210Encode(p);
        ASSERT_FALSE(ff.empty()) << "FFmpeg's v210 encoder is missing";
        const size_t stride = size_t(kvtest::FfmpegV210Stride(g.width));

        const auto uyvy = Piece(KVAPI_MXPIECE_VIDEO, MxPixelFormat::Uyvy10, g);
        const auto v210 = Piece(KVAPI_MXPIECE_VIDEO, MxPixelFormat::V210, g);
        PxCnvScript encode, decode;
        ASSERT_TRUE(Make(uyvy, v210, encode));
        ASSERT_TRUE(Make(v210, uyvy, decode));

        kvtest::PiecePicture in(uyvy), packed(v210), back(uyvy);
        Store10(p, in);
        packed.Fill(uint8_t(0x5A));
        kvtest::RunScript(encode, in, packed);
        const size_t bytes = kvtest::StoreBytes(Store::V210, 2 * g.width);
        for (int line = 0; line < Converted(encode, g.lines); ++line)
            EXPECT_EQ(0, std::memcmp(packed.Line(0, line), ff.data() + size_t(line) * stride, bytes)) << "line " << line;

        // FFmpeg's decoder of the same v210 gives the planes the picture was made of.
        Planar10 decoded(g.width, g.lines);
        if (g.width % 6 == 0 && g.lines % 4 == 0) {
            ASSERT_TRUE(kvtest::FfmpegV210Decode(ff, decoded));
            EXPECT_EQ(decoded.y, p.y);
        }
        back.Fill(uint8_t(0xA5));
        for (int line = 0; line < g.lines; ++line)
            std::memcpy(packed.Line(0, line), ff.data() + size_t(line) * stride, bytes);
        kvtest::RunScript(decode, packed, back);
        for (int line = 0; line < Converted(decode, g.lines); ++line) {
            const std::vector<uint8_t> want = kvtest::Pack(Store::W10, p.Uyvy(line));
            EXPECT_EQ(0, std::memcmp(back.Line(0, line), want.data(), want.size())) << "line " << line;
        }
    }
}

TEST(PxCnvScriptPeers, Uyvy10ToPlanar16GivesFfmpegDecodedPlanes)
{
    std::mt19937 rng(12);
    for (const Geometry& g : {Geometry{1920, 8}, Geometry{720, 4}}) {
        Planar10 p(g.width, g.lines);
        kvtest::FillStudio(p, rng);
        Planar10 ff(g.width, g.lines);
        ASSERT_TRUE(kvtest::FfmpegV210Decode(kvtest::FfmpegV210Encode(p), ff));

        const auto uyvy = Piece(KVAPI_MXPIECE_VIDEO, MxPixelFormat::Uyvy10, g);
        const auto planar = Piece(KVAPI_MXPIECE_VIDEO, MxPixelFormat::Yuv422P16, g);
        PxCnvScript s;
        ASSERT_TRUE(Make(uyvy, planar, s));
        kvtest::PiecePicture in(uyvy), out(planar);
        Store10(p, in);
        out.Fill(uint8_t(0x5A));
        kvtest::RunScript(s, in, out);
        ASSERT_EQ(3, out.Planes());
        const std::vector<uint16_t>* planes[3] = {&ff.y, &ff.cb, &ff.cr};
        for (int q = 0; q < 3; ++q) {
            const int w = q == 0 ? g.width : g.width / 2;
            for (int line = 0; line < Converted(s, g.lines); ++line)
                EXPECT_EQ(0, std::memcmp(out.Line(q, line), planes[q]->data() + size_t(line) * size_t(w), size_t(w) * 2))
                    << "plane " << q << " line " << line;
        }
    }
}

// The engine's HANC and VANC path: Uyvy10 to two 16-bit planes and back, as libswscale's p210le
// (most significant bits) shifted down by 6.
TEST(PxCnvScriptPeers, AncPathMatchesSwscaleP210)
{
    std::mt19937 rng(13);
    for (int kind : {KVAPI_MXPIECE_HANC, KVAPI_MXPIECE_VANC})
        for (const Geometry& g : {Geometry{1920, 4}, Geometry{720, 3}}) {
            SCOPED_TRACE(kind);
            Planar10 p(g.width, g.lines);
            kvtest::FillStudio(p, rng);
            std::vector<uint16_t> ffy(size_t(g.width) * size_t(g.lines)), ffc(ffy.size());
            SwsContext* ctx = sws_getContext(g.width, g.lines, AV_PIX_FMT_YUV422P10LE, g.width, g.lines, AV_PIX_FMT_P210LE,
                                             SWS_BITEXACT | SWS_ACCURATE_RND | SWS_POINT, nullptr, nullptr, nullptr);
            ASSERT_NE(ctx, nullptr);
            const uint8_t* sdata[4] = {reinterpret_cast<uint8_t*>(p.y.data()), reinterpret_cast<uint8_t*>(p.cb.data()),
                                       reinterpret_cast<uint8_t*>(p.cr.data()), nullptr};
            const int sls[4] = {2 * g.width, g.width, g.width, 0};
            uint8_t* ddata[4] = {reinterpret_cast<uint8_t*>(ffy.data()), reinterpret_cast<uint8_t*>(ffc.data()), nullptr, nullptr};
            const int dls[4] = {2 * g.width, 2 * g.width, 0, 0};
            sws_scale(ctx, sdata, sls, 0, g.lines, ddata, dls);
            sws_freeContext(ctx);
            for (auto* v : {&ffy, &ffc})
                for (uint16_t& s : *v)
                    s = uint16_t(s >> 6);

            const auto uyvy = Piece(kind, MxPixelFormat::Uyvy10, g);
            const auto split = Piece(kind, MxPixelFormat::Yuv422P2_16, g);
            PxCnvScript there, back;
            ASSERT_TRUE(Make(uyvy, split, there));
            ASSERT_TRUE(Make(split, uyvy, back));
            kvtest::PiecePicture in(uyvy), planes(split), again(uyvy);
            Store10(p, in);
            planes.Fill(uint8_t(0x5A));
            kvtest::RunScript(there, in, planes);
            ASSERT_EQ(2, planes.Planes());
            for (int line = 0; line < Converted(there, g.lines); ++line) {
                EXPECT_EQ(0, std::memcmp(planes.Line(0, line), ffy.data() + size_t(line) * size_t(g.width), size_t(g.width) * 2))
                    << "luma line " << line;
                EXPECT_EQ(0, std::memcmp(planes.Line(1, line), ffc.data() + size_t(line) * size_t(g.width), size_t(g.width) * 2))
                    << "chroma line " << line;
            }
            again.Fill(uint8_t(0xA5));
            kvtest::RunScript(back, planes, again);
            for (int line = 0; line < Converted(back, g.lines); ++line) {
                const std::vector<uint8_t> want = kvtest::Pack(Store::W10, p.Uyvy(line));
                EXPECT_EQ(0, std::memcmp(again.Line(0, line), want.data(), want.size())) << "line " << line;
            }
        }
}
