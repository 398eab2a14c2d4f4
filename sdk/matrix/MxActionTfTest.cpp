// The transform action's decisions and their results, and the ANC decode on areas built by the
// frame layer's builder.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "frame/MxAncTestSupport.h"
#include "frame/MxFrameData.h"
#include "frame/MxFrameTestSupport.h"
#include "matrix/IMxAncContexts.h"
#include "matrix/MxActionAnc.h"
#include "matrix/MxActionAudioPostProc.h"
#include "matrix/MxActionTestSupport.h"
#include "matrix/MxActionTf.h"
#include "matrix/MxTfPlanes.h"
#include "pixel/MxTransform.h"
#include "pixel/MxTransformSameSize.h"
#include "video/MxFramePropsSdi.h"

using namespace Hlm1_0;

namespace {

// Every buffer is allocated through `frame`, which belongs to `coll`, so a change in
// coll.m_NumAllocs across Prepare shows whether the transform took new storage or made a view. The
// helpers return buffers made with new, and the tests put each one into an MxHeld at once.
struct TfFixture : ::testing::Test {
    MxTestCollection coll;
    MxFrame frame{&coll, 0, KVAPI_VIDSTD_1080I50, -1};
    MxFramePropsSdi props{KVAPI_VIDSTD_1080I50};

