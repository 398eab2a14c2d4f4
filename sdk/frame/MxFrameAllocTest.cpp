// Frames are built once and reused for every frame time: nothing on the frame path may allocate.
// This program's global operator new counts the allocations made while the flag is on.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <kvapi/KvMxData.h>
#include <kvapi/KvVidStd.h>

#include "frame/MxFrameTestSupport.h"
#include "frame/MxDataBuf.h"

namespace {
// Off while the frame is built and while results are reported, so that just the loop is measured.
std::atomic<bool> g_Counting{false};
std::atomic<int> g_Allocations{0};

// Runs inside operator new, so it must not allocate itself; it touches nothing but the two
// atomics.
void OnAllocation() noexcept
{
    if (g_Counting.load(std::memory_order_relaxed))
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#include "core/CountingNewTestSupport.h"

namespace {

TEST(MxFrameAlloc, FrameTimesAllocateNothing)
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_RawMode = true;
    c.m_VideoEnable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true;
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 0};
    c.m_NumFrames = 2;
    MxTestFrame f(KVAPI_VIDSTD_1080I50, -1, c);
    ASSERT_EQ(f.build, KVAPI_OK);

    // The engine's per-phase callback record, sized once.
    KvMxData data;
    data.m_Rows.resize(1);
    // The history holds m_NumFrames - 1 = 1 entry. Reserved here, its push_back in the loop stays
    // within capacity, and clear() keeps that capacity.
    data.m_Rows[0].m_Hist.reserve(static_cast<size_t>(c.m_NumFrames) - 1);

    uint16_t udw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KvMxAncPacket packets[64];
    KvFrameBufTrParsRaw rawPars;
    KvFrameBufTrParsAnc2 ancPars;
    // Failures are summed up instead of asserted in the loop, because a failing assertion builds a
    // message and would disturb the count.
    int bad = 0;

    g_Allocations = 0;
    g_Counting = true;
    for (int64_t frame = 0; frame < 50; ++frame)
    {
        f->m_FrameNumber = frame;
        f->SetStatusWithData(0);
        f->Reset();
        f->SetTimestamp(KvTimeNs(static_cast<uint32_t>(1700000000 + frame), 20000000u));
        for (int i = 0; i < 40; ++i)
        {
            KvMxAncPacket p;
            p.m_Did = 0x60 + (i & 3);
            p.m_Sdid = 1;
            // Lines run from 40 down to 1, so the packets arrive in reverse order and Sort has
            // real work to do.
            p.m_Line = 40 - i;
            p.m_pUserWords = udw;
            p.m_NumUserWords = 8;
            bad += f->AncAddPacket(p, (i & 1) ? KV_ANC_VANC : KV_ANC_HANC, 2, -1) != KVAPI_OK;
        }
        f->m_pCommon->m_AncToc[0].Sort();
        // Room for 64 packets on entry, the number found on return: the 40 added above.
        int count = 64;
        bad += f->AncGetPacket(-1, -1, packets, count, 6, -1, 0, -1, -1) != KVAPI_OK;
        bad += count != 40;
        // DID 0x61 belongs to i & 3 == 1, which is always an odd i, so these packets are in VANC.
        bad += f->AncDelPacket(0x61, 1, 1, -1, KV_ANC_VANC, 2, 1, 0) != KVAPI_OK;
        KvMxAudioChannel& ch = f->m_AudioChannels[0];
        for (int s = 0; s < 1920 && ch.m_NumValid < ch.m_BufSize; ++s)
            ch.m_pBuf[ch.m_NumValid++] = static_cast<uint32_t>(s) << 4;
        // These entries must fit storage the service already has, or the final count rises.
        f->m_AudioServices[0].m_Channels.push_back(0);
        f->m_AudioServices[0].m_Channels.push_back(1);
        bad += f->m_Video[0].Fill(static_cast<int>(frame % 5)) != KVAPI_OK;
        bad += f->m_pDec->m_pRaw->FillTransfer(&rawPars, false) != KVAPI_OK;
        f->m_pDec->m_pVanc[0]->SetDataSize(1000);
        bad += f->m_pDec->m_pVanc[0]->FillTransfer(&ancPars, true) != KVAPI_OK;
        bad += f->GetAudioCadencePos() != 1;

        f->AddRef();
        data.m_Frame = frame;
        data.m_Rows[0].m_Hist.clear();
        // From the second pass on, the previous frame moves into the history before it is
        // replaced.
        if (data.m_Rows[0].m_CurFrame != nullptr)
            data.m_Rows[0].m_Hist.push_back(data.m_Rows[0].m_CurFrame);
        data.m_Rows[0].m_CurFrame = f.frame.get();
        f->Release();
    }
    g_Counting = false;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(g_Allocations.load(), 0);
}

} // namespace
