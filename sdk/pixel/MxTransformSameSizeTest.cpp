/*
 * Checks the same-size conversions from several sides: which pairs are accepted, what samples and
 * bytes come out, and which memory is touched. The broad tests walk the pair list, fill a
 * TestPicture with random samples, convert it, and compare the decoded result with what Expected
 * computes from the decoded source. Canary bytes reveal stray writes, and guarded layouts turn an
 * access beyond a plane into a fault. The remaining tests use small handwritten buffers whose
 * exact output bytes can be worked out by hand.
 */
#include "pixel/MxTransformSameSize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>

#include <kvapi/MxPixelFormat.h>

#include "pixel/MxTransform.h"
#include "pixel/TransformTestSupport.h"

using namespace Hlm1_0;
using kvtest::Decode;
using kvtest::Expected;
using kvtest::Layout;
using kvtest::Samples;
using kvtest::TestPicture;

namespace {

// The supported (source, destination) pairs, written out independently of the dispatcher.
const std::set<std::pair<int, int>>& SupportedPairs()
{
    // Each entry is {source code, destination code}, 51 in all. Plain numbers are used, so a
    // changed enumerator value or table row shows up as a failure here instead of being followed
    // silently. A newly supported pair has to be added by hand.
    static const std::set<std::pair<int, int>> pairs = {
        {0, 0}, {0, 4}, {0, 7}, {0, 9}, {0, 11}, {0, 13}, {0, 14}, {0, 15},
        {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 13}, {1, 14}, {1, 15}, {1, 16},
        {2, 0}, {2, 1}, {2, 2}, {2, 6}, {2, 7}, {2, 8}, {2, 10}, {2, 12},
        {4, 0}, {4, 4}, {4, 7},
        {5, 1}, {5, 2}, {5, 4}, {5, 5}, {5, 6},
        {6, 2}, {6, 6},
        {8, 7},
        {9, 0},
        {10, 1}, {10, 2},
        {11, 0},
        {12, 1}, {12, 2}, {12, 7},
        {13, 0}, {13, 13},
        {14, 0}, {14, 14},
        {16, 1}, {16, 16},
    };
    return pairs;
}

std::string PairName(int s, int d) { return std::to_string(s) + "->" + std::to_string(d); }

// True for the five supported pairs that convert between YCbCr and RGB: 0 and 1 to 14 or 15, and
// 14 to 0. The copy 14 to 14 is left out because a source of 14 counts only with destination 0.
bool IsRgbPair(int s, int d) { return s == 14 ? d == 0 : (d == 14 || d == 15); }

// Only the chroma lines a conversion writes take part in a 4:2:0 comparison.
void TrimTo(Samples& got, const Samples& want)
{
    // The expected samples set the line count. If the result had fewer chroma lines, resize would
    // add empty ones, and the comparison would still fail unless the expected lines were empty
    // too.
    if (got.kind == Samples::Kind::Ycc420) {
        got.cb.resize(want.cb.size());
        got.cr.resize(want.cr.size());
    }
}

// Converts a random picture and checks the destination's samples against the rules.
void CheckPair(int s, int d, int w, int h, Layout layout, int matrix, bool flip, std::mt19937& rng)
{
    SCOPED_TRACE(PairName(s, d) + " " + std::to_string(w) + "x" + std::to_string(h) + " layout " +
                 std::to_string(static_cast<int>(layout)) + " matrix " + std::to_string(matrix) +
                 (flip ? " flipped" : ""));
    TestPicture src(s, w, h, layout), dst(d, w, h, layout);
    src.FillRandom(rng);
    // The matrix is read from the first destination plane, while the flip is requested here
    // through the source plane. FlippedPictureStartsWithTheLastSourceLine requests it through the
    // destination instead.
    dst.Planes()[0].matrix = matrix;
    src.Planes()[0].topDown = !flip;
    // A failed ASSERT leaves only this helper, so the loops in the calling test go on with the
    // next combination.
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(src.Planes(), s, dst.Planes(), d));
    Samples got = Decode(dst);
    const Samples want = Expected(Decode(src), d, matrix, flip);
    TrimTo(got, want);
    EXPECT_TRUE(got == want);
    // The sample comparison covers picture content only; the canaries cover bytes around it, such
    // as the padding of a padded layout.
    EXPECT_TRUE(dst.CanaryIntact()) << "bytes outside the lines were written";
    EXPECT_TRUE(src.CanaryIntact());
}

} // namespace

