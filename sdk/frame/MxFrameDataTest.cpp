/*
 * Builds frames on plain heap blocks and checks which buffers a row configuration yields, how
 * large they are and what a reset keeps. MxTestFrame resolves the configuration, then builds the
 * common, decode and encode parts in that order, skipping the rest after a failure and leaving the
 * result in build. Tests that use it assert build before following the part pointers. The
 * out-of-memory test takes the same steps by hand, because it has to cut off memory between them.
 */
#include "frame/MxFrameData.h"

#include <gtest/gtest.h>

#include <kvapi/KvVidStd.h>

#include "frame/MxFrameTestSupport.h"
#include "frame/MxDataBuf.h"

namespace {

KvMxRowConfig FullRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_RawMode = true;
    c.m_VideoEnable = true;
    c.m_PixelFormat = 1;
    c.m_LineAlignment = 64;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true;
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 0};
    return c;
}

TEST(MxFrameData, FrameWithAllFourSections)
{
    MxTestFrame f(KVAPI_VIDSTD_1080I50, -1, FullRow());
    ASSERT_EQ(f.build, KVAPI_OK);
    EXPECT_TRUE(f->m_RawValid && f->m_VideoValid && f->m_AudioValid && f->m_AncValid);

    // Raw: every line of the frame, 10-bit packed.
    EXPECT_NE(f->m_Raw.m_pData, nullptr);
    EXPECT_EQ(f->m_Raw.m_NumLines, 1125);
    // 1125 lines of 5280 symbols at 10 bits: 1125 * 5280 * 10 / 8 = 7425000 bytes.
    EXPECT_EQ(f->m_Raw.m_Size, 7425000);
    // Video: both fields, 540 lines each, lines 64-byte aligned.
    for (const MxVideoBuf& v : f->m_Video)
    {
        EXPECT_EQ(v.m_Height, 540);
        // 1920 pixels at 2.5 bytes each take 4800 bytes, already 75 * 64, so the alignment adds no
        // padding.
        EXPECT_EQ(v.m_Planes[0].m_Stride, 4800);
        ASSERT_NE(v.m_Planes[0].m_pData, nullptr);
        // Resolve raises a smaller buffer alignment to the line alignment, so the 64 asked for per
        // line also holds for the buffer's start.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.m_Planes[0].m_pData) % 64, 0u);
    }
    EXPECT_NE(f->m_Video[0].m_Planes[0].m_pData, f->m_Video[1].m_Planes[0].m_pData);
    ASSERT_EQ(f->m_Video[1].Fill(4), KVAPI_OK);
    // Audio: 16 channels, each with room for the samples of a frame.
    ASSERT_EQ(f->m_AudioChannels.size(), 16u);
    for (const KvMxAudioChannel& ch : f->m_AudioChannels)
        EXPECT_GE(ch.m_BufSize, 1920);
    // Last sample of a frame at 48 kHz (48000 / 25 = 1920 samples); the value is looked for again
    // after the reset.
    f->m_AudioChannels[3].m_pBuf[1919] = 0x12345678;
    // ANC: whole areas on the receive side, one-line areas on the transmit side.
    const MxDecData& dec = *f->m_pDec;
    const MxEncData& enc = *f->m_pEnc;
    ASSERT_NE(dec.m_pHanc[0], nullptr);
    EXPECT_EQ(dec.m_pHanc[0]->m_NumLines, 1125);
    EXPECT_EQ(dec.m_pHanc[1], nullptr);
    ASSERT_NE(dec.m_pVanc[0], nullptr);
    EXPECT_EQ(dec.m_pVanc[0]->m_NumLines, 45);
    EXPECT_EQ(dec.m_pVanc[0]->m_SymbolsPerLine, 3840);
    ASSERT_NE(enc.m_pHanc[0], nullptr);
    EXPECT_EQ(enc.m_pHanc[0]->m_NumLines, 1);
    EXPECT_EQ(enc.m_pVanc[0]->m_SymbolsPerLine, 3840);
    // Raw and video storage exists once: the encode part holds the decode part's buffers.
    EXPECT_EQ(enc.m_pRaw, dec.m_pRaw);
    EXPECT_EQ(enc.m_pVideo[1], dec.m_pVideo[1]);
    // One reference each from the decode and the encode part, so the buffer outlives whichever is
    // released first.
    EXPECT_EQ(dec.m_pRaw->GetRefCount(), 2);

    // The packet only points at these words, so they have to stay alive until AncAddPacket has
    // run.
    uint16_t udw[2] = {0x155, 0x2AA};
    KvMxAncPacket p;
    p.m_Did = 0x61;
    p.m_Sdid = 0x01;
    p.m_Line = 9;
    p.m_pUserWords = udw;
    p.m_NumUserWords = 2;
    ASSERT_EQ(f->AncAddPacket(p, KV_ANC_VANC, 2, 0), KVAPI_OK);

    // The next frame time: sections present again, packets gone, memory kept.
    f->m_FrameNumber = 1;
    f->Reset();
    int count = 0;
    ASSERT_EQ(f->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(f->m_AudioChannels[3].m_pBuf[1919], 0x12345678u);
    // Reset takes back the valid count but not the samples, so a reader must go by m_NumValid to
    // avoid taking old audio for new.
    EXPECT_EQ(f->m_AudioChannels[3].m_NumValid, 0);
    EXPECT_TRUE(f->m_RawValid && f->m_VideoValid && f->m_AudioValid && f->m_AncValid);
}

TEST(MxFrameData, SdLineDataBuffers)
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AncEnable = true;
    c.m_Anc.m_LineData625 = {true, 0};
    MxTestFrame f625(KVAPI_VIDSTD_625I50, -1, c);
    ASSERT_EQ(f625.build, KVAPI_OK);
    for (int field = 0; field < 2; ++field)
    {
        const MxDataBufVideo* d = f625->m_pDec->m_pLineData625[field];
        const MxDataBufVideo* e = f625->m_pEnc->m_pLineData625[field];
        ASSERT_NE(d, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(d->m_Wss);
        EXPECT_FALSE(d->m_Line21);
        EXPECT_EQ(d->GetVideo()->m_PixelFormat, 11);
        EXPECT_EQ(d->GetVideo()->m_Planes[0].m_StartLine, 1);
        EXPECT_EQ(d->GetVideo()->m_Planes[0].m_NumLines, 1);
        EXPECT_EQ(f625->m_pDec->m_pLineData525[field], nullptr);
    }
    // SD areas are one 16-bit stream.
    EXPECT_EQ(f625->m_pDec->m_pHanc[0]->m_NumStreams, 1);
    EXPECT_EQ(f625->m_pDec->m_pHanc[0]->m_PixelFormat, 2);

    c.m_Anc.m_LineData625 = {false, 2};
    c.m_Anc.m_LineData525 = {true, 2}; // selected for reading only
    MxTestFrame f525(KVAPI_VIDSTD_525I59_94, -1, c);
    ASSERT_EQ(f525.build, KVAPI_OK);
    ASSERT_NE(f525->m_pDec->m_pLineData525[1], nullptr);
    EXPECT_TRUE(f525->m_pDec->m_pLineData525[1]->m_Line21);
    EXPECT_EQ(f525->m_pDec->m_pLineData525[1]->GetVideo()->m_Planes[0].m_StartLine, 2);
    EXPECT_EQ(f525->m_pEnc->m_pLineData525[1], nullptr); // mode 2: nothing to write
}

TEST(MxFrameData, QuadLinkAreasPerLink)
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    // Link standard 0 spreads this picture over four links, filling the per-link arrays up to
    // index 3; in the single-link frame of the first test, index 1 stays null.
    MxTestFrame f(KVAPI_VIDSTD_2160P50, 0, c);
    ASSERT_EQ(f.build, KVAPI_OK);
    for (int link = 0; link < 4; ++link)
    {
        ASSERT_NE(f->m_pDec->m_pHanc[link], nullptr);
        EXPECT_EQ(f->m_pDec->m_pHanc[link]->m_Index, link);
        EXPECT_EQ(f->m_pDec->m_pVanc[link], nullptr); // audio alone needs no VANC
    }
}