    // With `allocate` false the buffer has a layout but no storage. That is the state in which
    // Prepare is free to choose between a view of the source and storage of its own.
    MxDataBufRawSdi* Raw(int format, int first, int lines, int alignment, bool allocate)
    {
        auto* b = new MxDataBufRawSdi(nullptr, -1);
        KvMxRawConfig cfg;
        cfg.m_RawSymbolFormat = format;
        cfg.m_RawStartLine = first;
        cfg.m_RawNumLines = lines;
        cfg.m_RawLineAlignment = alignment;
        EXPECT_EQ(b->Init(cfg, props, 1), KVAPI_OK);
        if (allocate) {
            EXPECT_EQ(b->Allocate(&frame), KVAPI_OK);
        }
        return b;
    }
    // The start line is written into the planes after InitPacked, so it does not alter the layout.
    // It only tells the transform where the output lies in the source: a first line of 5 against a
    // source starting at 1 is an offset of 4 lines.
    MxDataBufVideo* Video(int format, int width, int height, int scaling, int firstLine, bool allocate)
    {
        auto* b = new MxDataBufVideo(1, nullptr, -1);
        MxVideoBuf& v = *b->GetVideo();
        v.m_PixelFormat = format;
        v.m_Width = width;
        v.m_Height = height;
        v.m_Scaling = scaling;
        EXPECT_EQ(b->InitPacked(), KVAPI_OK);
        for (MxVideoPlane& p : v.m_Planes)
            p.m_StartLine = firstLine;
        if (allocate) {
            EXPECT_EQ(b->Allocate(&frame), KVAPI_OK);
        }
        return b;
    }
    // Field 1 of 1080i50 from a row's settings: 1920 pixels, lines from firstLine, lines aligned.
    MxDataBufVideo* Field(int format, int firstLine, int lines, int lineAlignment, bool allocate)
    {
        // This one goes through the configuration rather than InitPacked, because the stride tests
        // need to ask for a line alignment.
        auto* b = new MxDataBufVideo(1, nullptr, -1);
        KvMxVideoConfig cfg;
        cfg.m_PixelFormat = format;
        cfg.m_StartLine1 = firstLine;
        cfg.m_NumLines1 = lines;
        cfg.m_LineAlignment = lineAlignment;
        EXPECT_EQ(b->Init(cfg, KvMxVideoProps(KVAPI_VIDSTD_1080I50, format)), KVAPI_OK);
        if (allocate) {
            EXPECT_EQ(b->Allocate(&frame), KVAPI_OK);
        }
        return b;
    }
    // Since i * 31 alone repeats every 256 bytes, lines of 7680 bytes (30 × 256) would all be
    // equal and a wrong line offset would go unnoticed. The i / 977 term breaks this: byte 0 gets
    // seed, byte 7680 gets seed + 7.
    static void Fill(uint8_t* p, int64_t n, int seed)
    {
        for (int64_t i = 0; i < n; ++i)
            p[i] = static_cast<uint8_t>(i * 31 + seed + i / 977);
    }
};

TEST_F(TfFixture, RawDecisions)
{
    struct Row {
        const char* name;
        int srcFormat, srcAlign, dstFormat, dstFirst, dstLines, dstAlign;
        int flags;
        bool view;
    };
    // The line offset decides between view and copy in rows two and three. Nine 16-bit lines of
    // 10560 bytes are 95040 bytes, a multiple of 64; nine 10-bit lines of 6600 bytes are 59400,
    // which leaves 8 over. The fourth row expects no stride flag, as 10560 is already a multiple
    // of 64.
    const Row rows[] = {
        {"same layout", 1, -1, 1, 1, 1125, -1, 0, true},
        {"16-bit lines inside, aligned", 2, -1, 2, 10, 11, -1, MX_TF_LINES, true},
        {"10-bit lines inside, unaligned", 1, -1, 1, 10, 11, -1, MX_TF_LINES | MX_TF_COPY, false},
        {"another stride, aligned start", 2, 64, 2, 1, 1125, -1, 0, true},
        {"another format", 1, -1, 2, 1, 1125, -1, MX_TF_FORMAT, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MxHeld src(Raw(row.srcFormat, 1, 1125, row.srcAlign, true));
        MxHeld dst(Raw(row.dstFormat, row.dstFirst, row.dstLines, row.dstAlign, false));
        MxHeld tf(new MxActionTf());
        tf->SetSource(src.get());
        tf->SetDataBuf(dst.get());
        // Taken after the source has its storage, so the difference checked below is what Prepare
        // itself allocated: none for a view, one buffer for a copy or a conversion.
        const int allocs = coll.m_NumAllocs;
        ASSERT_EQ(tf->Prepare(&frame), KVAPI_OK);
        EXPECT_EQ(tf->GetFlags(), row.flags);
        EXPECT_EQ(tf->IsInPlace(), row.view);
        EXPECT_EQ(coll.m_NumAllocs, allocs + (row.view ? 0 : 1));
        // The state is the same whether the output points into the source or owns its storage, so
        // later users need not tell the two apart.
        EXPECT_EQ(dst->GetState(), MX_DATABUF_ATTACHED);
        if (row.view) {
            const MxRawSdiBuf& s = *src->GetRaw();
            // The start is worked out from pixels, two symbols each, and the bits per symbol. For
            // the second row that is 9 × 2640 × 2 × 16 / 8 = 95040 bytes into the source.
            EXPECT_EQ(dst->GetRaw()->m_pData, s.m_pData + static_cast<int64_t>(row.dstFirst - 1) * (s.m_PixelsPerLine * 2 * (row.srcFormat == 2 ? 16 : 10) / 8));
        }
    }
}

TEST_F(TfFixture, RawCopyHoldsExactlyItsLines)
{
    MxHeld src(Raw(1, 1, 1125, -1, true));
    Fill(src->GetRaw()->m_pData, src->GetRaw()->m_Size, 3);
    MxHeld dst(Raw(1, 10, 11, -1, false));
    MxHeld tf(new MxActionTf());
    tf->SetSource(src.get());
    tf->SetDataBuf(dst.get());
    ASSERT_EQ(tf->Prepare(&frame), KVAPI_OK);
    ASSERT_EQ(tf->GetFlags() & MX_TF_COPY, MX_TF_COPY);
    ASSERT_EQ(tf->Execute(&frame, true), KVAPI_OK);
    EXPECT_TRUE(tf->IsDone());
    const int lineBytes = 6600;
    EXPECT_EQ(std::memcmp(dst->GetRaw()->m_pData, src->GetRaw()->m_pData + 9 * lineBytes, 11 * lineBytes), 0);
}

TEST_F(TfFixture, AConflictingSecondUserGetsStorageOfItsOwn)
{
    MxHeld src(Raw(2, 1, 1125, -1, true));
    // This registration is what makes the output's own claim on the same lines conflict. The
    // layouts are equal, so without it the transform would have been a plain view, as in the first
    // row of RawDecisions.
    ASSERT_TRUE(src->AddUser(2, 1, -1)); // a writer of the whole buffer
    MxHeld dst(Raw(2, 1, 1125, -1, false));
    MxHeld tf(new MxActionTf());
    tf->SetSource(src.get());
    tf->SetDataBuf(dst.get());
    ASSERT_EQ(tf->Prepare(&frame), KVAPI_OK);
    EXPECT_FALSE(tf->IsInPlace());
    // Exactly the copy bit: neither format, stride nor lines differ, so the conflict alone is the
    // cause.
    EXPECT_EQ(tf->GetFlags(), MX_TF_COPY);
    EXPECT_NE(dst->GetRaw()->m_pData, src->GetRaw()->m_pData);
    // The source is filled only after Prepare, so equal contents prove that the copy takes place
    // in Execute, once per frame, and not while preparing.
    Fill(src->GetRaw()->m_pData, src->GetRaw()->m_Size, 9);
    ASSERT_EQ(tf->Execute(&frame, true), KVAPI_OK);
    EXPECT_EQ(std::memcmp(dst->GetRaw()->m_pData, src->GetRaw()->m_pData, src->GetRaw()->m_Size), 0);
}

TEST_F(TfFixture, VideoDecisions)
{
    struct Row {
        const char* name;
        int srcFormat, srcScale, dstFormat, dstScale, dstFirst, dstHeight;
        KVAPI_RESULT result;
        int flags;
        // Each entry is the output format of one step, and the last is the destination's own, so
        // {0, 7} means one intermediate buffer in format 0. An empty list means that the transform
        // does the work itself, without sub-transforms.
        std::vector<int> chain; // formats of the intermediate buffers
        bool view;
    };
    // Rows with a failing result are checked only for that result and for an untouched output;
    // their flags and chain are placeholders. Where size and format both change, the chain {2, 0}
    // shows the order: scaling in the source's format first, conversion second.
    const std::vector<Row> rows = {
        {"same", 2, 1, 2, 1, 1, 16, KVAPI_OK, 0, {}, true},
        {"1 to 0 direct", 1, 1, 0, 1, 1, 16, KVAPI_OK, MX_TF_FORMAT, {}, false},
        {"1 to 7 through 0", 1, 1, 7, 1, 1, 16, KVAPI_OK, MX_TF_FORMAT, {0, 7}, false},
        {"1 to 9 through 0", 1, 1, 9, 1, 1, 16, KVAPI_OK, MX_TF_FORMAT, {0, 9}, false},
        {"1 to 11 through 0", 1, 1, 11, 1, 1, 16, KVAPI_OK, MX_TF_FORMAT, {0, 11}, false},
        {"1 to 12 through 2", 1, 1, 12, 1, 1, 16, KVAPI_OK, MX_TF_FORMAT, {2, 12}, false},
        {"6 to 1 through 2", 6, 1, 1, 1, 1, 16, KVAPI_OK, MX_TF_FORMAT, {2, 1}, false},
        {"5 to 7 through 4", 5, 1, 7, 1, 1, 16, KVAPI_OK, MX_TF_FORMAT, {4, 7}, false},
        {"half size", 2, 1, 2, 2, 1, 8, KVAPI_OK, MX_TF_SCALING, {}, false},
        {"half size and 2 to 0", 2, 1, 0, 2, 1, 8, KVAPI_OK, MX_TF_FORMAT | MX_TF_SCALING, {2, 0}, false},
        {"lines inside, aligned", 2, 1, 2, 1, 5, 4, KVAPI_OK, MX_TF_LINES, {}, true},
        {"from 3", 3, 1, 2, 1, 1, 16, KVAPI_E_NOT_IMPLEMENTED, 0, {}, false},
        {"from 7", 7, 1, 0, 1, 1, 16, KVAPI_E_NOT_IMPLEMENTED, 0, {}, false},
        {"from 15", 15, 1, 0, 1, 1, 16, KVAPI_E_NOT_IMPLEMENTED, 0, {}, false},
        {"1 to 15", 1, 1, 15, 1, 1, 16, KVAPI_E_NOT_IMPLEMENTED, 0, {}, false},
        {"planar scaling", 9, 1, 9, 2, 1, 8, KVAPI_E_NOT_SUPPORTED, 0, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int width = 64;
        // Formats 3 and 15 have no packed layout of their own: their buffers are laid out as 1 and 14.
        auto laidOut = [](int f) { return f == 3 ? 1 : f == 15 ? 14 : f; };
        MxHeld src(Video(laidOut(row.srcFormat), width, 16, row.srcScale, 1, true));
        // The format is replaced only after the buffer has been laid out and allocated, so Prepare
        // meets the row's format on a buffer that is otherwise well formed.
        src->GetVideo()->m_PixelFormat = row.srcFormat;
        const int dstWidth = row.dstScale == 2 ? width / 2 : width;
        MxHeld dst(Video(laidOut(row.dstFormat), dstWidth, row.dstHeight, row.dstScale, row.dstFirst, false));
        dst->GetVideo()->m_PixelFormat = row.dstFormat;
        MxHeld tf(new MxActionTf());
        tf->SetSource(src.get());
        tf->SetDataBuf(dst.get());
        const int allocs = coll.m_NumAllocs;
        EXPECT_EQ(tf->Prepare(&frame), row.result);
        // A refused transform must have no side effects: the output stays initialised but without
        // storage, and nothing was allocated on the way, not even for a chain.
        if (KvapiFailed(row.result)) {
            EXPECT_EQ(dst->GetState(), MX_DATABUF_INITIALISED); // the output is left as it was
            EXPECT_EQ(coll.m_NumAllocs, allocs);
            continue;
        }
        // Another format or size has lines of another length: the stride bit follows.
        const bool strideFollows = (row.flags & (MX_TF_FORMAT | MX_TF_SCALING)) != 0;
        // The stride bit is masked out just for rows that change format or size. In the other rows
        // it stays in the comparison, so an unexpected stride difference still fails.
        EXPECT_EQ(tf->GetFlags() & ~(strideFollows ? MX_TF_STRIDE : 0), row.flags);
        EXPECT_EQ(tf->IsInPlace(), row.view);
        // This has to be an ASSERT, because the loop below indexes the sub-transforms by the row's
        // chain.
        ASSERT_EQ(tf->GetSubTransforms().size(), row.chain.size());
        for (size_t k = 0; k < row.chain.size(); ++k) {
            const auto* out = static_cast<MxDataBufVideo*>(tf->GetSubTransforms()[k]->GetDataBuf());
            EXPECT_EQ(out->GetVideo()->m_PixelFormat, row.chain[k]);
        }
        if (row.view) {
            EXPECT_EQ(coll.m_NumAllocs, allocs);
            EXPECT_EQ(dst->GetVideo()->m_Planes[0].m_pData,
                      src->GetVideo()->m_Planes[0].m_pData + (row.dstFirst - 1) * width * 4);
        }
    }
}

TEST_F(TfFixture, ConversionsEqualTheSameSizeTransform)
{
    struct Row {
        int from, to;
        int firstLine;
    };
    for (const Row& row : {Row{1, 0, 1}, Row{1, 7, 1}, Row{0, 9, 3}, Row{1, 9, 3}, Row{6, 1, 1}, Row{1, 16, 1}}) {
        SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.to));
        const int width = 48, height = 12;
        MxHeld src(Video(row.from, width, height, 1, 1, true));
        const MxVideoBuf& sv = *src->GetVideo();
        for (int i = 0; i < sv.m_NumPlanes; ++i)
            Fill(sv.m_Planes[i].m_pData, sv.m_Planes[i].m_Size, i);
        // The upper byte of each little-endian word keeps two bits, so the values stay within 0 to
        // 1023; a filled pair F0 FF becomes 0x3F0. Random upper bits would be no valid input for
        // the conversion.
        if (row.from == 2 || row.from == 6) // 10-bit values in 16-bit words
            for (int64_t i = 0; i < sv.m_Planes[0].m_Size; i += 2)
                sv.m_Planes[0].m_pData[i + 1] &= 3;
        const int lines = height - (row.firstLine - 1);
        MxHeld dst(Video(row.to, width, lines, 1, row.firstLine, false));
        MxHeld tf(new MxActionTf());
        tf->SetSource(src.get());
        tf->SetDataBuf(dst.get());
        ASSERT_EQ(tf->Prepare(&frame), KVAPI_OK);
        ASSERT_EQ(tf->Execute(&frame, true), KVAPI_OK);

        // The same conversion by hand: through the chain's formats, from the line offset.
        MxHeld ref(Video(row.to, width, lines, 1, row.firstLine, true));
        MxTfPlaneList srcPlanes;
        for (int i = 0; i < sv.m_NumPlanes; ++i) {
            MxTfPlane p = MxTfPlaneFromVideo(sv, i);
            p.data += static_cast<int64_t>(row.firstLine - 1) * (sv.m_Planes[i].m_Stride);
            p.lines = lines;
            srcPlanes.push_back(p);
        }
        MxTfPlaneList refPlanes;
        const MxVideoBuf& rv = *ref->GetVideo();
        for (int i = 0; i < rv.m_NumPlanes; ++i)
            refPlanes.push_back(MxTfPlaneFromVideo(rv, i));
        // The intermediate format is taken from the transform under test, so this test judges the
        // pixels only; VideoDecisions is the one that checks which format is chosen.
        const auto& subs = tf->GetSubTransforms();
        if (subs.empty()) {
            ASSERT_EQ(MxTransformSameSize(srcPlanes, row.from, refPlanes, row.to), KVAPI_OK);
        } else {
            ASSERT_EQ(subs.size(), 2u);
            const MxVideoBuf& mid = *static_cast<MxDataBufVideo*>(subs[0]->GetDataBuf())->GetVideo();
            // The intermediate buffer has the output's line count, not the source's, since the
            // offset has already been used up when reading the source.
            MxHeld midRef(Video(mid.m_PixelFormat, width, lines, 1, row.firstLine, true));
            MxTfPlaneList midPlanes;
            for (int i = 0; i < midRef->GetVideo()->m_NumPlanes; ++i)
                midPlanes.push_back(MxTfPlaneFromVideo(*midRef->GetVideo(), i));
            ASSERT_EQ(MxTransformSameSize(srcPlanes, row.from, midPlanes, mid.m_PixelFormat), KVAPI_OK);
            ASSERT_EQ(MxTransformSameSize(midPlanes, mid.m_PixelFormat, refPlanes, row.to), KVAPI_OK);
        }
        const MxVideoBuf& dv = *dst->GetVideo();
        for (int i = 0; i < dv.m_NumPlanes; ++i)
            EXPECT_EQ(std::memcmp(dv.m_Planes[i].m_pData, rv.m_Planes[i].m_pData, static_cast<size_t>(dv.m_Planes[i].m_Size)), 0) << i;
    }
}

TEST_F(TfFixture, VideoStrideDecisionsAndCopies)
{
    struct Row {
        const char* name;
        int dstFirst, dstLines, dstAlign;
        int flags;
        bool view;
    };
    // A line has 1920 × 4 = 7680 bytes, which an alignment of 4096 widens to 8192. Lines inside
    // the source can be viewed at their offset, but with a differing stride as well the output
    // needs storage of its own.
    const Row rows[] = {
        // A line alignment above 32 raises the output's buffer alignment, which the source's start
        // does not meet as a rule.
        {"wider stride", 1, 16, 4096, MX_TF_STRIDE | MX_TF_COPY, false},
        {"lines inside", 5, 4, -1, MX_TF_LINES, true},
        {"stride and lines", 5, 4, 4096, MX_TF_STRIDE | MX_TF_LINES | MX_TF_COPY, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MxHeld src(Field(2, 1, 16, -1, true));
        const MxVideoPlane& sp = src->GetVideo()->m_Planes[0];
        Fill(sp.m_pData, sp.m_Size, 5);
        MxHeld dst(Field(2, row.dstFirst, row.dstLines, row.dstAlign, false));
        MxHeld tf(new MxActionTf());
        tf->SetSource(src.get());
        tf->SetDataBuf(dst.get());
        ASSERT_EQ(tf->Prepare(&frame), KVAPI_OK);
        // A source that happens to start on the output's alignment can be viewed after all.
        const bool lucky = row.dstAlign > 32 && row.dstFirst == 1 &&
                           reinterpret_cast<uintptr_t>(sp.m_pData) % static_cast<uintptr_t>(row.dstAlign) == 0;
        // When the source's start happens to meet the larger alignment, the output is viewed with
        // the source's stride and no difference is left, hence flags of 0. The outcome depends on
        // the address the allocator returned, so both must be accepted.
        EXPECT_EQ(tf->GetFlags(), lucky ? 0 : row.flags);
        EXPECT_EQ(tf->IsInPlace(), lucky || row.view);
        ASSERT_EQ(tf->Execute(&frame, true), KVAPI_OK);
        // Read after Prepare, because only then do the pointer and the stride tell where the
        // output really lies, in the source or in its own storage.
        const MxVideoPlane& dp = dst->GetVideo()->m_Planes[0];
        // Compared line by line, as the two strides may differ, and only over the 7680 bytes of
        // pixels, so that padding at the line ends plays no part.
        for (int k = 0; k < row.dstLines; ++k)
            EXPECT_EQ(std::memcmp(dp.m_pData + k * dp.m_Stride, sp.m_pData + (row.dstFirst - 1 + k) * sp.m_Stride, 7680), 0) << k;
    }
}

// ---------------------------------------------------------------------------------------------------
// ANC: timing-reference removal and decode on areas of the frame layer's builder

// The area of `area` in format 2 with or without timing references, holding its words.
MxDataBufAnc* Interleaved(MxFrame& frame, const MxDataBufAnc& area, int timingRefs)
{
    auto* b = new MxDataBufAnc();
    // The layout comes from `area`, with the format and the timing-reference setting replaced. The
    // test fills the stream afterwards, by memcpy or by a transform.
    EXPECT_EQ(b->InitFrom(area, 2, timingRefs), KVAPI_OK);
    EXPECT_EQ(b->Allocate(&frame), KVAPI_OK);
    return b;
}

// Execute runs only if Prepare succeeded, and the caller sees the first failure of the two. The
// action itself lives just for this call.
KVAPI_RESULT RunTf(MxFrame& frame, MxDataBuf* from, MxDataBuf* to)
{
    MxHeld tf(new MxActionTf());
    tf->SetSource(from);
    tf->SetDataBuf(to);
    KVAPI_RESULT r = tf->Prepare(&frame);
    return KvapiFailed(r) ? r : tf->Execute(&frame, true);
}

TEST(MxActionTfAnc, TimingReferenceRemovalKeepsEveryPacketAndSample)
{
    // One HD and one SD standard are run, and the expectations below depend on the area's format
    // rather than on the standard.
    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50}) {
        SCOPED_TRACE(vidStd);
        MxAncRoundTrip rt(vidStd, {0, 1, 2, 3, 4, 5, 6, 7});
        rt.PrepareSender(0);
        ASSERT_EQ(rt.Build(), KVAPI_OK);
        MxDataBufAnc& area = *rt.Hanc();
        MxFrame& scratch = *rt.tx.frame;

        // The built area as the card delivers it with timing references (16-bit, one stream).
        MxHeld withTrs(Interleaved(scratch, area, 1));
        // An area already in format 2 can be copied word for word. Any other format first goes
        // through a transform into a temporary format 2 area, because a plain memcpy would carry
        // over the wrong packing.
        if (area.m_PixelFormat == 2) {
            std::memcpy(withTrs->m_Streams[0].m_pData, area.m_Streams[0].m_pData, static_cast<size_t>(area.GetStreamSize(0)));
            withTrs->m_Streams[0].m_NumSymbols = area.m_Streams[0].m_NumSymbols;
        } else {
            MxHeld tmp(Interleaved(scratch, area, 0));
            ASSERT_EQ(RunTf(scratch, &area, tmp.get()), KVAPI_OK);
            std::memcpy(withTrs->m_Streams[0].m_pData, tmp->m_Streams[0].m_pData, static_cast<size_t>(tmp->GetStreamSize(0)));
            // The memcpy moves only the bytes, so the symbol count has to be carried over by hand.
            withTrs->m_Streams[0].m_NumSymbols = tmp->m_Streams[0].m_NumSymbols;
        }

        // Remove them into an area of the parser's own format.
        MxHeld out(new MxDataBufAnc());
        ASSERT_EQ(out->InitFrom(area, area.m_PixelFormat, 0), KVAPI_OK);
        MxHeld tf(new MxActionTf());
        tf->SetSource(withTrs.get());
        tf->SetDataBuf(out.get());
        ASSERT_EQ(tf->Prepare(&scratch), KVAPI_OK);
        EXPECT_EQ(tf->GetFlags() & MX_TF_TRS, MX_TF_TRS);
        // When the output is in format 2 the removal does the whole job by itself. For any other
        // format it becomes a chain of two steps, as removal works on 16-bit words and the result
        // must still be converted.
        EXPECT_EQ(tf->GetSubTransforms().size(), area.m_PixelFormat == 2 ? 0u : 2u);
        ASSERT_EQ(tf->Execute(&scratch, true), KVAPI_OK);
        EXPECT_EQ(out->GetDataSize(), area.GetDataSize());

        // The parser finds the same packets and samples in both.
        ASSERT_EQ(rt.Parse(0), KVAPI_OK);
        // Copied, because the vectors in rt.received are emptied before the second parse.
        std::vector<std::vector<uint32_t>> fromSource = rt.received;
        const size_t packets = rt.rx->m_pCommon->m_AncToc[0].GetList(2).size();
        ASSERT_GT(packets, 0u);
        for (auto& r : rt.received)
            r.clear();
        // The receiving frame is reset so that the packet list and sample counts below come from
        // the second parse alone.
        rt.rx->Reset();
        ASSERT_EQ(rt.parseHanc.Attach(rt.rx.frame.get(), out.get()), KVAPI_OK);
        ASSERT_EQ(rt.parser->Parse(rt.parseHanc), KVAPI_OK);
        for (size_t c = 0; c < rt.rx->m_AudioChannels.size(); ++c) {
            const KvMxAudioChannel& ch = rt.rx->m_AudioChannels[c];
            EXPECT_EQ(std::vector<uint32_t>(ch.m_pBuf, ch.m_pBuf + ch.m_NumValid), fromSource[c]) << c;
        }
        // Without this, two parses that both found nothing would compare as equal and the test
        // would pass.
        EXPECT_GT(fromSource[0].size(), 0u);
        EXPECT_EQ(rt.rx->m_pCommon->m_AncToc[0].GetList(2).size(), packets);
    }
}

