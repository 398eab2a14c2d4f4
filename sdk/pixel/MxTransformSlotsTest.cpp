// Slots 40-87 against the independent model, their edge cases, and the dispatchers that reach them.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pixel/MxTransform.h"
#include "pixel/MxTransformCombine4k.h"
#include "pixel/MxTransformScale.h"
#include "pixel/MxTransformSlotsTestSupport.h"
#include "pixel/TransformTestSupport.h"

#include "TestScale.h"

using namespace Hlm1_0;
using kvtest::Layout;
using kvtest::TestPicture;

namespace {

// Checks transform slots 40 to 87 against a model, then pins single rules and the dispatchers'
// choices with expectations worked out by hand. The slot tests sweep sizes and memory layouts. The
// quad-link tests fill four half-size pieces and one picture from a fixed seed, call a combine or
// split dispatcher, and compare contents before and after. A refused call must leave both sides as
// they were, so many tests take a snapshot first.
struct Geometry {
    int width, lines;
};

// Whole steps and not: 24-sample V210 steps, 16-word raw steps, 32/16-pixel merges, 2 and 4
// blocks; odd widths; no lines, one, odd counts.
const Geometry kGeometries[] = {{8, 0}, {8, 1}, {12, 7}, {24, 4}, {26, 5}, {48, 6}, {7, 3}, {13, 9}, {66, 2}, {130, 3}};

const Layout kLayouts[] = {Layout::Contiguous, Layout::Padded, Layout::GuardedEnd, Layout::GuardedStart};

} // namespace

TEST(MxTransformSlots, EverySlotMatchesTheModel)
{
    MxTransform& t = MxTransform::Impl();
    // Both bounds are inclusive: 48 slots, ten geometries and four layouts make 1920 checks. A
    // mismatch is recorded without stopping the sweep, so one run lists all the failing
    // combinations.
    for (int slot = 40; slot <= 87; ++slot)
        for (const Geometry& g : kGeometries)
            for (Layout layout : kLayouts) {
                // The last argument depends on slot and width but not on the layout: slot 40 at
                // width 8 passes 5248 for all four layouts. A failure under one layout alone
                // therefore points at addressing rather than at the arithmetic.
                const std::string diff =
                    kvtest::CheckSlotAgainstModel(t, slot, g.width, g.lines, layout, static_cast<unsigned>(slot * 131 + g.width));
                EXPECT_EQ("", diff) << "slot " << slot << " " << g.width << "x" << g.lines << " layout "
                                    << static_cast<int>(layout);
            }
}

TEST(MxTransformSlots, FullSizePicturesMatchTheModel)
{
    MxTransform& t = MxTransform::Impl();
    // Ultra-HD widths that are and are not whole steps, and full line counts on narrow pictures. Under
    // a sanitizer the narrow pictures have a ninth of those lines, 240 and 120, which halve, quarter
    // and eighth as 2160 and 1080 do: fields, pieces and scaled pictures still come out whole.
    const Geometry sizes[] = {{3840, 2}, {4096, 3}, {3842, 2}, {12, TestScaled(2160, 240)}, {18, TestScaled(1080, 120)}};
    for (int slot = 40; slot <= 87; ++slot)
        for (const Geometry& g : sizes) {
            // Large sizes run under a single layout, which keeps this to 240 checks.
            const std::string diff = kvtest::CheckSlotAgainstModel(t, slot, g.width, g.lines, Layout::GuardedEnd, 7u + unsigned(slot));
            EXPECT_EQ("", diff) << "slot " << slot << " " << g.width << "x" << g.lines;
        }
}

// --- Edge cases of the rules ------------------------------------------------------------------------

namespace {

// Describes a buffer without owning it, so the buffer must outlive the plane. Symbols count
// samples rather than pixels: four Uyvy8 pixels are 8 symbols. The default stride of -1 is used
// with lines lying back to back, as in a 16-byte array holding two lines of 8.
MxTfPlane Plane(uint8_t* data, int symbols, int lines, int stride = -1)
{
    MxTfPlane p;
    p.data = data;
    p.symbols = symbols;
    p.lines = lines;
    p.stride = stride;
    return p;
}

} // namespace