TEST(MxTransformSameSize, AnswersExactlyTheTablesPairs)
{
    std::mt19937 rng(1);
    // Codes from -2 to 18 go past both ends of the 0 to 16 range, giving 441 combinations, of
    // which 51 must succeed.
    for (int s = -2; s <= 18; ++s) {
        for (int d = -2; d <= 18; ++d) {
            const bool supported = SupportedPairs().count({s, d}) != 0;
            TestPicture src(s, 6, 2, Layout::Contiguous), dst(d, 6, 2, Layout::Contiguous);
            src.FillRandom(rng);
            const KVAPI_RESULT r = MxTransformSameSize(src.Planes(), s, dst.Planes(), d);
            EXPECT_EQ(supported ? KVAPI_OK : KVAPI_E_NOT_SUPPORTED, r) << PairName(s, d);
            // A refused pair must leave the destination untouched, so each byte of each line still
            // has to hold the canary value.
            if (!supported) {
                for (size_t p = 0; p < dst.PlaneCount(); ++p)
                    for (int i = 0; i < dst.Geometry(p).lines; ++i) {
                        const std::vector<uint8_t> line = dst.LineBytes(p, i);
                        EXPECT_TRUE(std::all_of(line.begin(), line.end(),
                                                [](uint8_t b) { return b == TestPicture::kCanary; }))
                            << "unsupported " << PairName(s, d) << " touched the destination";
                    }
            }
        }
    }
}

TEST(MxTransformSameSize, EveryPairConvertsBySampleRulesWithAnyStride)
{
    // The fixed seed makes a failing picture come out the same on the next run.
    std::mt19937 rng(7);
    // Odd widths end with a lone pixel (its luma and Cb), V210 lines of other than whole groups.
    const std::pair<int, int> sizes[] = {{2, 1}, {6, 3}, {12, 4}, {36, 2}, {1, 2}, {7, 3}, {13, 2}, {19, 1}};
    // 51 pairs, 8 sizes and 2 layouts make 816 conversions. The padded layout separates line
    // length from stride, which catches code that treats a picture as one continuous run.
    const Layout layouts[] = {Layout::Contiguous, Layout::Padded};
    for (const auto& [s, d] : SupportedPairs())
        for (const auto& [w, h] : sizes)
            for (Layout layout : layouts)
                CheckPair(s, d, w, h, layout, 2, false, rng);
}

TEST(MxTransformSameSize, ColourConversionsFollowMatrixAndFlip)
{
    std::mt19937 rng(11);
    for (const auto& [s, d] : SupportedPairs()) {
        if (!IsRgbPair(s, d))
            continue;
        // 1 and 2 select BT.601 and BT.709; 3, 0 and -1 stand for the remaining selectors, which
        // share one matrix.
        for (int matrix : {1, 2, 3, 0, -1})
            CheckPair(s, d, 8, 3, Layout::Contiguous, matrix, false, rng);
        CheckPair(s, d, 8, 5, Layout::Contiguous, 1, true, rng);
        CheckPair(s, d, 8, 4, Layout::Padded, 2, true, rng); // positive strides flip the same way
    }
}

// Every conversion stays inside its lines and planes: the planes end (or start) at an inaccessible
// page, and the widths include odd pixel counts and V210 lines that are not whole groups.
TEST(MxTransformSameSize, NoPairReadsOrWritesOutsideItsPlanes)
{
    std::mt19937 rng(3);
    for (const auto& [s, d] : SupportedPairs()) {
        for (int w : {1, 2, 3, 5, 7, 8, 13, 18}) {
            for (int h : {1, 3}) {
                // GuardedEnd and GuardedStart expose accesses past either end, including reads,
                // which leave no trace in the canaries.
                for (Layout layout : {Layout::GuardedEnd, Layout::GuardedStart, Layout::Padded, Layout::Contiguous}) {
                    SCOPED_TRACE(PairName(s, d) + " width " + std::to_string(w) + " lines " + std::to_string(h));
                    TestPicture src(s, w, h, layout), dst(d, w, h, layout);
                    src.FillRandom(rng);
                    // For colour pairs, odd widths run flipped and even widths run top down, so
                    // lines are walked in both directions against the guard pages without doubling
                    // the number of runs. Other pairs stay top down.
                    src.Planes()[0].topDown = IsRgbPair(s, d) ? (w % 2 == 0) : true;
                    ASSERT_EQ(KVAPI_OK, MxTransformSameSize(src.Planes(), s, dst.Planes(), d));
                    EXPECT_TRUE(dst.CanaryIntact());
                }
            }
        }
    }
}

