// The line-data slicers on lines drawn here at the signals' nominal timing: CEA-608 at 27 samples a
// bit, WSS at 2.7 samples an element.

#include <gtest/gtest.h>

#include <vector>

#include <kvapi/KvVidStd.h>

#include "frame/MxDataBuf.h"
#include "matrix/MxActionLineData.h"
#include "matrix/MxActionTestSupport.h"
#include "matrix/MxLineDataSlicer.h"

using namespace Hlm1_0;

namespace {

// Luma samples of one line, drawn run by run; the levels 117 and 1 lie on either side of the
// caption slicer's threshold of 64.
struct Line
{
    std::vector<uint8_t> s;
    void Run(int n, bool high) { s.insert(s.end(), static_cast<size_t>(n), high ? 117 : 1); }
    void Finish(uint8_t level)
    {
        // The default caption draws 20 + 169 + 54 + 27 + 432 = 702 samples, so this pads the last
        // 18 and cuts nothing off.
        s.resize(kMxLineDataSamples, level);
    }
};

// A caption line: the low start, seven run-in cycles, two low bits, the start bit, 16 data bits.
Line Caption(int byte1, int byte2, int firstLow = 20, int badHalfCycle = -1)
{
    Line l;
    l.Run(firstLow, false);
    // badHalfCycle counts from 1 and stretches that half-cycle to 17 samples, just past the 10 to
    // 16 the slicer takes; the default of -1 matches none.
    for (int i = 1; i <= 13; ++i)
        l.Run(i == badHalfCycle ? 17 : 13, i % 2 == 1);
    l.Run(54, false);
    l.Run(27, true);
    // byte1 is sent first and each byte lowest bit first, the order in which DecodeLine21 puts the
    // bits back.
    const unsigned bits = static_cast<unsigned>(byte1 | byte2 << 8);
    for (int b = 0; b < 16; ++b)
        l.Run(27, ((bits >> b) & 1) != 0);
    l.Finish(1);
    return l;
}

// A WSS line: a low start, the run-in and start code, then `count` biphase bits.
std::vector<uint8_t> Wss(unsigned bits, int count)
{
    std::vector<bool> half; // element by element
    auto put = [&](int elements, bool high) { half.insert(half.end(), static_cast<size_t>(elements), high); };
    // One run more than the decoder's own table: the final 5 is the high run that DecodeWss
    // measures separately, because a first bit of 1 lengthens it to 8.
    const int runIn[15] = {5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 4, 5, 5};
    for (int i = 0; i < 15; ++i)
        put(runIn[i], i % 2 == 0);
    // A 1 is high then low and a 0 is low then high, so equal neighbours give runs of 3 elements
    // and a change of value gives a run of 6.
    for (int b = 0; b < count; ++b)
    {
        const bool one = ((bits >> b) & 1) != 0;
        put(3, one);
        put(3, !one);
    }
    std::vector<uint8_t> line(15, 16);
    for (size_t e = 0; e < half.size(); ++e)
    {
        // Each end is computed from the start of the line, so rounding does not add up: the first
        // three elements end at samples 17, 20 and 23.
        const size_t end = 15 + (e + 1) * 27 / 10;
        line.resize(end, half[e] ? 169 : 16);
    }
    line.resize(kMxLineDataSamples, 16);
    return line;
}

TEST(MxLineDataSlicer, Line21)
{
    struct Case { const char* name; Line line; bool decoded; };
    // Each rejected line breaks a single limit, 25 for the first low run or 16 for a run-in
    // half-cycle, and is otherwise the line that decodes.
    const Case cases[] = {
        {"clean 0x94 0x2C", Caption(0x94, 0x2C), true},
        {"first low run of 26", Caption(0x94, 0x2C, 26), false},
        {"a run-in half-cycle of 17", Caption(0x94, 0x2C, 20, 5), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxLine21Data record{7, 8, 0};
        EXPECT_EQ(DecodeLine21(record, c.line.s.data(), static_cast<int>(c.line.s.size())), KVAPI_OK);
        if (c.decoded)
        {
            EXPECT_EQ(record.m_Byte1, 0x94);
            EXPECT_EQ(record.m_Byte2, 0x2C);
            EXPECT_EQ(record.m_Valid, 1);
        }
        else
        {
            EXPECT_EQ(record.m_Byte1, 7); // left as it was
            EXPECT_EQ(record.m_Valid, 0);
        }
    }
    MxLine21Data record;
    // A null line becomes one empty run, short of the sixteen needed, so the count of 720 leads to
    // no read.
    EXPECT_EQ(DecodeLine21(record, nullptr, 720), KVAPI_OK);
    EXPECT_EQ(record.m_Valid, 0);
}

TEST(MxLineDataSlicer, Wss)
{
    struct Case { const char* name; unsigned bits; int sent; int count; unsigned want; };
    // A last bit of 1 ends low and merges with the low tail, so the slicer does not count it. The
    // 14-bit value therefore has bit 13 clear, while 0x5 ends in a 1 and yields two bits, below
    // the minimum of four. Nine bits round down to 8, which leaves 0x5B.
    const Case cases[] = {
        {"fourteen bits", 0x0A5B & 0x1FFF, 14, 14, 0x0A5B & 0x1FFF},
        {"cut after nine bits", 0x0A5B, 9, 8, 0x5B},
        {"three bits", 0x5, 3, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> line = Wss(c.bits, c.sent);
        // Starts out non-zero so that the three-bit case proves the record was cleared.
        MxWssData record{0xFFFF, 99};
        EXPECT_EQ(DecodeWss(record, line.data(), static_cast<int>(line.size())), KVAPI_OK);
        EXPECT_EQ(record.m_NumBits, c.count);
        EXPECT_EQ(record.m_Bits, c.want);
    }
}

// The decode actions read their one-line buffer; WSS only on 625-line frames.
TEST(MxActionLineData, DecodeActionsFillTheFieldsRecord)
{
    for (const int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_525I59_94})
    {
        SCOPED_TRACE(vidStd);
        KvMxRowConfig row;
        row.m_Enable = true;
        MxTestFrame t(vidStd, -1, row);
        ASSERT_EQ(t.build, KVAPI_OK);
        KvMxVideoConfig one;
        one.m_StartLine1 = one.m_StartLine2 = 1;
        one.m_NumLines1 = one.m_NumLines2 = 1;
        one.m_PixelFormat = 7;
        MxHeld<MxDataBufVideo> buf(new MxDataBufVideo(1, nullptr, -1));
        ASSERT_EQ(buf->Init(one, t.frame->m_Props.GetVideoProps(7)), KVAPI_OK);
        ASSERT_EQ(buf->Allocate(t.frame.get()), KVAPI_OK);
        const std::vector<uint8_t> wss = Wss(0x0008, 14);
        std::copy(wss.begin(), wss.end(), buf->GetVideo()->m_Planes[0].m_pData);

        MxWssData record{0x1234, 3};
        MxHeld<MxActionWssDec> dec(new MxActionWssDec(&record));
        dec->SetDataBufAsReader(buf.get());
        EXPECT_EQ(dec->Execute(t.frame.get(), true), KVAPI_OK);
        EXPECT_TRUE(dec->IsDone());
        if (vidStd == KVAPI_VIDSTD_625I50)
        {
            EXPECT_EQ(dec->GetResult(), KVAPI_OK);
            EXPECT_EQ(record.m_NumBits, 14);
            EXPECT_EQ(record.m_Bits, 0x0008);
        }
        else
        {
            // Execute returns KVAPI_OK here as well; the refusal shows only in GetResult. The
            // record keeps 0x1234, so DecodeWss, which clears it first, cannot have run.
            EXPECT_EQ(dec->GetResult(), KVAPI_E_NOT_SUPPORTED);
            EXPECT_EQ(record.m_Bits, 0x1234); // untouched
        }
        dec->ResetDone();
        // Passing false must give KVAPI_E_INVALID_BUF on both standards, so on the 525-line frame
        // it takes the place of KVAPI_E_NOT_SUPPORTED.
        EXPECT_EQ(dec->Execute(t.frame.get(), false), KVAPI_OK);
        EXPECT_EQ(dec->GetResult(), KVAPI_E_INVALID_BUF);

        // The caption covers all 720 samples, so nothing of the WSS line remains in the shared
        // buffer. Unlike WSS, it is expected to decode on both standards.
        const Line caption = Caption(0x94, 0x2C);
        std::copy(caption.s.begin(), caption.s.end(), buf->GetVideo()->m_Planes[0].m_pData);
        MxLine21Data cc;
        MxHeld<MxActionLine21Dec> dec21(new MxActionLine21Dec(&cc));
        dec21->SetDataBufAsReader(buf.get());
        EXPECT_EQ(dec21->Execute(t.frame.get(), true), KVAPI_OK);
        EXPECT_EQ(dec21->GetResult(), KVAPI_OK);
        EXPECT_EQ(cc.m_Valid, 1);
        EXPECT_EQ(cc.m_Byte1, 0x94);
    }
}

} // namespace
