/*
 * Exercises the frame through a test wrapper that builds it for a video standard and a row
 * configuration. Most tests add packets through the public ANC calls and then look at the results,
 * the word memory or the table entries behind them. Others cover the argument checks per kind of
 * geometry, the gating by the row configuration, the stable sort of the packet table, and how
 * status, frame number and reference count behave over a reset.
 */
#include "frame/IMxFrame.h"

#include <gtest/gtest.h>

#include <memory>

#include <kvapi/KvVidStd.h>

#include "frame/MxRowConfig.h"
#include "frame/MxFrameData.h"
#include "frame/MxFrameTestSupport.h"
#include "frame/MxDataBuf.h"

namespace {

// A row on which all three ANC calls are permitted; tests that need a refusal start from it and
// change one setting.
KvMxRowConfig AncRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 0}; // the application edits packets
    return c;
}

using TestFrame = MxTestFrame;

// The packet only points to the caller's words, so the array has to stay alive until the packet
// has been added.
KvMxAncPacket Packet(int did, int sdid, int line, uint16_t* words, int n)
{
    KvMxAncPacket p;
    p.m_Did = did;
    p.m_Sdid = sdid;
    p.m_Line = line;
    p.m_pUserWords = words;
    p.m_NumUserWords = n;
    return p;
}