TEST(MxTransformSameSize, PlaneListsTooShortOrWithoutDataAreRefused)
{
    TestPicture src(0, 4, 2, Layout::Contiguous), dst(9, 4, 2, Layout::Contiguous);
    // Copies the first two of the destination's planes. Destination format 9 is taken as a list
    // and needs a third, so the count check refuses it.
    MxTfPlaneList shortList(dst.Planes().begin(), dst.Planes().begin() + 2);
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformSameSize(src.Planes(), 0, shortList, 9));
    // An empty source list fails even though slot 26 wants just one plane, because 0 is less than
    // 1.
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformSameSize(MxTfPlaneList{}, 0, dst.Planes(), 9));
    MxTfPlaneList noData = dst.Planes();
    // The list is long enough here, so the refusal comes from the data check. It must look at
    // every plane the slot writes, not just the first.
    noData[2].data = nullptr;
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformSameSize(src.Planes(), 0, noData, 9));
    // Nothing to convert: no line, no memory touched, even without data.
    MxTfPlane empty;
    empty.lines = 0;
    // The pair itself must still be supported: the lookup comes before the test for zero lines.
    EXPECT_EQ(KVAPI_OK, MxTransformSameSize({MxTfPlane{}}, 1, {empty}, 16));
}

// Byte-level examples of the conversions.
struct ByteCase {
    // Becomes the test's name through the generator at the end of the suite, so it has to be
    // unique and made of letters, digits or underscores.
    const char* name;
    int srcFormat, dstFormat, width, matrix;
    // The size of want also sets how many output bytes are compared.
    std::vector<uint8_t> src, want;
};

class SameSizeBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(SameSizeBytes, GiveTheseBytes)
{
    const ByteCase& c = GetParam();
    // The destination is four bytes longer than the expected output. Those bytes start as 0xEE and
    // must still be 0xEE afterwards, which catches a write past the end.
    std::vector<uint8_t> src = c.src, dst(c.want.size() + 4, 0xEE);
    MxTfPlane s, d;
    s.data = src.data();
    // Symbols count samples per line, not bytes or pixels: 3 for each Bgr8 pixel and 2 for each
    // packed 4:2:2 pixel. Three Yuyv8 pixels thus give 6, while their Y8 output has 3.
    s.symbols = c.srcFormat == 14 ? 3 * c.width : 2 * c.width;
    d.data = dst.data();
    d.symbols = c.dstFormat == 7 ? c.width : c.dstFormat == 14 ? 3 * c.width : 2 * c.width;
    d.matrix = c.matrix;
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize({s}, c.srcFormat, {d}, c.dstFormat));
    EXPECT_EQ(c.want, std::vector<uint8_t>(dst.begin(), dst.begin() + static_cast<ptrdiff_t>(c.want.size())));
    EXPECT_EQ(std::vector<uint8_t>(4, 0xEE), std::vector<uint8_t>(dst.end() - 4, dst.end()));
}

// Packs 10-bit samples without gaps, lowest bit first. {0x3FF, 0x001} fills bits 0 to 9 and sets
// bit 10, giving the bytes FF 07 00. Bits of a value above the tenth are dropped.
std::vector<uint8_t> Packed(std::initializer_list<unsigned> samples)
{
    // Rounds up to whole bytes: four samples take 40 bits or 5 bytes, two take 20 bits or 3 bytes,
    // with the spare bits left zero.
    std::vector<uint8_t> out((samples.size() * 10 + 7) / 8, 0);
    size_t bit = 0;
    for (unsigned v : samples)
        for (int b = 0; b < 10; ++b, ++bit)
            out[bit / 8] |= static_cast<uint8_t>(((v >> b) & 1) << (bit % 8));
    return out;
}