TEST(MxFrameData, FailedMemoryIsReported)
{
    KvMxRowConfig c = FullRow();
    MxTestCollection coll;
    MxFrame frame(&coll, 0, KVAPI_VIDSTD_1080I50, -1);
    MxRowConfig* rc = MxRowConfig::Create(c);
    rc->Resolve(frame.m_Props);
    frame.SetRowConfig(rc);
    rc->Release();
    // Set only now, so that the frame and its configuration exist and it is the buffers that fail.
    coll.m_Fail = true;
    auto* common = new MxCommonData(&frame);
    frame.AddDataPart(common);
    EXPECT_EQ(common->Build(frame, *frame.Config()), KVAPI_E_OUT_OF_MEM);
    auto* dec = new MxDecData(&frame);
    frame.AddDataPart(dec);
    EXPECT_EQ(dec->Build(frame, *frame.Config()), KVAPI_E_OUT_OF_MEM);

    MxFrame noStd(&coll, 0, -1, -1);
    // This part lives on the stack with a count of 1, so it must not be released: Release would
    // call delete on it.
    MxCommonData orphan(&noStd);
    // m_Fail is still set, so this result also shows that a missing standard is reported before
    // memory is asked for.
    EXPECT_EQ(orphan.Build(noStd, c), KVAPI_E_NO_VIDSTD);
}

} // namespace
