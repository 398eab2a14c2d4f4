// The quad-link combines on link buffers filled by hand: every picture line must come from the link
// line the mapping names, whatever line the frame's picture starts at.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include <kvapi/KvVidStd.h>

#include <kvapi/KvFrameBufTrPars.h>
#include "frame/MxDataBuf.h"
#include "matrix/MxActionQuad.h"
#include "matrix/MxActionTestSupport.h"
#include "pixel/PackedSamples.h"
#include "video/MxFramePropsSdi.h"

using namespace Hlm1_0;

namespace {

// The value every sample of a link line carries (within ten bits).
unsigned Mark(int link, int linkLine) { return static_cast<unsigned>((linkLine % 128) * 4 + link); }

// A 10-bit link picture of lines first..first + count - 1, each sample marked with its link and line.
MxDataBufVideo* MakeLink(IMxFrame& frame, int link, int first, int count)
{
    const MxFramePropsSdi& fp = frame.m_Props.GetFrameProps();
    KvFrameBufTrParsVideo pars(1, 1, -1, 0);
    pars.m_DataFormat = 0x40;
    // Link lines count from 1 at the top of the link's picture, while the transfer counts raster
    // lines, so the first active line is added and one taken off: `first` 1 gives the first active
    // line itself.
    pars.m_StartLine = fp.GetFirstActiveLine(1) + first - 1;
    pars.m_NumLines = count;
    auto* b = new MxDataBufVideo(1, nullptr, link);
    EXPECT_EQ(b->InitFromTransfer(pars, frame.m_Props), KVAPI_OK);
    EXPECT_EQ(b->Allocate(&frame), KVAPI_OK);
    const MxVideoBuf& v = *b->GetVideo();
    // A pixel has two samples, and a packed group of four samples takes 5 bytes, so one group is
    // one pixel pair and the inner loop runs over half the width.
    const size_t lineBytes = Packed10::Bytes(static_cast<size_t>(v.m_Width) * 2);
    for (int j = 0; j < count; ++j)
        for (int q = 0; q < v.m_Width / 2; ++q)
        {
            const unsigned m = Mark(link, first + j);
            Packed10::StoreGroup(v.m_Planes[0].m_pData + j * lineBytes + 5 * static_cast<size_t>(q),
                                 Packed10::MakeGroup(m, m, m, m));
        }
    // The caller gets the reference made by `new` and has to release it after handing the buffer
    // to an action.
    return b;
}

// Sample 0 of pixel pair `pair` of picture line `i` (10-bit packed or 16-bit UYVY).
unsigned PictureSample(const MxVideoBuf& v, int i, int pair)
{
    // In 16-bit UYVY a pixel pair is four little-endian words, hence 8 bytes per pair and 4 bytes
    // per pixel of line width. The ten-bit value is expected unscaled in the word, so both formats
    // compare with the same mark.
    if (v.m_PixelFormat == 2)
    {
        const uint8_t* at = v.m_Planes[0].m_pData + static_cast<size_t>(i) * v.m_Width * 4 + 8 * static_cast<size_t>(pair);
        return static_cast<unsigned>(at[0] | at[1] << 8);
    }
    const size_t lineBytes = Packed10::Bytes(static_cast<size_t>(v.m_Width) * 2);
    return Packed10::Field(Packed10::LoadGroup(v.m_Planes[0].m_pData + i * lineBytes + 5 * static_cast<size_t>(pair)), 0);
}

// One combine to try. The link arrays are indexed by link number and their lines count from 1
// within the link's picture; a count of 0 leaves that link out of the action altogether.
struct CombineCase
{
    const char* name;
    int linkStd;
    int linkFirst[4];
    int linkCount[4];
    int first, count; // of the picture
    int targetFormat;
    bool intermediate;
};

TEST(MxActionCombine4k, PictureLinesComeFromTheLinkLinesTheMappingNames)
{
    const CombineCase cases[] = {
        {"interleave from line 1", KVAPI_VIDLNK_4K_QUAD_2SI, {1, 1, 1, 1}, {4, 4, 4, 4}, 1, 8, 1, false},
        {"interleave from line 2: pairs exchanged", KVAPI_VIDLNK_4K_QUAD_2SI, {1, 1, 1, 1}, {4, 4, 4, 4}, 2, 6, 1, false},
        {"interleave inside merged transfers", KVAPI_VIDLNK_4K_QUAD_2SI, {3, 3, 3, 3}, {6, 6, 6, 6}, 9, 5, 1, false},
        {"interleave into 16-bit", KVAPI_VIDLNK_4K_QUAD_2SI, {1, 1, 1, 1}, {4, 4, 4, 4}, 1, 8, 2, false},
        {"square across the halves", KVAPI_VIDLNK_4K_QUAD_SQUARE, {1075, 1075, 1, 1}, {6, 6, 3, 3}, 1078, 5, 1, false},
        {"square bottom half only", KVAPI_VIDLNK_4K_QUAD_SQUARE, {0, 0, 1, 1}, {0, 0, 6, 6}, 1082, 3, 1, false},
        {"square into 16-bit via a working picture", KVAPI_VIDLNK_4K_QUAD_SQUARE, {1075, 1075, 1, 1}, {6, 6, 3, 3}, 1078, 5, 2, true},
    };
    for (const CombineCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        KvMxRowConfig row;
        row.m_Enable = true;
        MxTestFrame t(KVAPI_VIDSTD_2160P50, c.linkStd, row);
        ASSERT_EQ(t.build, KVAPI_OK);
        IMxFrame& frame = *t.frame;
        // The active lines of one link, half the height of the whole picture: 1080 here. Square
        // division changes from the upper to the lower links after this line.
        const int A = frame.m_Props.GetFrameProps().GetNumActiveLines(1);

        KvMxVideoConfig want;
        want.m_StartLine1 = c.first;
        want.m_NumLines1 = c.count;
        want.m_PixelFormat = c.targetFormat;
        MxHeld<MxDataBufVideo> target(new MxDataBufVideo(1, nullptr, -1));
        ASSERT_EQ(target->Init(want, frame.m_Props.GetVideoProps(c.targetFormat)), KVAPI_OK);
        MxHeld<MxActionCombine4k> combine(new MxActionCombine4k(target.get()));
        for (int k = 0; k < 4; ++k)
            if (c.linkCount[k] > 0)
            {
                MxDataBuf* link = MakeLink(frame, k, c.linkFirst[k], c.linkCount[k]);
                combine->AddLink(link);
                // The action holds the buffer from AddLink on, so the test drops its own reference
                // and leaves the action to keep the link alive.
                link->Release();
            }
        // Prepare comes after the last AddLink because the links' format helps decide whether a
        // working picture is needed.
        ASSERT_EQ(combine->Prepare(&frame), KVAPI_OK);
        EXPECT_EQ(combine->GetWorking() != target.get(), c.intermediate);
        ASSERT_EQ(combine->Execute(&frame, true), KVAPI_OK);
        EXPECT_TRUE(combine->IsDone());

        // With a working picture this is the combine's output in the links' format, before the
        // transform; otherwise it is the target itself. The mapping checks below therefore serve
        // both cases.
        const MxVideoBuf& v = *combine->GetWorking()->GetVideo();
        // The line has half as many pairs as pixels, so a quarter of the width is the first pair
        // of the right half, where square division changes links.
        const int halfPairs = v.m_Width / 4;
        for (int i = 0; i < c.count; ++i)
        {
            const int p = c.first + i;
            unsigned left, right;
            if (c.linkStd == KVAPI_VIDLNK_4K_QUAD_SQUARE)
            {
                const bool top = p <= A;
                left = Mark(top ? 0 : 2, top ? p : p - A);
                right = Mark(top ? 1 : 3, top ? p : p - A);
                EXPECT_EQ(PictureSample(v, i, 0), left) << "line " << p;
                EXPECT_EQ(PictureSample(v, i, halfPairs), right) << "line " << p;
            }
            else
            {
                const bool odd = p % 2 == 1;
                left = Mark(odd ? 0 : 2, odd ? (p + 1) / 2 : p / 2);
                right = Mark(odd ? 1 : 3, odd ? (p + 1) / 2 : p / 2);
                EXPECT_EQ(PictureSample(v, i, 0), left) << "line " << p;
                EXPECT_EQ(PictureSample(v, i, 1), right) << "line " << p;
            }
        }
        if (c.intermediate)
        {
            // The frame's picture holds the same values after the transform.
            const MxVideoBuf& out = *target->GetVideo();
            for (const int i : {0, c.count - 1})
                EXPECT_EQ(PictureSample(out, i, 0), PictureSample(v, i, 0));
        }
    }
}

TEST(MxActionCombine4k, IntermediateDecisionTable)
{
    struct Row { int link, target; bool square, want; };
    // Neither the formats nor the division decides alone: 1 to 2 needs a working picture for
    // square division but not for interleave. The rows with equal link and target formats need
    // none.
    const Row rows[] = {
        {0, 0, false, false}, {0, 9, true, true},   {0, 9, false, false}, {0, 13, false, true},
        {0, 13, true, false}, {0, 4, true, true},   {1, 1, true, false},  {1, 10, false, false},
        {1, 16, true, false}, {1, 2, true, true},   {1, 2, false, false}, {1, 7, false, true},
        {2, 2, true, false},  {2, 10, true, true},  {2, 10, false, false}, {2, 16, false, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MxActionCombine4k::NeedsIntermediate(r.link, r.target, r.square), r.want)
            << r.link << " -> " << r.target << (r.square ? " square" : " interleave");
}

TEST(MxActionCombine4kRaw, InterleavesTheLinksAndRefusesSquareDivision)
{
    for (const int linkStd : {KVAPI_VIDLNK_4K_QUAD_2SI, KVAPI_VIDLNK_4K_QUAD_SQUARE})
    {
        SCOPED_TRACE(linkStd);
        KvMxRowConfig row;
        row.m_Enable = true;
        MxTestFrame t(KVAPI_VIDSTD_2160P50, linkStd, row);
        ASSERT_EQ(t.build, KVAPI_OK);
        IMxFrame& frame = *t.frame;
        const MxFramePropsSdi& fp = frame.m_Props.GetFrameProps();
        KvMxRawConfig raw;
        raw.m_RawSymbolFormat = 2;
        raw.m_RawStartLine = 5;
        raw.m_RawNumLines = 2;
        MxHeld<MxDataBufRawSdi> target(new MxDataBufRawSdi(nullptr, -1));
        ASSERT_EQ(target->Init(raw, fp, 4), KVAPI_OK);
        MxHeld<MxActionCombine4kRaw> combine(new MxActionCombine4kRaw(target.get()));
        for (int k = 0; k < 4; ++k)
        {
            KvFrameBufTrParsRaw pars(0, -1);
            pars.m_DataFormat = 0x80;
            pars.m_StartLine = 4; // merged with a row starting a line earlier
            pars.m_NumLines = 3;
            auto* b = new MxDataBufRawSdi(nullptr, k);
            ASSERT_EQ(b->InitFromTransfer(pars, fp, 1), KVAPI_OK);
            ASSERT_EQ(b->Allocate(&frame), KVAPI_OK);
            const MxRawSdiBuf& r = *b->GetRaw();
            for (int j = 0; j < 3; ++j)
                for (int s = 0; s < r.m_PixelsPerLine * 2; ++s)
                {
                    const uint16_t m = static_cast<uint16_t>(Mark(k, 4 + j));
                    std::memcpy(r.m_pData + (static_cast<size_t>(j) * r.m_PixelsPerLine * 2 + s) * 2, &m, 2);
                }
            combine->AddLink(b);
            b->Release();
        }
        ASSERT_EQ(combine->Prepare(&frame), KVAPI_OK);
        // The return value is not checked here since the outcome depends on the division. Prepare
        // succeeds for both; the refusal of square division shows in the result of Execute.
        combine->Execute(&frame, true);
        if (linkStd == KVAPI_VIDLNK_4K_QUAD_SQUARE)
        {
            EXPECT_EQ(combine->GetResult(), KVAPI_E_NOT_SUPPORTED);
            continue;
        }
        ASSERT_EQ(combine->GetResult(), KVAPI_OK);
        const MxRawSdiBuf& r = *target->GetRaw();
        const size_t words = static_cast<size_t>(r.m_PixelsPerLine) * 2;
        std::vector<int> streams;
        for (int j = 0; j < 2; ++j)
        {
            const uint8_t* line = r.m_pData + j * words * 2;
            std::set<unsigned> lines;
            for (size_t w = 0; w < 8; ++w)
            {
                uint16_t m;
                std::memcpy(&m, line + 2 * w, 2);
                lines.insert(m / 4u);
                if (j == 0)
                    streams.push_back(m % 4);
            }
            // Every word of the frame's line j comes from line 5 + j of some link.
            EXPECT_EQ(lines, std::set<unsigned>{static_cast<unsigned>(5 + j)});
        }
        // Each group of four words holds one word of every link.
        EXPECT_EQ(std::set<int>(streams.begin(), streams.begin() + 4), (std::set<int>{0, 1, 2, 3}));
    }
}

TEST(MxActionCombine4k, FailedPrerequisitesGiveInternalAndSetDone)
{
    KvMxRowConfig row;
    row.m_Enable = true;
    MxTestFrame t(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, row);
    MxHeld<MxDataBufVideo> target(new MxDataBufVideo(1, nullptr, -1));
    MxHeld<MxActionCombine4k> combine(new MxActionCombine4k(target.get()));
    // A false `ok` reports a failed prerequisite. The action must end done all the same, and it
    // does so here without links, storage or a Prepare before it.
    EXPECT_EQ(combine->Execute(t.frame.get(), false), KVAPI_E_INTERNAL);
    EXPECT_TRUE(combine->IsDone());
    EXPECT_EQ(combine->Prepare(t.frame.get()), KVAPI_E_INVALID_BUF); // no link
}

} // namespace
