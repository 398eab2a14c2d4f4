/*
 * Checks the layout arithmetic and the state changes of the raw, video, audio and ANC buffers
 * against hand-computed sizes. The usual path through a test is Init from row settings, a piece or
 * transfer parameters, then Allocate, which takes memory from the fixture's collection through its
 * frame, then FillTransfer, which hands address and size to a transfer. Refusals are checked next
 * to the successes, because callers depend on the exact error code and on the state a failed call
 * leaves behind.
 */
#include "frame/MxDataBuf.h"

#include <gtest/gtest.h>

#include <kvapi/KvVidStd.h>

#include "frame/IMxFrame.h"
#include "frame/MxFrameTestSupport.h"
#include "video/MxFramePropsSdi.h"
#include "video/MxVidStdPropsSdi.h"

namespace {

// The frame is built with the address of the collection, so the collection has to be declared
// first: members are constructed in declaration order and destroyed in reverse.
struct DataBufTest : ::testing::Test
{
    MxTestCollection coll;
    MxFrame frame{&coll, 0, KVAPI_VIDSTD_1080I50, -1};
    MxFramePropsSdi props{KVAPI_VIDSTD_1080I50};
};

// The size follows from the whole raster: 2640 x 1125 pixels at 20 bits each (two 10-bit symbols)
// is 2,970,000 x 2.5 = 7,425,000 bytes.
TEST_F(DataBufTest, RawFromRowSettings)
{
    MxRawSdiBuf raw;
    MxDataBufRawSdi buf(&raw, -1);
    KvMxRawConfig cfg; // 10-bit packed, every line
    cfg.m_RawNumLines = 1125;
    ASSERT_EQ(buf.Init(cfg, props, 1), KVAPI_OK);
    // The second Init is refused because the state is already 1; the layout checked below is still
    // the one from the first call.
    EXPECT_EQ(buf.Init(cfg, props, 1), KVAPI_E_INIT_ERROR);
    EXPECT_EQ(raw.m_PixelsPerLine, 2640);
    EXPECT_EQ(raw.m_SymbolFormat, 1);
    // Without a line alignment no byte stride is recorded; -1 stands in its place.
    EXPECT_EQ(raw.m_Stride, -1);
    EXPECT_EQ(buf.GetSize(), 7425000); // 2,970,000 pixels of 10-bit 4:2:2

    KvFrameBufTrParsRaw pars;
    EXPECT_EQ(buf.FillTransfer(&pars, false), KVAPI_E_NOT_INITIALIZED); // no storage yet
    ASSERT_EQ(buf.Allocate(&frame), KVAPI_OK);
    EXPECT_EQ(buf.GetState(), MX_DATABUF_ATTACHED);
    // 7,425,000 / 32 is 232,031.25, so the request becomes 232,032 x 32. The padding stays out of
    // the layout: the descriptor and the transfer below both keep 7,425,000.
    EXPECT_EQ(coll.m_LastSize, 7425024); // rounded up to the alignment of 32
    ASSERT_NE(raw.m_pData, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(raw.m_pData) % 32, 0u);
    EXPECT_EQ(raw.m_Size, 7425000);
    ASSERT_EQ(buf.FillTransfer(&pars, false), KVAPI_OK);
    EXPECT_EQ(pars.m_pBuf, raw.m_pData);
    EXPECT_EQ(pars.m_BufSize, 7425000);
    // The parameter object must match the buffer's kind even when storage is attached; a null
    // pointer gets the same error as a wrong kind.
    KvFrameBufTrParsVideo wrongKind;
    EXPECT_EQ(buf.FillTransfer(&wrongKind, false), KVAPI_E_INVALID_TYPE);
    EXPECT_EQ(buf.FillTransfer(nullptr, false), KVAPI_E_INVALID_TYPE);
}

TEST_F(DataBufTest, RawStrideAlignmentAndRefusals)
{
    // With no descriptor passed in, the buffer owns one, which GetRaw exposes in the same way as a
    // frame's raw section.
    MxDataBufRawSdi buf(nullptr, -1);
    KvMxRawConfig cfg;
    cfg.m_RawSymbolFormat = 2;
    cfg.m_RawStartLine = 21;
    cfg.m_RawNumLines = 10;
    cfg.m_RawLineAlignment = 64;
    ASSERT_EQ(buf.Init(cfg, props, 1), KVAPI_OK);
    EXPECT_EQ(buf.GetRaw()->m_Stride, 10560); // 2640 pixels x 4 bytes, a multiple of 64
    EXPECT_EQ(buf.GetAlignment(), 64);
    EXPECT_EQ(buf.GetSize(), 105600);
    EXPECT_EQ(buf.GetRaw()->m_StartLine, 21);

    MxDataBufRawSdi noStd(nullptr, -1);
    // The settings are still valid here, so the missing video standard is the sole cause of the
    // refusal. The format is spoiled after this call for the same reason.
    EXPECT_EQ(noStd.Init(cfg, MxFramePropsSdi(), 1), KVAPI_E_NOT_INITIALIZED);
    MxDataBufRawSdi badFormat(nullptr, -1);
    // Outside the accepted range 0..6. The first buffer took its values during its own Init, so
    // changing the settings now does not alter its layout.
    cfg.m_RawSymbolFormat = 9;
    EXPECT_EQ(badFormat.Init(cfg, props, 1), KVAPI_E_INVALID_FORMAT);

    // Storage smaller than the layout is refused instead of being written past its end.
    EXPECT_EQ(buf.AttachStorage(reinterpret_cast<uint8_t*>(&cfg), 16), KVAPI_E_BUF_TOO_SMALL);

    // Within: lines 21..30 lie inside lines 1..1125.
    MxDataBufRawSdi whole(nullptr, -1);
    KvMxRawConfig all;
    all.m_RawNumLines = 1125;
    ASSERT_EQ(whole.Init(all, props, 1), KVAPI_OK);
    EXPECT_TRUE(buf.IsWithin(whole));
    EXPECT_FALSE(whole.IsWithin(buf));
}

// A failed Allocate must leave the state as it was: 0 for a buffer that was never initialised, 1
// for one that was.
TEST_F(DataBufTest, AllocateWithoutMemory)
{
    MxDataBufRawSdi never(nullptr, -1);
    EXPECT_EQ(never.Allocate(&frame), KVAPI_E_OUT_OF_MEM); // asks for 0 bytes, which gives none
    EXPECT_EQ(never.GetState(), MX_DATABUF_CREATED);
    MxDataBufRawSdi buf(nullptr, -1);
    KvMxRawConfig cfg;
    cfg.m_RawNumLines = 2;
    ASSERT_EQ(buf.Init(cfg, props, 1), KVAPI_OK);
    coll.m_Fail = true;
    EXPECT_EQ(buf.Allocate(&frame), KVAPI_E_OUT_OF_MEM);
    EXPECT_EQ(buf.GetState(), MX_DATABUF_INITIALISED);
    // A missing frame is reported with the same code as a collection that has no memory.
    EXPECT_EQ(buf.Allocate(nullptr), KVAPI_E_OUT_OF_MEM);
}

// One 10-bit line is 1920 pixels x 2 symbols = 3840 symbols, or 4800 bytes. That is already a
// multiple of 32, so the stride needs no padding.
TEST_F(DataBufTest, VideoFieldLayout)
{
    KvMxVideoConfig cfg;
    cfg.m_PixelFormat = 1; // Uyvy10
    cfg.m_NumLines1 = 540;
    cfg.m_NumLines2 = 540;
    const KvMxVideoProps vp(KVAPI_VIDSTD_1080I50, 1);
    MxVideoBuf v2;
    MxDataBufVideo f2(2, &v2, -1);
    ASSERT_EQ(f2.Init(cfg, vp), KVAPI_OK);
    EXPECT_EQ(v2.m_Width, 1920);
    EXPECT_EQ(v2.m_Height, 540);
    EXPECT_EQ(v2.m_NumPlanes, 1);
    EXPECT_EQ(v2.m_Planes[0].m_Stride, 4800);
    EXPECT_EQ(v2.m_Planes[0].m_Width, 3840);
    EXPECT_EQ(f2.GetSize(), 4800 * 540);
    EXPECT_EQ(f2.GetResolutionClass(), 2);
    ASSERT_EQ(f2.Allocate(&frame), KVAPI_OK);
    KvFrameBufTrParsVideo pars;
    ASSERT_EQ(f2.FillTransfer(&pars, true), KVAPI_OK);
    EXPECT_EQ(pars.m_pBuf, v2.m_Planes[0].m_pData);
    EXPECT_EQ(pars.m_BufSize, 4800 * 540);

    // Half size, line alignment 256, two-plane 4:2:0: chroma has half the lines, planes follow each other.
    cfg.m_PixelFormat = 13;
    // Scaling 2 halves both directions: 1920 x 540 becomes 960 x 270. The 960-byte line is then
    // padded to the next multiple of 256, which is 1024.
    cfg.m_Scaling = 2;
    cfg.m_LineAlignment = 256;
    const KvMxVideoProps vp13(KVAPI_VIDSTD_1080I50, 13);
    MxDataBufVideo f1(1, nullptr, -1);
    ASSERT_EQ(f1.Init(cfg, vp13), KVAPI_OK);
    // This refers to the plane set owned by the buffer, so the addresses that Allocate writes
    // later are visible through it.
    const MxVideoBuf& v = *f1.GetVideo();
    EXPECT_EQ(v.m_Scaling, 2);
    EXPECT_EQ(v.m_Width, 960);
    EXPECT_EQ(v.m_Height, 270);
    EXPECT_EQ(v.m_Planes[0].m_NumLines, 270);
    EXPECT_EQ(v.m_Planes[1].m_NumLines, 135);
    EXPECT_EQ(v.m_Planes[0].m_Stride, 1024);
    EXPECT_EQ(f1.GetAlignment(), 256);
    // Both planes use the padded stride: 276,480 bytes of luma plus 138,240 of chroma make
    // 414,720.
    EXPECT_EQ(f1.GetSize(), 1024 * 270 + 1024 * 135);
    ASSERT_EQ(f1.Allocate(&frame), KVAPI_OK);
    EXPECT_EQ(v.m_Planes[1].m_pData, v.m_Planes[0].m_pData + 1024 * 270);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.m_Planes[0].m_pData) % 256, 0u);

    // Lines are compared within one field, so buffers of different fields never contain one
    // another.
    EXPECT_FALSE(f1.IsWithin(f2)); // other field
    MxDataBufVideo progressive(2, nullptr, -1);
    // A progressive picture has no second field, so field 2 is refused.
    EXPECT_EQ(progressive.Init(cfg, KvMxVideoProps(KVAPI_VIDSTD_1080P50, 13)), KVAPI_E_INVALID_FIELD);
    MxDataBufVideo noFormat(1, nullptr, -1);
    EXPECT_EQ(noFormat.Init(cfg, KvMxVideoProps()), KVAPI_E_NOT_INITIALIZED);
}