TEST(MxTransformSlots, ScalingTakesTruncatedLumaMeansAndTheLastLinesChroma)
{
    MxTransform& t = MxTransform::Impl();
    struct Case {
        int line0[8], line1[8]; // two Uyvy8 lines of four pixels
        int want[4];
    };
    const Case cases[] = {
        {{16, 1, 20, 2, 30, 9, 40, 9}, {240, 3, 200, 5, 50, 9, 60, 9}, {240, 2, 200, 9}}, // 11 >> 2, not rounded
        {{0, 0, 0, 0, 0, 255, 0, 255}, {1, 0, 2, 0, 3, 255, 4, 254}, {1, 0, 2, 254}},
    };
    for (const Case& c : cases) {
        uint8_t src[16], dst[4];
        for (int k = 0; k < 8; ++k)
            src[k] = uint8_t(c.line0[k]), src[8 + k] = uint8_t(c.line1[k]);
        t.Scale2Uyvy8(Plane(src, 8, 2), Plane(dst, 4, 1));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.want[k], dst[k]) << k;
    }
    // Uyvy10: the second pair's lumas 1023, 1023 over 0, 0 give 511.
    uint8_t src10[20] = {}, dst10[5] = {};
    // Writes sample j of a packed 10-bit line bit by bit, lowest bit first, and leaves the
    // neighbouring bits alone. Sample 5 starts at bit 50, which is bit 2 of byte 6.
    const auto put = [](uint8_t* l, int j, unsigned v) {
        for (int b = 0; b < 10; ++b) {
            const int bit = 10 * j + b;
            l[bit / 8] = uint8_t((l[bit / 8] & ~(1 << (bit % 8))) | (((v >> b) & 1) << (bit % 8)));
        }
    };
    put(src10, 5, 1023), put(src10, 7, 1023);
    t.Scale2Uyvy10(Plane(src10, 8, 2), Plane(dst10, 4, 1));
    EXPECT_EQ(511, kvtest::SampleAt(1, dst10, 3));
}

TEST(MxTransformSlots, ScaleDispatcherChoosesHalvingOrQuartering)
{
    std::vector<uint8_t> src(4 * 16 * 8, 0), dst(4 * 8 * 4, 0xEE);
    // Because 7 is odd, the byte values repeat only after 256 steps, so the 256 bytes of the full
    // plane all differ and a wrong line or offset shows up.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 7);
    const MxTfPlane full = Plane(src.data(), 32, 8), half = Plane(dst.data(), 16, 4), quarter = Plane(dst.data(), 8, 2);
    MxTransform& t = MxTransform::Impl();
    // A half-size source with a quarter-size destination is halved.
    std::vector<uint8_t> want(dst.size(), 0xEE);
    // The expected bytes come from calling the slot directly. Both buffers start as 0xEE and are
    // compared whole, so a write past the 16 destination bytes fails the test too.
    t.Scale2Uyvy8(Plane(src.data(), 16, 4), Plane(want.data(), 8, 2));
    EXPECT_EQ(KVAPI_OK, MxTransformScale(Plane(src.data(), 16, 4), 0, kMxScaleHalf, quarter, kMxScaleQuarter));
    EXPECT_EQ(want, dst);
    // Full to quarter is quartered.
    std::fill(want.begin(), want.end(), 0xEE), std::fill(dst.begin(), dst.end(), 0xEE);
    t.Scale4Uyvy8(full, Plane(want.data(), 8, 2));
    EXPECT_EQ(KVAPI_OK, MxTransformScale(full, 0, kMxScaleFull, quarter, kMxScaleQuarter));
    EXPECT_EQ(want, dst);
    // Refusals touch nothing.
    std::fill(dst.begin(), dst.end(), 0xEE);
    const std::vector<uint8_t> untouched = dst;
    struct Bad {
        int format, from, to;
        KVAPI_RESULT want;
    };
    // The first two rows change only the format, the other four only the scales. Equal scales, 2
    // to 2, are refused rather than treated as a copy.
    for (const Bad& b : {Bad{9, 1, 2, KVAPI_E_NOT_SUPPORTED}, Bad{16, 1, 2, KVAPI_E_NOT_SUPPORTED}, Bad{0, 0, 2, KVAPI_E_NOT_SUPPORTED},
                         Bad{0, 1, 4, KVAPI_E_NOT_SUPPORTED}, Bad{0, 2, 2, KVAPI_E_NOT_SUPPORTED}, Bad{0, 3, 2, KVAPI_E_NOT_SUPPORTED}})
        EXPECT_EQ(b.want, MxTransformScale(full, b.format, b.from, half, b.to)) << b.format << " " << b.from << " " << b.to;
    // Here format and scales are acceptable and only the data pointer is null, which gives a
    // different error from an unsupported combination.
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformScale(Plane(nullptr, 32, 8), 0, 1, half, 2));
    EXPECT_EQ(untouched, dst);
}