// The vectors can be checked by hand. Network order puts the highest bit first, so a leading 0x3FF
// becomes FF C0. Ten to eight bits drops the low two: 1023 gives 255, 3 gives 0, 514 gives 128.
// V210 puts three samples in a 32-bit word, so 1, 2, 3 make 1 + (2 << 10) + (3 << 20) =
// 0x00300801, stored as 01 08 30 00. Four full samples fill one word and ten bits of the next,
// whose other bits must be cleared.
INSTANTIATE_TEST_SUITE_P(
    Vectors, SameSizeBytes,
    ::testing::Values(
        ByteCase{"NboFirstSampleFull", 1, 3, 2, 0, Packed({0x3FF, 0, 0, 0}), {0xFF, 0xC0, 0x00, 0x00, 0x00}},
        ByteCase{"NboThirdSample3", 1, 3, 2, 0, Packed({0, 0, 3, 0}), {0x00, 0x00, 0x00, 0x0C, 0x00}},
        ByteCase{"NboLonePixel", 1, 3, 1, 0, Packed({0x3FF, 0x001}), {0xFF, 0xC0, 0x10}},
        ByteCase{"Yuyv16KeepsTenBits", 1, 6, 2, 0, Packed({1, 2, 0x2AB, 4}), {2, 0, 1, 0, 4, 0, 0xAB, 0x02}},
        ByteCase{"Yuyv8ToY8", 4, 7, 3, 0, {0x10, 0x80, 0x20, 0x80, 0x30, 0x80}, {0x10, 0x20, 0x30}},
        ByteCase{"Uyvy8ToY8", 0, 7, 2, 0, {0x80, 0x10, 0x80, 0x20}, {0x10, 0x20}},
        ByteCase{"TenToEightTruncates", 1, 0, 2, 0, Packed({1023, 3, 514, 4}), {255, 0, 128, 1}},
        ByteCase{"Bt709WhiteBlack", 0, 14, 2, 2, {128, 235, 128, 16}, {255, 255, 255, 0, 0, 0}},
        ByteCase{"Bt709WhiteBlackBgrx", 0, 15, 2, 2, {128, 235, 128, 16}, {255, 255, 255, 255, 0, 0, 0, 255}},
        ByteCase{"Bt709WhiteBlack10", 1, 14, 2, 2, Packed({512, 940, 512, 64}), {255, 255, 255, 0, 0, 0}},
        ByteCase{"Bt601WhiteBlackBack", 14, 0, 2, 1, {255, 255, 255, 0, 0, 0}, {128, 235, 128, 16}},
        ByteCase{"V210Layout", 1, 16, 6, 0, Packed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                 {0x01, 0x08, 0x30, 0x00, 0x04, 0x14, 0x60, 0x00, 0x07, 0x20, 0x90, 0x00, 0x0A, 0x2C, 0xC0, 0x00}},
        ByteCase{"V210PartialWordCleared", 1, 16, 2, 0, Packed({0x3FF, 0x3FF, 0x3FF, 0x3FF}),
                 {0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0x03, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<ByteCase>& i) { return std::string(i.param.name); });

TEST(MxTransformSameSize, FourTwoZeroOfThreeLinesWritesOneChromaLine)
{
    // Three Uyvy8 lines of one pixel pair; chroma 10/20 (Cb), 30/41 (Cr) on the first two lines.
    std::vector<uint8_t> src = {10, 1, 30, 2, 20, 3, 41, 4, 99, 5, 99, 6};
    // The chroma buffer has room for two lines although one is expected, so a second line written
    // by mistake would replace the 0xEE bytes.
    std::vector<uint8_t> luma(6, 0xEE), chroma(4, 0xEE);
    MxTfPlane s, y, c;
    s.data = src.data(), s.symbols = 4, s.lines = 3;
    y.data = luma.data(), y.symbols = 2, y.lines = 3;
    c.data = chroma.data(), c.symbols = 2, c.lines = 1;
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize({s}, 0, {y, c}, 13));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), luma);
    // Cb is (10 + 20) / 2 = 15, and Cr is (30 + 41) / 2 = 35 after truncation. The third source
    // line has no partner, so its 99s must not appear.
    EXPECT_EQ((std::vector<uint8_t>{15, 35, 0xEE, 0xEE}), chroma);
}