TEST_F(DataBufTest, VideoFromTransfer)
{
    KvFrameBufTrParsVideo pars(2, 1, -1, 0);
    // The symbol format 0x40 means 10-bit symbols, and the lines asked for are 600 to 699 in frame
    // numbering.
    pars.SetTransfer(5, nullptr, 0, 0x40, 600, 100);
    MxDataBufVideo buf(2, nullptr, -1);
    ASSERT_EQ(buf.InitFromTransfer(pars, MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1)), KVAPI_OK);
    const MxVideoBuf& v = *buf.GetVideo();
    EXPECT_EQ(v.m_PixelFormat, 1);
    EXPECT_EQ(v.m_Planes[0].m_StartLine, 600 - 584 + 1);
    EXPECT_EQ(v.m_Planes[0].m_NumLines, 100);
    EXPECT_EQ(buf.GetSize(), 4800 * 100);

    // Here 8-bit symbols (0x20) and a last constructor argument of 4 lead to pixel format 7, where
    // 0x40 and 0 led to format 1 above.
    KvFrameBufTrParsVideo luma(1, 1, -1, 4);
    luma.SetTransfer(5, nullptr, 0, 0x20, 1, 1);
    MxDataBufVideo y(1, nullptr, -1);
    ASSERT_EQ(y.InitFromTransfer(luma, MxVidStdPropsSdi(KVAPI_VIDSTD_625I50, -1)), KVAPI_OK);
    EXPECT_EQ(y.GetVideo()->m_PixelFormat, 7);
    EXPECT_EQ(y.GetResolutionClass(), 1);
}