TEST(MxTransformSlots, FieldEdgeCases)
{
    MxTransform& t = MxTransform::Impl();
    // Doubling a field of one line gives two identical lines.
    uint8_t field[8] = {1, 2, 3, 4, 5, 6, 7, 8}, frame[16] = {};
    t.LineDoubleUyvy8({Plane(field, 8, 1)}, Plane(frame, 8, 2));
    EXPECT_EQ(0, std::memcmp(frame, field, 8));
    EXPECT_EQ(0, std::memcmp(frame + 8, field, 8));
    // Field 1 all 255 and field 2 all 0 give clamped odd-line luma 255; the first odd line uses
    // field 2 line 0 for the missing line above.
    std::vector<uint8_t> f1(8 * 2, 255), f2(8 * 2, 0), out(8 * 4, 0);
    t.InterpolateFieldsUyvy8({Plane(f1.data(), 8, 2), Plane(f2.data(), 8, 2)}, Plane(out.data(), 8, 4));
    for (int j = 1; j < 8; j += 2)
        EXPECT_EQ(255, out[8 + j]);
    f2.assign(16, 0);
    f2[1] = 80, f1.assign(16, 100);
    t.InterpolateFieldsUyvy8({Plane(f1.data(), 8, 2), Plane(f2.data(), 8, 2)}, Plane(out.data(), 8, 4));
    EXPECT_EQ((-80 + 400 + 160 + 400 - 0 + 4) >> 3, out[8 + 1]);
    // A format that cannot be sized copies nothing; Bgrx8 is four bytes per pixel.
    std::vector<uint8_t> bgrx(16 * 4), a(16 * 2, 0), b(16 * 2, 0);
    for (size_t i = 0; i < bgrx.size(); ++i)
        bgrx[i] = uint8_t(i + 1);
    // The call gives no result to test, so outputs that are still zero are the evidence that
    // nothing was copied.
    t.SplitFields(Plane(bgrx.data(), 16, 4), 20, {Plane(a.data(), 16, 2), Plane(b.data(), 16, 2)});
    EXPECT_EQ(std::vector<uint8_t>(32, 0), a);
    t.SplitFields(Plane(bgrx.data(), 16, 4), 15, {Plane(a.data(), 16, 2), Plane(b.data(), 16, 2)});
    EXPECT_EQ(0, std::memcmp(a.data(), bgrx.data(), 16));
    EXPECT_EQ(0, std::memcmp(b.data() + 16, bgrx.data() + 48, 16));
}