TEST(IMxFrame, AddedPacketsAreWrittenAndFound)
{
    TestFrame f(KVAPI_VIDSTD_1080I50, -1, AncRow());
    ASSERT_EQ(f.build, KVAPI_OK);
    EXPECT_EQ(f->m_pCommon->m_AncWords.m_Capacity, 1765800);
    uint16_t udw[3] = {0x101, 0x102, 0x3FF};
    // Link -1 is accepted for adding because this frame has a single sub-image.
    ASSERT_EQ(f->AncAddPacket(Packet(0x41, 0x01, 10, udw, 3), KV_ANC_VANC, 2, -1), KVAPI_OK);
    ASSERT_EQ(f->AncAddPacket(Packet(0xE7, 0x00, 600, udw, 0), KV_ANC_HANC, 1, 0), KVAPI_OK);
    ASSERT_EQ(f->AncAddPacket(Packet(0x85, 0x01, 12, udw, 1), KV_ANC_VANC, 1, 0), KVAPI_OK);

    const uint16_t* w = f->m_pCommon->m_AncWords.m_pStart;
    // The first packet lies at the start of the memory: three prefix words, then DID, SDID and
    // count with parity, then the user words unchanged. DID 0x41 has two one bits and becomes
    // 0x241, SDID 0x01 has one and becomes 0x101, and the count 3 has two and becomes 0x203.
    const uint16_t expect[10] = {0x000, 0x3FF, 0x3FF, 0x241, 0x101, 0x203, 0x101, 0x102, 0x3FF, 0x0CC};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(w[i], expect[i]) << i;

    int count = 0;
    // Kind mask 6 asks for HANC and VANC together, and the null array makes this a pure count.
    ASSERT_EQ(f->AncGetPacket(-1, -1, nullptr, count, 6, -1, -1, -1, -1), KVAPI_OK);
    EXPECT_EQ(count, 3);
    KvMxAncPacket out[3];
    count = 3;
    ASSERT_EQ(f->AncGetPacket(-1, -1, out, count, 6, -1, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(count, 3);
    // The HANC packet was added second and has the highest line, yet comes first because
    // AncGetPacket searches HANC before VANC.
    EXPECT_EQ(out[0].m_Did, 0xE7); // HANC first
    EXPECT_EQ(out[0].m_Line, 600);
    EXPECT_EQ(out[1].m_Did, 0x41);
    EXPECT_EQ(out[1].m_NumUserWords, 3);
    EXPECT_EQ(out[1].m_Checksum, 0x0CC);
    // The user words are not copied out: the pointer leads into the frame's word memory, behind
    // three prefix words and the DID, SDID and count, hence w + 6. The next reset makes that
    // memory available for reuse.
    EXPECT_EQ(out[1].m_pUserWords, w + 6);
    EXPECT_EQ(out[1].m_pUserWords[2], 0x3FF);

    // Filters: SDID is ignored for a DID of 0x80 and above; streams and lines narrow the search.
    count = 3;
    // The stored SDID is 1, but asking for 5 still finds the packet.
    ASSERT_EQ(f->AncGetPacket(0x85, 5, out, count, KV_ANC_VANC, -1, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(count, 1);
    count = 3;
    ASSERT_EQ(f->AncGetPacket(-1, -1, out, count, KV_ANC_VANC, 2, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(count, 1);
    count = 3;
    ASSERT_EQ(f->AncGetPacket(-1, -1, out, count, KV_ANC_VANC, -1, 0, 11, 2), KVAPI_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0].m_Line, 12);

    // A reset empties the tables and the word memory.
    f->Reset();
    count = 0;
    ASSERT_EQ(f->AncGetPacket(-1, -1, nullptr, count, 6, -1, -1, -1, -1), KVAPI_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(f->m_pCommon->m_AncWords.m_WritePos, 0);
}

TEST(IMxFrame, ShortArrayIsNeverOverfilled)
{
    TestFrame f(KVAPI_VIDSTD_1080I50, -1, AncRow());
    uint16_t udw[1] = {1};
    ASSERT_EQ(f->AncAddPacket(Packet(0x60, 0x60, 9, udw, 1), KV_ANC_HANC, 2, 0), KVAPI_OK);
    ASSERT_EQ(f->AncAddPacket(Packet(0x61, 0x60, 9, udw, 1), KV_ANC_VANC, 2, 0), KVAPI_OK);
    ASSERT_EQ(f->AncAddPacket(Packet(0x62, 0x60, 9, udw, 1), KV_ANC_VANC, 2, 0), KVAPI_OK);
    KvMxAncPacket out[2];
    // The array has two entries, but the call is told of one, so entry 1 shows whether the limit
    // is respected.
    int count = 1; // room for the HANC packet only
    EXPECT_EQ(f->AncGetPacket(-1, -1, out, count, 6, -1, 0, -1, -1), KVAPI_E_BUF_TOO_SMALL);
    // The full number is reported even though one entry was filled, so the caller can learn the
    // size it needs.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[1].m_Did, -1); // untouched
    count = 2;
    EXPECT_EQ(f->AncGetPacket(-1, -1, out, count, 6, -1, 0, -1, -1), KVAPI_E_BUF_TOO_SMALL);
    // With capacity 2 the HANC packet takes entry 0 and the first VANC packet entry 1; the second
    // VANC packet does not fit.
    EXPECT_EQ(out[1].m_Did, 0x61);
}

TEST(IMxFrame, WordMemoryRunsFull)
{
    TestFrame f(KVAPI_VIDSTD_625I50, -1, AncRow());
    ASSERT_EQ(f.build, KVAPI_OK);
    MxAncWordMemory& mem = f->m_pCommon->m_AncWords;
    std::vector<uint16_t> udw(255, 0x200);
    // A packet takes seven words besides its user words. With 261 words left, 255 user words need
    // 262 and fail, while 254 need exactly 261 and fill the memory to its end.
    mem.m_WritePos = mem.m_Capacity - 261; // room for 254 user words
    EXPECT_EQ(f->AncAddPacket(Packet(0x60, 1, 9, udw.data(), 255), KV_ANC_VANC, -1, -1), KVAPI_E_BUF_TOO_LARGE);
    // A refused packet must not move the write position, or the words it asked for would be lost
    // until the next reset.
    EXPECT_EQ(mem.m_WritePos, mem.m_Capacity - 261);
    EXPECT_EQ(f->AncAddPacket(Packet(0x60, 1, 9, udw.data(), 254), KV_ANC_VANC, -1, -1), KVAPI_OK);
    EXPECT_EQ(mem.m_WritePos, mem.m_Capacity);
}

TEST(IMxFrame, ArgumentChecks)
{
    TestFrame hd(KVAPI_VIDSTD_1080I50, -1, AncRow());
    uint16_t udw[1] = {0};
    struct AddCase { int line; int n; int kind; int stream; int link; KVAPI_RESULT r; };
    // Each failing row breaks one rule and keeps the other arguments valid, so the expected code
    // does not depend on the order of the checks. The last row shows that the final line, 1125, is
    // still allowed.
    const AddCase adds[] = {
        {1, 0, 3, 1, 0, KVAPI_E_INVALID_ANC},
        {0, 0, 2, 1, 0, KVAPI_E_INVALID_LINE},
        {1126, 0, 2, 1, 0, KVAPI_E_INVALID_LINE},
        {1, 256, 2, 1, 0, KVAPI_E_INVALID_SIZE},
        {1, -1, 2, 1, 0, KVAPI_E_INVALID_SIZE},
        {1, 0, 2, -1, 0, KVAPI_E_INVALID_STREAM},
        {1, 0, 2, 4, 0, KVAPI_E_INVALID_STREAM}, // link B streams only on level B
        {1, 0, 2, 1, 1, KVAPI_E_INVALID_LINK},
        {1125, 0, 4, 2, -1, KVAPI_OK},
    };
    for (const AddCase& c : adds)
        EXPECT_EQ(hd->AncAddPacket(Packet(0x60, 0x60, c.line, udw, c.n), c.kind, c.stream, c.link), c.r)
            << c.line << " " << c.n << " " << c.kind << " " << c.stream << " " << c.link;
    // Two words are announced without an array. The rows above with zero words show that the count
    // alone is not the problem.
    KvMxAncPacket noWords = Packet(0x60, 0x60, 1, nullptr, 2);
    EXPECT_EQ(hd->AncAddPacket(noWords, 2, 1, 0), KVAPI_E_INVALID_ARG);

    struct DelCase { int did; int sdid; int first; int num; int kind; int stream; int mode; int link; KVAPI_RESULT r; };
    const DelCase dels[] = {
        {-1, 0, 1, -1, 2, 1, 1, 0, KVAPI_E_INVALID_ARG},
        {256, 0, 1, -1, 2, 1, 1, 0, KVAPI_E_INVALID_ARG},
        {0x60, -2, 1, -1, 2, 1, 1, 0, KVAPI_E_INVALID_ARG},
        {0x60, 0, 1, -1, 6, 1, 1, 0, KVAPI_E_INVALID_ANC},
        {0x60, 0, 1, -1, 2, 3, 1, 0, KVAPI_E_INVALID_STREAM},
        {0x60, 0, 1, -1, 2, 1, 0, 0, KVAPI_E_INVALID_MODE},
        {0x60, 0, 1, 0, 2, 1, 1, 0, KVAPI_E_INVALID_LINE},
        {0x60, 0, 1000, 127, 2, 1, 1, 0, KVAPI_E_INVALID_LINE},
        {0x60, 0, 1000, 126, 2, 1, 1, 0, KVAPI_OK},
        {0x60, 0, 1, -1, 2, 1, 2, 1, KVAPI_E_INVALID_LINK},
        {0x60, -1, 1, -1, 2, 1, 2, -1, KVAPI_OK},
    };
    for (const DelCase& c : dels)
        EXPECT_EQ(hd->AncDelPacket(c.did, c.sdid, c.first, c.num, c.kind, c.stream, c.mode, c.link), c.r) << c.did;

    int count = 0;
    EXPECT_EQ(hd->AncGetPacket(-1, -1, nullptr, count, 1, -1, 0, -1, -1), KVAPI_E_INVALID_ANC);
    EXPECT_EQ(hd->AncGetPacket(-2, -1, nullptr, count, 6, -1, 0, -1, -1), KVAPI_E_INVALID_ARG);
    // Stream 4 has no bit in common with the two streams of this frame, while the mask 3 in the
    // next call selects both.
    EXPECT_EQ(hd->AncGetPacket(-1, -1, nullptr, count, 6, 4, 0, -1, -1), KVAPI_E_INVALID_STREAM);
    EXPECT_EQ(hd->AncGetPacket(-1, -1, nullptr, count, 6, 3, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(hd->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, 1126, -1), KVAPI_E_INVALID_LINE);
    EXPECT_EQ(hd->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, 1125, 2), KVAPI_E_INVALID_LINE);

    // SD has no separate streams: naming stream 1 is an error for adding and for reading, and -1
    // is the value to use.
    TestFrame sd(KVAPI_VIDSTD_525I59_94, -1, AncRow());
    EXPECT_EQ(sd->AncAddPacket(Packet(0x60, 0x60, 10, udw, 0), 2, 1, -1), KVAPI_E_INVALID_STREAM);
    EXPECT_EQ(sd->AncAddPacket(Packet(0x60, 0x60, 10, udw, 0), 2, -1, -1), KVAPI_OK);
    EXPECT_EQ(sd->AncGetPacket(-1, -1, nullptr, count, 6, 1, 0, -1, -1), KVAPI_E_INVALID_STREAM);

    // Level B has four streams with the bits 1, 2, 4 and 8, so 8 is the highest valid one and 16
    // lies outside the mask.
    TestFrame levelB(KVAPI_VIDSTD_1080P59_94B, -1, AncRow());
    EXPECT_EQ(levelB->AncAddPacket(Packet(0x60, 0x60, 10, udw, 0), 2, 8, 0), KVAPI_OK);
    EXPECT_EQ(levelB->AncGetPacket(-1, -1, nullptr, count, 6, 4, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(levelB->AncGetPacket(-1, -1, nullptr, count, 6, 16, 0, -1, -1), KVAPI_E_INVALID_STREAM);
}

TEST(IMxFrame, QuadLinkFrameHasFourLinks)
{
    TestFrame q(KVAPI_VIDSTD_2160P50, 0, AncRow());
    ASSERT_EQ(q.build, KVAPI_OK);
    // Each of the four links has 32 audio channels of its own.
    EXPECT_EQ(q->m_AudioChannels.size(), 4u * 32u);
    uint16_t udw[1] = {0};
    for (int link = 0; link < 4; ++link)
        EXPECT_EQ(q->AncAddPacket(Packet(0x60, 0x60, 10, udw, 1), 2, 2, link), KVAPI_OK) << link;
    EXPECT_EQ(q->AncAddPacket(Packet(0x60, 0x60, 10, udw, 1), 2, 2, 4), KVAPI_E_INVALID_LINK);
    // For adding, -1 is ambiguous on four links and is refused, whereas the read at the end
    // accepts it as link 0.
    EXPECT_EQ(q->AncAddPacket(Packet(0x60, 0x60, 10, udw, 1), 2, 2, -1), KVAPI_E_INVALID_LINK);
    int count = 0;
    EXPECT_EQ(q->AncGetPacket(-1, -1, nullptr, count, 6, -1, 3, -1, -1), KVAPI_OK);
    // Four packets were added, one per link; finding a single one shows that each link has its own
    // table.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(q->AncGetPacket(-1, -1, nullptr, count, 6, -1, -1, -1, -1), KVAPI_OK); // -1 reads link 0
    EXPECT_EQ(count, 1);
}

TEST(IMxFrame, RowConfigurationGatesTheAncOperations)
{
    KvMxRowConfig noAnc;
    noAnc.m_Enable = true;
    TestFrame a(KVAPI_VIDSTD_1080I50, -1, noAnc);
    int count = 0;
    uint16_t udw[1] = {0};
    EXPECT_EQ(a->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, -1, -1), KVAPI_E_CONFIG);
    EXPECT_EQ(a->AncAddPacket(Packet(0x60, 0x60, 10, udw, 1), 2, 2, 0), KVAPI_E_CONFIG);

    KvMxRowConfig parsedOnly = AncRow();
    parsedOnly.m_Anc.m_Packets.m_Mode = 1; // packets are read, not edited
    TestFrame b(KVAPI_VIDSTD_1080I50, -1, parsedOnly);
    // A row that does not edit packets gets no word memory, though its table can still be read.
    EXPECT_EQ(b->m_pCommon->m_AncWords.m_pStart, nullptr);
    EXPECT_EQ(b->AncAddPacket(Packet(0x60, 0x60, 10, udw, 1), 2, 2, 0), KVAPI_E_CONFIG);
    // A mode other than 0 blocks deletion as well as adding, but not the read that follows.
    EXPECT_EQ(b->AncDelPacket(0x60, 0x60, 1, -1, 2, 2, 1, 0), KVAPI_E_CONFIG);
    EXPECT_EQ(b->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, -1, -1), KVAPI_OK);

    KvMxRowConfig notSelected = AncRow();
    notSelected.m_Anc.m_Packets.m_Enable = false;
    TestFrame c(KVAPI_VIDSTD_1080I50, -1, notSelected);
    EXPECT_EQ(c->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, -1, -1), KVAPI_E_CONFIG);
    // m_All alone opens the packets again, even with their own enable off.
    notSelected.m_Anc.m_All = true;
    TestFrame d(KVAPI_VIDSTD_1080I50, -1, notSelected);
    EXPECT_EQ(d->AncGetPacket(-1, -1, nullptr, count, 6, -1, 0, -1, -1), KVAPI_OK);
}

// Deletion removes nothing from the table: mode 1 sets the delete mark of the matching entries and
// mode 2 the drop mark, so the positions in the list stay as added.
TEST(IMxFrame, DeleteMarksMatchingPackets)
{
    TestFrame f(KVAPI_VIDSTD_1080I50, -1, AncRow());
    uint16_t udw[1] = {0};
    ASSERT_EQ(f->AncAddPacket(Packet(0x60, 0x60, 10, udw, 1), 4, 2, 0), KVAPI_OK);
    ASSERT_EQ(f->AncAddPacket(Packet(0x60, 0x61, 10, udw, 1), 4, 2, 0), KVAPI_OK);
    ASSERT_EQ(f->AncAddPacket(Packet(0x60, 0x60, 20, udw, 1), 4, 2, 0), KVAPI_OK);
    ASSERT_EQ(f->AncAddPacket(Packet(0x60, 0x60, 10, udw, 1), 4, 1, 0), KVAPI_OK);
    ASSERT_EQ(f->AncDelPacket(0x60, 0x60, 5, 10, 4, 2, 1, 0), KVAPI_OK);
    ASSERT_EQ(f->AncDelPacket(0x60, 0x60, 20, -1, 4, 2, 2, 0), KVAPI_OK);
    const std::vector<MxAncTocEntry>& v = f->m_pCommon->m_AncToc[0].GetList(4);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].m_DeleteMark, 1);
    EXPECT_EQ(v[1].m_DeleteMark + v[1].m_DropMark, 0); // other SDID
    EXPECT_EQ(v[2].m_DropMark, 1);
    EXPECT_EQ(v[3].m_DeleteMark + v[3].m_DropMark, 0); // other stream
}

TEST(MxAncToc, SortKeepsTheOrderWithinALine)
{
    MxAncToc toc;
    const int lines[] = {9, 3, 9, 1, 3};
    for (int i = 0; i < 5; ++i)
    {
        MxAncTocEntry e;
        e.m_Line = lines[i];
        // The DID carries the order of adding, so the result shows how entries on the same line
        // were arranged.
        e.m_Did = i;
        toc.Append(2, e);
    }
    toc.Sort();
    const int order[] = {3, 1, 4, 0, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(toc.GetList(2)[static_cast<size_t>(i)].m_Did, order[i]);
}

TEST(MxFrame, StatusResetAndCadence)
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true; // every channel extracted
    c.m_RawMode = true;
    c.m_RawFormat = 3;
    TestFrame f(KVAPI_VIDSTD_1080I59_94, -1, c);
    ASSERT_EQ(f.build, KVAPI_OK);
    // A freshly built frame already has its flags set from the row configuration, without a
    // further reset.
    EXPECT_TRUE(f->m_RawValid && f->m_AudioValid);
    EXPECT_FALSE(f->m_VideoValid || f->m_AncValid);
    EXPECT_EQ(f->m_RawFormat, 3);

    f->m_FrameNumber = 7;
    // The cadence of this standard has five positions: 7 mod 5 is 2, which is position 3.
    EXPECT_EQ(f->GetAudioCadencePos(), 3);
    f->m_FrameNumber = -1;
    // The sign is dropped, so -1 counts like 1 and gives position 2.
    EXPECT_EQ(f->GetAudioCadencePos(), 2);
    f->m_FrameNumber = INT64_MIN;
    EXPECT_EQ(f->GetAudioCadencePos(), 4); // 2^63 mod 5 = 3

    // A frame without data keeps its sections absent through the reset.
    f->m_FrameNumber = 1;
    // The status is set before the reset, which reads it to decide whether sections are present.
    f->SetStatusNoData(KV_FRMSTATUS_NO_SIGNAL);
    f->m_Teletext.push_back(MxTeletextLine());
    f->m_SdLineData[0].m_Present = 1;
    f->m_SdLineData[0].m_Line = 19;
    f->m_Flag = 1;
    f->Reset();
    EXPECT_FALSE(f->m_RawValid || f->m_AudioValid);
    EXPECT_TRUE(f->m_Teletext.empty());
    EXPECT_EQ(f->m_SdLineData[0].m_Present, 0);
    EXPECT_EQ(f->m_SdLineData[0].m_Line, 19); // the line number stays
    EXPECT_EQ(f->m_Flag, 0);
    // The audio records are ready for frame 1 of the cadence (position 2: 1,601 samples).
    const KvMxAudioChannel& ch = f->m_AudioChannels[5];
    EXPECT_EQ(ch.m_Index, 5);
    EXPECT_EQ(ch.m_ExpectedSamples, 1601);
    EXPECT_EQ(ch.m_BufSize, 3208); // twice the largest frame (1,602), rounded up to 32 bytes
    EXPECT_EQ(f->m_AudioServices[0].m_CadencePos, 2);

    // Status 0 lets the next reset bring the enabled sections back.
    f->SetStatusWithData(0);
    f->Reset();
    EXPECT_TRUE(f->m_RawValid && f->m_AudioValid);

    // The frame's count is its collection's.
    EXPECT_EQ(f->AddRef(), 2);
    EXPECT_FALSE(f->Release());
    EXPECT_TRUE(f->Release());
    EXPECT_EQ(f->GetRefCount(), 0);
}

} // namespace