TEST(MxTransformSameSize, FlippedPictureStartsWithTheLastSourceLine)
{
    std::vector<uint8_t> src = {128, 235, 128, 235, 128, 16, 128, 16}; // white line, black line
    std::vector<uint8_t> dst(12, 0xEE);
    MxTfPlane s, d;
    s.data = src.data(), s.symbols = 4, s.lines = 2;
    // Each output line is 6 samples for two pixels. With topDown false, the black source line has
    // to fill the first six bytes and the white one the last six.
    d.data = dst.data(), d.symbols = 6, d.lines = 2, d.matrix = 2, d.topDown = false;
    ASSERT_EQ(KVAPI_OK, MxTransformSameSize({s}, 0, {d}, 14));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}), dst);
}

TEST(MxTransformSameSize, MatrixSelectorsOtherThan601And709MeanBt2020)
{
    // Pure Cr: the red gain tells the matrix apart (1.403, 1.5701, 1.4746).
    const std::vector<uint8_t> src = {128, 16, 200, 16};
    // Filled by the first pass of the loop, so a selector that means BT.2020 has to stay at the
    // front of the list. If 1 or 2 came first, the reference would be wrong.
    std::vector<uint8_t> bt2020;
    for (int matrix : {3, 0, -1, 1, 2}) {
        std::vector<uint8_t> s = src, dst(6, 0);
        MxTfPlane sp, dp;
        sp.data = s.data(), sp.symbols = 4;
        dp.data = dst.data(), dp.symbols = 6, dp.matrix = matrix;
        ASSERT_EQ(KVAPI_OK, MxTransformSameSize({sp}, 0, {dp}, 14));
        if (bt2020.empty())
            bt2020 = dst;
        // Byte 2 is red in Bgr8. Luma 16 is black and Cb 128 is neutral, so red depends only on
        // Cr, which lies 72 above neutral, and on the matrix gain.
        if (matrix == 1 || matrix == 2)
            EXPECT_NE(bt2020[2], dst[2]) << "matrix " << matrix;
        else
            EXPECT_EQ(bt2020, dst) << "matrix " << matrix;
    }
}

// Planar to packed follows the source's line count, but a destination with fewer lines (here one
// that ends at an inaccessible page) is written only as far as it reaches.
TEST(MxTransformSameSize, PlanarToPackedStaysInsideAShorterDestination)
{
    std::mt19937 rng(17);
    for (const auto& [s, d] : {std::pair{9, 0}, std::pair{10, 2}}) {
        // Both cases convert 2 lines. With 4 to 2, a third line would hit the guard page behind
        // the destination; with 2 to 4, the last two lines have no source.
        for (const auto& [srcLines, dstLines] : {std::pair{4, 2}, std::pair{2, 4}}) {
            SCOPED_TRACE(PairName(s, d) + " " + std::to_string(srcLines) + " -> " + std::to_string(dstLines) + " lines");
            TestPicture src(s, 6, srcLines, Layout::Contiguous), dst(d, 6, dstLines, Layout::GuardedEnd);
            src.FillRandom(rng);
            ASSERT_EQ(KVAPI_OK, MxTransformSameSize(src.Planes(), s, dst.Planes(), d));
            const Samples got = Decode(dst), want = Expected(Decode(src), d, 0, false);
            // Only lines present in both pictures are compared. Both formats are 4:2:2, so chroma
            // has a line for each luma line and shares the index.
            for (int i = 0; i < std::min(srcLines, dstLines); ++i) {
                EXPECT_EQ(want.y[i], got.y[i]) << "line " << i;
                EXPECT_EQ(want.cb[i], got.cb[i]) << "line " << i;
                EXPECT_EQ(want.cr[i], got.cr[i]) << "line " << i;
            }
            for (int i = srcLines; i < dstLines; ++i) { // lines the source does not have stay as they were
                const std::vector<uint8_t> line = dst.LineBytes(0, i);
                EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](uint8_t b) { return b == TestPicture::kCanary; }))
                    << "line " << i;
            }
        }
    }
}