TEST(MxTransformSlots, RawInterleaveRunsThreeOneTwoZero)
{
    MxTransform& t = MxTransform::Impl();
    std::vector<std::vector<uint8_t>> pieces(4, std::vector<uint8_t>(2 * 6));
    MxTfPlaneList list;
    for (int p = 0; p < 4; ++p) {
        // Only the low byte of each word is set, to the piece number, so the combined line shows
        // directly which piece each word came from.
        for (int k = 0; k < 6; ++k)
            pieces[size_t(p)][size_t(2 * k)] = uint8_t(p);
        list.push_back(Plane(pieces[size_t(p)].data(), 6, 1));
    }
    // One word longer than the 24-word line, to catch a write past its end.
    std::vector<uint8_t> combined(2 * 24 + 2, 0xEE);
    t.CombineRaw16(list, Plane(combined.data(), 24, 1));
    // The list order is not the word order: each group of four takes its words from pieces 3, 1,
    // 2, 0. The split below must undo the same permutation.
    for (int j = 0; j < 24; ++j)
        EXPECT_EQ((std::array<int, 4>{3, 1, 2, 0}[size_t(j % 4)]), combined[size_t(2 * j)]) << j;
    EXPECT_EQ(0xEE, combined[48]); // the word after the line
    // Filled with 0xEE rather than zero, so that the comparison also fails if a zero high byte was
    // never written.
    std::vector<std::vector<uint8_t>> back(4, std::vector<uint8_t>(12, 0xEE));
    MxTfPlaneList backList;
    for (auto& b : back)
        backList.push_back(Plane(b.data(), 6, 1));
    t.SplitRaw16(Plane(combined.data(), 24, 1), backList);
    EXPECT_EQ(pieces, back);
}

// --- Dispatchers --------------------------------------------------------------------------------------

namespace {

constexpr int kPieceFormats[] = {0, 1, 2};
constexpr int kPictureFormats[] = {0, 1, 2, 3, 4, 7, 9, 10, 11, 12, 13, 14, 16, 20};

// The tables, written out from the two divisions.
int CombineSlot(int piece, int picture, int link)
{
    // Links 0, 2 and 3 share the two-sample-interleave column and link 1 uses the square-division
    // column; other values have no slot.
    const bool si = link == 0 || link == 2 || link == 3;
    if (!si && link != 1)
        return -1;
    // One row for each piece and picture format pair, with the slot for either division; -1 marks
    // a division the pair lacks. The tests use only the sign of the returned slot, so this table
    // fixes which combinations are accepted, not which slot runs.
    struct R { int pc, pic, si, sq; };
    const R t[] = {{0, 0, 46, 54}, {0, 9, 50, -1}, {0, 13, -1, 58}, {1, 1, 47, 55}, {1, 2, 48, -1},
                   {1, 10, 51, 59}, {1, 16, 53, 57}, {2, 2, 49, 56}, {2, 10, 52, -1}};
    for (const R& r : t)
        if (r.pc == piece && r.pic == picture)
            return si ? r.si : r.sq;
    return -1;
}

int SplitSlot(int picture, int piece, int link)
{
    const bool si = link == 0 || link == 2 || link == 3;
    if (!si && link != 1)
        return -1;
    struct R { int pic, pc, si, sq; };
    // The columns start with the picture here, the reverse of the combine table. Picture 2 to
    // piece 1 exists for square division only: link 1 gives 65, links 0, 2 and 3 give -1.
    const R t[] = {{0, 0, 70, 62}, {1, 1, 71, 63}, {2, 2, 72, 64}, {2, 1, -1, 65},
                   {9, 0, 73, 66}, {10, 2, 74, 67}, {10, 1, 75, 68}, {16, 1, 76, 69}};
    for (const R& r : t)
        if (r.pic == picture && r.pc == piece)
            return si ? r.si : r.sq;
    return -1;
}

// Four pieces of half the width and height together with the picture they divide. The plane lists
// point into pictures owned by the unique_ptr members, so they are valid only as long as this
// object.
struct QuadPictures {
    std::vector<std::unique_ptr<TestPicture>> pieces;
    std::unique_ptr<TestPicture> picture;
    MxTfPlaneList pieceList, pictureList;
    QuadPictures(int pieceFormat, int pictureFormat, int w, int h, unsigned seed)
    {
        // One generator fills the four pieces and then the picture, so equal constructor arguments
        // reproduce equal contents. The tests that build a second instance for comparison depend
        // on that.
        std::mt19937 rng(seed);
        for (int k = 0; k < 4; ++k) {
            pieces.push_back(std::make_unique<TestPicture>(pieceFormat, w / 2, h / 2, Layout::GuardedEnd));
            pieces.back()->FillRandom(rng);
            pieceList.push_back(pieces.back()->Planes()[0]);
        }
        picture = std::make_unique<TestPicture>(pictureFormat, w, h, Layout::GuardedEnd);
        picture->FillRandom(rng);
        pictureList = picture->Planes();
    }
    // Snapshot of the lines in a fixed order: pieces 0 to 3, then the picture plane by plane.
    // Comparing two snapshots therefore covers source and destination in either direction.
    std::vector<std::vector<uint8_t>> Bytes() const
    {
        std::vector<std::vector<uint8_t>> all;
        const auto add = [&](const TestPicture& p) {
            for (size_t pl = 0; pl < p.PlaneCount(); ++pl)
                for (int i = 0; i < p.Geometry(pl).lines; ++i)
                    all.push_back(p.LineBytes(pl, i));
        };
        for (const auto& p : pieces)
            add(*p);
        add(*picture);
        return all;
    }
};

} // namespace