TEST(MxActionTfAnc, TimingReferenceRemovalStaysInsideItsBuffers)
{
    const MxFramePropsSdi hd(KVAPI_VIDSTD_1080I50);
    const int perLine = hd.GetNumHancSymbols(true);
    // A source of one whole line and a bit: the second line does not match and is zeroed.
    std::vector<uint16_t> src(static_cast<size_t>(perLine + 10), 0x200);
    const uint16_t eav[16] = {0x3FF, 0x3FF, 0, 0, 0, 0, 0x274, 0x274, 0x204, 0x204, 0x200, 0x200, 0, 0, 0, 0};
    std::memcpy(src.data(), eav, sizeof(eav));
    const uint16_t sav[8] = {0x3FF, 0x3FF, 0, 0, 0, 0, 0x200, 0x200};
    std::memcpy(src.data() + perLine - 8, sav, sizeof(sav));
    // The prefilled pattern makes written zeros visible, and the one word beyond three lines
    // catches a write past the limit.
    std::vector<uint16_t> dst(static_cast<size_t>(perLine) * 3 + 1, 0x1234);
    const int written = MxActionTf::RemoveTimingRefs(src.data(), static_cast<int>(src.size()), dst.data(),
                                                     perLine * 3, 1, 3, hd);
    // The return value counts the zeroed lines too: one matching line and two zeroed ones still
    // give three full line lengths.
    EXPECT_EQ(written, perLine * 3);
    EXPECT_EQ(dst[0], 0x3FF);
    EXPECT_EQ(dst[static_cast<size_t>(perLine - 8)], 0x3FF);
    EXPECT_EQ(dst[static_cast<size_t>(perLine)], 0);
    EXPECT_EQ(dst[static_cast<size_t>(perLine * 3 - 1)], 0);
    EXPECT_EQ(dst[static_cast<size_t>(perLine * 3)], 0x1234); // nothing past the output
    // A source cut inside the first line gives zeros only.
    EXPECT_EQ(MxActionTf::RemoveTimingRefs(src.data(), 20, dst.data(), perLine, 1, 1, hd), perLine);
    EXPECT_EQ(dst[0], 0);
}