TEST_F(DataBufTest, Audio)
{
    KvMxAudioChannel ch;
    MxDataBufAudio none(&ch);
    // A channel that is not extracted and has packet mode 1 needs no samples. Init still succeeds
    // and records the index, but the size is 0, so Allocate has nothing to ask for and the sample
    // pointer stays null.
    KvMxRowConfigChannel entry; // not extracted, packet mode 1
    ASSERT_EQ(none.Init(5, entry, props), KVAPI_OK);
    EXPECT_EQ(ch.m_Index, 5);
    EXPECT_EQ(none.GetSize(), 0);
    EXPECT_EQ(none.Allocate(&frame), KVAPI_E_OUT_OF_MEM);
    EXPECT_EQ(ch.m_pBuf, nullptr);

    MxDataBufAudio take(nullptr);
    entry.m_Extract = 1;
    ASSERT_EQ(take.Init(0, entry, props), KVAPI_OK);
    // At 25 frames per second a frame holds 48000 / 25 = 1920 samples, with 8 bytes reserved for
    // each.
    EXPECT_EQ(take.GetSize(), 1920 * 8);
    EXPECT_EQ(take.AttachStorage(reinterpret_cast<uint8_t*>(&entry), 8), KVAPI_E_BUF_TOO_SMALL);
    ASSERT_EQ(take.Allocate(&frame), KVAPI_OK);
    // The channel counts its buffer in 32-bit words, not bytes: 15,360 / 4 = 3840.
    EXPECT_EQ(take.GetChannel()->m_BufSize, 3840);
    KvFrameBufTrParsAnc2 pars;
    EXPECT_EQ(take.FillTransfer(&pars, false), KVAPI_E_NOT_SUPPORTED);
}