TEST(MxTransformQuadLink, DispatchersAnswerExactlyTheirTables)
{
    // Three piece formats, fourteen picture formats and eight link values, two of them invalid on
    // each side of 0 to 3, give 336 combinations for each direction.
    for (int piece : kPieceFormats)
        for (int picture : kPictureFormats)
            for (int link = -2; link <= 5; ++link) {
                SCOPED_TRACE("piece " + std::to_string(piece) + " picture " + std::to_string(picture) + " link " +
                             std::to_string(link));
                QuadPictures q(piece, picture, 24, 4, unsigned(piece * 100 + picture));
                const auto before = q.Bytes();
                const KVAPI_RESULT c = MxTransformCombine4k(q.pieceList, piece, q.pictureList, picture, link);
                if (CombineSlot(piece, picture, link) < 0) {
                    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, c);
                    // The picture was filled with random data, so even a partial write before the
                    // refusal would show.
                    EXPECT_EQ(before, q.Bytes());
                } else {
                    EXPECT_EQ(KVAPI_OK, c);
                }
                // The split gets a fresh set, because an accepted combine has already overwritten
                // the picture in q.
                QuadPictures r(piece, picture, 24, 4, unsigned(piece * 100 + picture));
                const auto beforeSplit = r.Bytes();
                const KVAPI_RESULT s = MxTransformSplit4k(r.pictureList, picture, r.pieceList, piece, link);
                if (SplitSlot(picture, piece, link) < 0) {
                    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, s);
                    EXPECT_EQ(beforeSplit, r.Bytes());
                } else {
                    EXPECT_EQ(KVAPI_OK, s);
                }
            }
}

TEST(MxTransformQuadLink, LinkStandardsZeroTwoThreeGiveTheSameBytes)
{
    for (int piece : kPieceFormats)
        for (int picture : kPictureFormats) {
            if (CombineSlot(piece, picture, 0) < 0 && SplitSlot(picture, piece, 0) < 0)
                continue;
            std::vector<std::vector<std::vector<uint8_t>>> results;
            for (int link : {0, 2, 3}) {
                // The same seed for each link value gives identical starting contents, so any
                // difference in the results comes from the link value alone.
                QuadPictures q(piece, picture, 24, 6, 5);
                if (CombineSlot(piece, picture, link) >= 0)
                    MxTransformCombine4k(q.pieceList, piece, q.pictureList, picture, link);
                else
                    MxTransformSplit4k(q.pictureList, picture, q.pieceList, piece, link);
                results.push_back(q.Bytes());
            }
            EXPECT_EQ(results[0], results[1]) << piece << " " << picture;
            EXPECT_EQ(results[0], results[2]) << piece << " " << picture;
        }
}