TEST(MxActionAncDecode, DecodeAndPostProcessingThroughTheFramesContexts)
{
    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50}) {
        SCOPED_TRACE(vidStd);
        std::vector<int> all(16);
        for (int c = 0; c < 16; ++c)
            all[static_cast<size_t>(c)] = c;
        MxAncRoundTrip rt(vidStd, all);
        MxContextTestFrame rx(vidStd, -1, MxAncReceiverRow());
        MxAncParseContext parse;
        // The frame only points to the context, which therefore lives in the same scope as the
        // frame.
        rx.frame->m_pParse = &parse;

        MxHeld dec(new MxActionAncDec(rx.frame.get()));
        ASSERT_TRUE(dec->HasParser());
        // Set once for all three frames, since each Build writes the sender's same HANC buffer
        // again.
        dec->SetDataBufAsReader(rt.Hanc());
        MxHeld post(new MxActionAudioPostProc());
        post->AddPrerequisite(dec.get());
        for (int64_t n = 0; n < 3; ++n) {
            rt.PrepareSender(n);
            ASSERT_EQ(rt.Build(), KVAPI_OK);
            rx.frame->m_FrameNumber = n;
            rx.frame->SetStatusWithData(0);
            rx.frame->Reset();
            // Both actions end each pass as done, so they must be reset before they can serve the
            // next frame.
            dec->ResetDone();
            post->ResetDone();
            EXPECT_EQ(dec->Execute(rx.frame.get(), true), KVAPI_OK);
            EXPECT_EQ(dec->GetResult(), KVAPI_OK);
            // The decoder has finished by now, so the wait returns at once, and its result becomes
            // the `ok` argument just as a failed prerequisite would.
            EXPECT_EQ(post->Execute(rx.frame.get(), post->WaitForPrerequisites() == KVAPI_OK), KVAPI_OK);
        }
        const bool sd = MxFramePropsSdi(vidStd).IsSd();
        // sent[0] counts the samples of all three frames, so a third of it is one frame's share.
        const int count = static_cast<int>(rt.sent[0] / 3);
        for (int c = 0; c < 16; ++c) {
            SCOPED_TRACE(c);
            const KvMxAudioChannel& ch = rx.frame->m_AudioChannels[static_cast<size_t>(c)];
            ASSERT_EQ(ch.m_NumValid, count);
            // The words of the last frame, as plain samples: the PCM words shifted left by 4.
            for (int i = 0; i < count; i += 97) {
                // The receiver holds only the last frame, so its sample i is number 2 * count + i
                // of the sender's run. With 1920 samples per frame, i = 97 is compared with sample
                // 3937.
                const uint32_t sample = static_cast<uint32_t>(MxAncTestSample(c, 2 * count + i, sd));
                // Only the upper 24 bits are audio to compare; the low 8 bits are left out on both
                // sides.
                EXPECT_EQ(ch.m_pBuf[i] & 0xFFFFFF00u, sample & 0xFFFFFF00u) << i;
            }
            EXPECT_TRUE(ch.m_Status.m_Valid);
            EXPECT_EQ(std::memcmp(ch.m_Status.m_Bytes, MxAncTestStatus(c).m_Bytes, 24), 0);
        }
        const KvMxAudioService& s0 = rx.frame->m_AudioServices[0];
        EXPECT_EQ(s0.m_Channels, (std::vector<int>{0, 1}));
        EXPECT_TRUE(s0.m_Present);
        EXPECT_EQ(s0.m_SampleRate, 48000);
        EXPECT_EQ(s0.m_CadencePos, 1);
    }
}