TEST_F(DataBufTest, AncAreaFromPiece)
{
    MxVidStdPropsSdi std(KVAPI_VIDSTD_1080I50, -1);
    MxDataBufAnc hanc;
    ASSERT_EQ(hanc.InitHanc(std.GetHancProps(12), 0), KVAPI_OK);
    EXPECT_EQ(hanc.InitHanc(std.GetHancProps(12), 0), KVAPI_E_INIT_ERROR);
    EXPECT_EQ(hanc.m_AreaKind, 2);
    EXPECT_EQ(hanc.m_NumStreams, 2);
    // The blanking is 2640 - 1920 = 720 samples wide, and luma and chroma contribute one symbol
    // each per sample.
    EXPECT_EQ(hanc.m_SymbolsPerLine, 1440);
    EXPECT_EQ(hanc.m_NumLines, 1125);
    // After Init a stream counts as full; SetDataSize replaces this with the amount really held.
    EXPECT_EQ(hanc.m_Streams[0].m_NumSymbols, 720 * 1125);
    EXPECT_EQ(hanc.GetStreamSize(0), 720 * 1125 * 2);
    ASSERT_EQ(hanc.Allocate(&frame), KVAPI_OK);
    // The streams share one block, with chroma starting right after the 1,620,000 bytes of luma.
    EXPECT_EQ(hanc.m_Streams[1].m_pData, hanc.m_Streams[0].m_pData + 720 * 1125 * 2);

    // The total is split evenly over the two streams, 101 symbols each.
    hanc.SetDataSize(202);
    EXPECT_EQ(hanc.m_Streams[0].m_NumSymbols, 101);
    EXPECT_EQ(hanc.GetDataSize(), 202);
    KvFrameBufTrParsAnc2 pars;
    ASSERT_EQ(hanc.FillTransfer(&pars, true), KVAPI_OK);
    EXPECT_EQ(pars.m_BufSize, 224); // 101 16-bit words rounded up to 32 bytes
    EXPECT_EQ(pars.m_AncSel, 1);
    EXPECT_EQ(pars.m_pBuf2, hanc.m_Streams[1].m_pData);
    // A write sends just the symbols held, but a read offers the full capacity, since the amount
    // that will arrive is not known beforehand. The small data size set above must not shrink it.
    ASSERT_EQ(hanc.FillTransfer(&pars, false), KVAPI_OK);
    EXPECT_EQ(pars.m_BufSize, 720 * 1125 * 2);
    KvFrameBufTrParsAnc firstForm;
    EXPECT_EQ(hanc.FillTransfer(&firstForm, false), KVAPI_E_INVALID_TYPE);
    // A negative count is clamped to 0.
    hanc.SetDataSize(-5);
    EXPECT_EQ(hanc.GetDataSize(), 0);

    MxDataBufAnc vanc;
    // An empty piece is refused without using up the buffer, so the Init that follows can still
    // succeed.
    EXPECT_EQ(vanc.InitVanc(KvMxVancProps(), 0), KVAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(vanc.InitVanc(std.GetVancProps(12)[0], 0), KVAPI_OK);
    EXPECT_EQ(vanc.m_AreaKind, 4);
    EXPECT_TRUE(vanc.IsSameArea(vanc));
    EXPECT_FALSE(vanc.IsSameArea(hanc));
}

TEST_F(DataBufTest, AncTenBitWriteOf101Symbols)
{
    KvFrameBufTrParsAnc2 in(4, 0, 0);
    in.SetTransfer(0, nullptr, 0, 0x40, 1, 20);
    MxDataBufAnc buf;
    ASSERT_EQ(buf.InitFromTransfer(in, props, 0), KVAPI_OK);
    EXPECT_EQ(buf.m_PixelFormat, 1);
    EXPECT_EQ(buf.m_NumStreams, 1);
    // In the packed 10-bit format luma and chroma stay interleaved in a single stream, so a line
    // has 1920 x 2 = 3840 symbols and there is no second address to pass on.
    EXPECT_EQ(buf.m_SymbolsPerLine, 3840);
    ASSERT_EQ(buf.Allocate(&frame), KVAPI_OK);
    buf.SetDataSize(101);
    KvFrameBufTrParsAnc2 out(4, 0, 1);
    ASSERT_EQ(buf.FillTransfer(&out, true), KVAPI_OK);
    EXPECT_EQ(out.m_BufSize, 128); // (1010 + 7) / 8 = 127 bytes, rounded up to 128
    EXPECT_EQ(out.m_AncSel, 0);
    EXPECT_EQ(out.m_pBuf2, nullptr);

    // With the timing references the VANC line takes the SAV too.
    KvFrameBufTrParsAnc2 trs(4, 1, 1);
    trs.SetTransfer(0, nullptr, 0, 0x80, 1, 20);
    MxDataBufAnc withTrs;
    ASSERT_EQ(withTrs.InitFromTransfer(trs, props, 0), KVAPI_OK);
    EXPECT_EQ(withTrs.m_PixelFormat, 12);
    // The SAV is 4 words in luma and 4 in chroma, so the line grows from 3840 to 3848 symbols.
    EXPECT_EQ(withTrs.m_SymbolsPerLine, 3848);
    EXPECT_EQ(withTrs.m_TimingRefs, 1);
    // Area kind 3 is neither HANC (2) nor VANC (4).
    KvFrameBufTrParsAnc2 bad(3, 0, 0);
    MxDataBufAnc badBuf;
    EXPECT_EQ(badBuf.InitFromTransfer(bad, props, 0), KVAPI_E_INVALID_ANC);
}

TEST_F(DataBufTest, AncInitFromAnotherFormat)
{
    MxVidStdPropsSdi std(KVAPI_VIDSTD_1080I50, -1);
    MxDataBufAnc src;
    MxDataBufAnc early;
    EXPECT_EQ(early.InitFrom(src, 7, 0), KVAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(src.InitHanc(std.GetHancProps(12), 1), KVAPI_OK);
    MxDataBufAnc luma;
    ASSERT_EQ(luma.InitFrom(src, 7, 0), KVAPI_OK);
    // Going from two streams to a luma-only format halves the 1440 symbols per line. The link
    // index is carried over from the source.
    EXPECT_EQ(luma.m_SymbolsPerLine, 720);
    EXPECT_EQ(luma.m_NumStreams, 1);
    EXPECT_EQ(luma.m_Index, 1);
    MxDataBufAnc again;
    ASSERT_EQ(again.InitFrom(luma, 7, 1), KVAPI_OK);
    // The source already has a single stream, so its 720 symbols are not halved again.
    EXPECT_EQ(again.m_SymbolsPerLine, 720);
    // The timing references add 4 one-byte symbols once for the area, not once per line: 810,000 +
    // 4.
    EXPECT_EQ(again.GetStreamSize(0), 720 * 1125 + 4);
}

// User registration does not depend on the buffer's state, so these buffers are never initialised.
TEST(MxDataBuf, UsersAndSymbolWidths)
{
    MxDataBufAnc b;
    EXPECT_TRUE(b.AddUser(0, 0, -1)); // registers nothing
    EXPECT_TRUE(b.AddUser(2, 7, 5));
    EXPECT_FALSE(b.AddUser(1, 7, -1)); // whole-buffer reader against a writer
    EXPECT_TRUE(b.AddUser(2, 11, 10));
    EXPECT_TRUE(b.AddUser(1, 3, 2));
    EXPECT_FALSE(b.AddUser(2, 1, -1)); // whole-buffer writer against anything
    // Refused users and mode 0 leave no entry, so the three accepted calls remain.
    EXPECT_EQ(b.GetUsers().size(), 3u);
    MxDataBufAnc r;
    EXPECT_TRUE(r.AddUser(1, 0, -1));
    EXPECT_TRUE(r.AddUser(1, 0, -1)); // readers share
    // Even a writer of 4 lines is refused, because the readers cover the whole buffer.
    EXPECT_FALSE(r.AddUser(2, 0, 4));

    EXPECT_EQ(NumBitsPerSymbol(0x80), 16);
    EXPECT_EQ(NumBitsPerSymbol(0x40), 10);
    EXPECT_EQ(NumBitsPerSymbol(0x100), 10);
    EXPECT_EQ(NumBitsPerSymbol(0x20), 8);
}

} // namespace