TEST(MxTransformQuadLink, BadListsAreRefusedWithNothingWritten)
{
    QuadPictures q(0, 9, 24, 4, 9);
    const auto before = q.Bytes();
    MxTfPlaneList three(q.pieceList.begin(), q.pieceList.begin() + 3);
    MxTfPlaneList shortPicture(q.pictureList.begin(), q.pictureList.begin() + 2);
    // The null goes into a copy of the list. The picture keeps its own pointers, so the snapshot
    // below can still read it.
    MxTfPlaneList noData = q.pictureList;
    noData[2].data = nullptr;
    // One piece is four symbols wider than the other three, which breaks the rule that the pieces
    // agree in size.
    MxTfPlaneList wide = q.pieceList;
    wide[1].symbols += 4;
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformCombine4k(three, 0, q.pictureList, 9, 0));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformCombine4k(q.pieceList, 0, shortPicture, 9, 0));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformCombine4k(q.pieceList, 0, noData, 9, 0));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformCombine4k(wide, 0, q.pictureList, 9, 0));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformSplit4k(q.pictureList, 9, three, 0, 0));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, MxTransformSplit4k(noData, 9, q.pieceList, 0, 1));
    // A single comparison covers the six refused calls above, in both directions.
    EXPECT_EQ(before, q.Bytes());
    // A square-division split takes two pieces: the top half only.
    QuadPictures two(0, 0, 24, 4, 10);
    MxTfPlaneList top(two.pieceList.begin(), two.pieceList.begin() + 2);
    const auto bottom = two.pieces[2]->LineBytes(0, 0);
    EXPECT_EQ(KVAPI_OK, MxTransformSplit4k(two.pictureList, 0, top, 0, 1));
    EXPECT_EQ(two.picture->LineBytes(0, 1), [&] {
        auto l = two.pieces[0]->LineBytes(0, 1);
        const auto r = two.pieces[1]->LineBytes(0, 1);
        l.insert(l.end(), r.begin(), r.end());
        return l;
    }());
    // Piece 2 was not in the list, so its first line must be as it was before the call.
    EXPECT_EQ(bottom, two.pieces[2]->LineBytes(0, 0));
}

TEST(MxTransformQuadLink, SplitThenCombineGivesThePictureBack)
{
    for (int piece : kPieceFormats)
        for (int picture : kPictureFormats)
            for (int link : {0, 1})
                for (int w : {48, 4096 / 16 * 2, 3840}) {
                    // A round trip needs a slot in both directions. Piece 0 with picture 13, for
                    // example, can be combined but not split, so it is skipped.
                    if (CombineSlot(piece, picture, link) < 0 || SplitSlot(picture, piece, link) < 0)
                        continue;
                    SCOPED_TRACE(std::to_string(piece) + " " + std::to_string(picture) + " link " + std::to_string(link));
                    // The widths come to 48, 512 and 3840; with six lines, the pieces are 24, 256
                    // or 1920 pixels wide and three lines high.
                    QuadPictures q(piece, picture, w, 6, 11);
                    const TestPicture& pic = *q.picture;
                    // Samples, not bytes: the unused fields of a V210 line's last word carry nothing.
                    std::vector<kvtest::Grid> original;
                    for (size_t pl = 0; pl < pic.PlaneCount(); ++pl)
                        original.push_back(kvtest::ReadPlane(pic, pl));
                    // Fatal on failure, since the comparison below means nothing if the pieces
                    // were not written.
                    ASSERT_EQ(KVAPI_OK, MxTransformSplit4k(q.pictureList, picture, q.pieceList, piece, link));
                    // Overwrites the picture with other random data, so a match afterwards can
                    // only come from the pieces. The temporary generator lives until the end of
                    // this statement, long enough for the call.
                    q.picture->FillRandom(*std::make_unique<std::mt19937>(3));
                    ASSERT_EQ(KVAPI_OK, MxTransformCombine4k(q.pieceList, piece, q.pictureList, picture, link));
                    std::vector<kvtest::Grid> back;
                    for (size_t pl = 0; pl < pic.PlaneCount(); ++pl)
                        back.push_back(kvtest::ReadPlane(pic, pl));
                    EXPECT_EQ(original, back);
                }
}