TEST(MxActionAncDecode, WithoutItsPrerequisitesTheFrameLosesAudioAndAnc)
{
    MxContextTestFrame rx(KVAPI_VIDSTD_1080I50, -1, MxAncReceiverRow());
    MxHeld dec(new MxActionAncDec(rx.frame.get()));
    // Both flags start as true, so that the false values below must come from Execute.
    rx.frame->m_AudioValid = true;
    rx.frame->m_AncValid = true;
    // The failure is kept in the action's result while Execute itself returns KVAPI_OK, so a lost
    // input costs the frame its audio and ANC but does not stop it.
    EXPECT_EQ(dec->Execute(rx.frame.get(), false), KVAPI_OK);
    EXPECT_EQ(dec->GetResult(), KVAPI_E_INVALID_BUF);
    EXPECT_FALSE(rx.frame->m_AudioValid);
    EXPECT_FALSE(rx.frame->m_AncValid);
    EXPECT_TRUE(dec->IsDone());
    // No parse context for the frame: a logged failure, the frame goes on without audio.
    rx.frame->m_AudioValid = true;
    dec->ResetDone();
    EXPECT_EQ(dec->Execute(rx.frame.get(), true), KVAPI_OK);
    EXPECT_TRUE(KvapiFailed(dec->GetResult()));
    EXPECT_FALSE(rx.frame->m_AudioValid);
}

} // namespace