TEST(MxTransformQuadLink, ThreadsSplittingBandsGiveTheSingleThreadedResult)
{
    const int w = 480, h = 64;
    std::mt19937 rng(12);
    TestPicture picture(1, w, h, Layout::Contiguous);
    picture.FillRandom(rng);
    // Splits the shared picture into fresh pieces with the given number of threads and returns the
    // piece lines. The thread count must divide h and leave an even band: four threads take 16
    // picture lines each and write 8 lines of each piece.
    const auto run = [&](int threads) {
        std::vector<std::unique_ptr<TestPicture>> pieces;
        MxTfPlaneList all;
        for (int k = 0; k < 4; ++k) {
            pieces.push_back(std::make_unique<TestPicture>(1, w / 2, h / 2, Layout::Contiguous));
            all.push_back(pieces.back()->Planes()[0]);
        }
        std::vector<std::thread> pool;
        const int band = h / threads; // even, so each band starts on a piece line
        // The band index is captured by value, because the loop changes it while earlier threads
        // may still be running.
        for (int b = 0; b < threads; ++b)
            pool.emplace_back([&, b] {
                MxTfPlane pic = picture.Planes()[0];
                pic.data = picture.Line(0, b * band);
                pic.lines = band;
                pic.stride = picture.Step(0);
                MxTfPlaneList bandPieces = all;
                for (int k = 0; k < 4; ++k) {
                    bandPieces[size_t(k)].data = pieces[size_t(k)]->Line(0, b * band / 2);
                    bandPieces[size_t(k)].lines = band / 2;
                    bandPieces[size_t(k)].stride = pieces[size_t(k)]->Step(0);
                }
                EXPECT_EQ(KVAPI_OK, MxTransformSplit4k({pic}, 1, bandPieces, 1, 0));
            });
        // The threads refer to locals of this call and write into the pieces, so all must finish
        // before the lines are collected.
        for (auto& th : pool)
            th.join();
        std::vector<std::vector<uint8_t>> out;
        for (const auto& p : pieces)
            for (int i = 0; i < h / 2; ++i)
                out.push_back(p->LineBytes(0, i));
        return out;
    };
    EXPECT_EQ(run(1), run(4));
}

TEST(MxTransformQuadLink, WeaveThenSplitGivesTheFieldsBack)
{
    MxTransform& t = MxTransform::Impl();
    std::mt19937 rng(13);
    for (int format : {0, 1}) {
        // Inputs and outputs use different layouts, so a slot that applied one plane's line step
        // to another would be caught.
        TestPicture f1(format, 64, 540, Layout::Padded), f2(format, 64, 540, Layout::Contiguous);
        TestPicture frame(format, 64, 1080, Layout::GuardedEnd);
        TestPicture g1(format, 64, 540, Layout::Contiguous), g2(format, 64, 540, Layout::Padded);
        f1.FillRandom(rng), f2.FillRandom(rng);
        if (format == 0)
            t.WeaveFieldsUyvy8({f1.Planes()[0], f2.Planes()[0]}, frame.Planes()[0]);
        else
            t.WeaveFieldsUyvy10({f1.Planes()[0], f2.Planes()[0]}, frame.Planes()[0]);
        t.SplitFields(frame.Planes()[0], format, {g1.Planes()[0], g2.Planes()[0]});
        EXPECT_EQ(kvtest::ReadPlane(f1, 0), kvtest::ReadPlane(g1, 0));
        EXPECT_EQ(kvtest::ReadPlane(f2, 0), kvtest::ReadPlane(g2, 0));
        EXPECT_EQ(kvtest::ReadPlane(f1, 0)[7], kvtest::ReadPlane(frame, 0)[14]);
        EXPECT_TRUE(g2.CanaryIntact());
    }
}