namespace {

TEST(MxActionAncEncode, BuildsTheAreaFromTheFramesAudioThroughItsBuildContext)
{
    const int vidStd = KVAPI_VIDSTD_1080I50;
    MxContextTestFrame tx(vidStd, -1, MxAncSenderRow());
    ASSERT_EQ(tx.build, KVAPI_OK);
    MxAncBuildContext build;
    tx->m_pBuild = &build;
    // The frame's audio: four channels of the round trip's pattern in one service.
    const int count = tx->m_Props.GetFrameProps().GetAudioCadence()[0].m_NumSamples;
    KvMxAudioService& service = tx->m_AudioServices[0];
    service.m_Present = true;
    service.m_SampleRate = 48000;
    for (int c = 0; c < 4; ++c) {
        KvMxAudioChannel& ch = tx->m_AudioChannels[static_cast<size_t>(c)];
        // Bounded by the buffer as well as the cadence, so a longer cadence could not write past
        // the channel's storage.
        for (int i = 0; i < count && i < ch.m_BufSize; ++i)
            ch.m_pBuf[i] = static_cast<uint32_t>(MxAncTestSample(c, i, false));
        ch.m_NumValid = count;
        ch.m_Status = MxAncTestStatus(c);
        // Only channels listed in a service belong to it, so the samples alone would not describe
        // the frame's audio fully.
        service.m_Channels.push_back(c);
    }
    MxDataBufAnc* hanc = tx->m_pDec->m_pHanc[0];
    MxHeld enc(new MxActionAncEnc(tx.frame.get()));
    ASSERT_TRUE(enc->HasBuilder());
    enc->SetDataBuf(hanc);
    EXPECT_EQ(enc->Execute(tx.frame.get(), true), KVAPI_OK);
    EXPECT_TRUE(enc->IsDone());
    EXPECT_GT(hanc->GetDataSize(), 0);

    // The frame layer's parser finds the samples again.
    MxTestFrame rx(vidStd, -1, MxAncReceiverRow());
    std::unique_ptr<MxAncParser> parser(MxAncParser::Create(rx->m_Props.GetFrameProps()));
    MxAncParseContext parse;
    ASSERT_EQ(parse.Attach(rx.frame.get(), hanc), KVAPI_OK);
    ASSERT_EQ(parser->Parse(parse), KVAPI_OK);
    for (int c = 0; c < 4; ++c) {
        const KvMxAudioChannel& ch = rx->m_AudioChannels[static_cast<size_t>(c)];
        ASSERT_EQ(ch.m_NumValid, count) << c;
        // No post-processing has run here, so the 24-bit sample still sits 4 bits up in the word.
        // For example 0x0ABCDEF0 becomes 0xABCDEF after the shift and mask, and 0xABCDEF00 in the
        // test sample's position.
        EXPECT_EQ((ch.m_pBuf[count - 1] >> 4 & 0xFFFFFF) << 8,
                  static_cast<uint32_t>(MxAncTestSample(c, count - 1, false)) & 0xFFFFFF00u) << c;
    }

    // Without its context the action fails and is done; without prerequisites too.
    tx->m_pBuild = nullptr;
    enc->ResetDone();
    // The two failures are reported differently: a missing context is returned by Execute, while
    // missing prerequisites below give KVAPI_OK and leave the error in GetResult.
    EXPECT_EQ(enc->Execute(tx.frame.get(), true), KVAPI_E_INTERNAL);
    EXPECT_TRUE(enc->IsDone());
    enc->ResetDone();
    EXPECT_EQ(enc->Execute(tx.frame.get(), false), KVAPI_OK);
    EXPECT_EQ(enc->GetResult(), KVAPI_E_INTERNAL);
    EXPECT_TRUE(enc->IsDone());
}

} // namespace
