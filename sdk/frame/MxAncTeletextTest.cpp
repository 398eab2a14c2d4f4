#include "frame/MxAncTeletext.h"

#include <gtest/gtest.h>

#include <libzvbi.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <kvapi/KvVidStd.h>

#include "frame/MxAncTestSupport.h"
#include "frame/MxDataBuf.h"

namespace {

void TestBytes(uint8_t (&b)[MxAncTeletext::kNumBytes], int seed)
{
    for (int i = 0; i < MxAncTeletext::kNumBytes; ++i)
        b[i] = static_cast<uint8_t>(i * 37 + seed * 11 + 5);
}

// Decodes one 625-line VBI line (720 8-bit luma samples of the digital active line, which starts 132
// samples after 0H) with libzvbi's teletext slicer.
bool ZvbiDecode(const uint8_t* luma, int line, uint8_t (&out)[MxAncTeletext::kNumBytes])
{
    vbi_raw_decoder rd;
    vbi_raw_decoder_init(&rd);
    rd.scanning = 625;
    rd.sampling_format = VBI_PIXFMT_YUV420;
    rd.sampling_rate = 13500000;
    rd.bytes_per_line = 720;
    rd.offset = 132;
    // One line of each field; the line under test in its own field, a blank one in the other.
    const bool first = line <= 312;
    rd.start[0] = first ? line : 7;
    rd.count[0] = 1;
    rd.start[1] = first ? 318 : line;
    rd.count[1] = 1;
    rd.interlaced = 0;
    rd.synchronous = 1;
    bool ok = false;
    if (vbi_raw_decoder_add_services(&rd, VBI_SLICED_TELETEXT_B, 0) & VBI_SLICED_TELETEXT_B)
    {
        uint8_t raw[2 * 720];
        std::fill(raw, raw + 1440, 16);
        std::copy(luma, luma + 720, raw + (first ? 0 : 720));
        vbi_sliced sliced[2];
        const int n = vbi_raw_decode(&rd, raw, sliced);
        if (n == 1 && (sliced[0].id & VBI_SLICED_TELETEXT_B))
        {
            std::memcpy(out, sliced[0].data, MxAncTeletext::kNumBytes);
            ok = true;
        }
    }
    vbi_raw_decoder_destroy(&rd);
    return ok;
}

// Teletext records of a 625i50 frame go out as VBI lines that an independent decoder reads, and the
// parser slices them back into the same records.
TEST(MxAncTeletext, BuiltLinesDecodeWithAnIndependentVbiDecoder)
{
    KvMxRowConfig tx = MxAncSenderRow();
    tx.m_Anc.m_Teletext = {true, 0};
    KvMxRowConfig rx = MxAncReceiverRow();
    rx.m_Anc.m_Teletext = {true, 1};
    MxAncRoundTrip t(KVAPI_VIDSTD_625I50, {}, tx, rx);
    t.PrepareSender(0);
    const int lines[] = {7, 22, 320};
    for (int i = 0; i < 3; ++i)
    {
        MxTeletextLine l;
        l.m_Line = lines[i];
        TestBytes(l.m_Data, i);
        t.tx->m_Teletext.push_back(l);
    }
    ASSERT_EQ(t.Build(), KVAPI_OK);

    // Lines 1-22, 311-312, then 313 on: line 320 is the 32nd blanking line.
    const int index[] = {6, 21, 31};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(lines[i]);
        const uint16_t* w = t.Vanc()->m_Streams[0].Words() + static_cast<ptrdiff_t>(index[i]) * 1440;
        uint8_t luma[720];
        for (int s = 0; s < 720; ++s)
        {
            ASSERT_EQ(w[2 * s], 0x200);
            ASSERT_GE(w[2 * s + 1], 64);
            ASSERT_LE(w[2 * s + 1], 620);
            luma[s] = static_cast<uint8_t>(w[2 * s + 1] >> 2);
        }
        // The line starts with the clock run-in.
        EXPECT_GT(*std::max_element(luma, luma + 4), 130);
        uint8_t decoded[MxAncTeletext::kNumBytes];
        ASSERT_TRUE(ZvbiDecode(luma, lines[i], decoded));
        EXPECT_TRUE(std::equal(decoded, decoded + 42, t.tx->m_Teletext[static_cast<size_t>(i)].m_Data));
    }

    ASSERT_EQ(t.Parse(0), KVAPI_OK);
    ASSERT_EQ(t.rx->m_Teletext.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(t.rx->m_Teletext[static_cast<size_t>(i)].m_Line, lines[i]);
        EXPECT_TRUE(std::equal(t.rx->m_Teletext[static_cast<size_t>(i)].m_Data,
                               t.rx->m_Teletext[static_cast<size_t>(i)].m_Data + 42,
                               t.tx->m_Teletext[static_cast<size_t>(i)].m_Data));
    }
}

// A plain NRZ line at the teletext bit rate with its own framing code, drawn without the builder's
// shaping.
void NrzLine(uint8_t framing, const uint8_t (&data)[42], uint16_t* words)
{
    int bits[16 + 8 + 336];
    int n = 0;
    for (int i = 0; i < 16; ++i)
        bits[n++] = (i & 1) ? 0 : 1;
    for (int i = 0; i < 8; ++i)
        bits[n++] = (framing >> i) & 1;
    for (int i = 0; i < 336; ++i)
        bits[n++] = (data[i / 8] >> (i % 8)) & 1;
    for (int s = 0; s < 720; ++s)
    {
        const int bit = static_cast<int>(std::floor((s - 12) * 6.9375 / 13.5));
        words[2 * s] = 0x200;
        words[2 * s + 1] = (bit >= 0 && bit < n && bits[bit]) ? 600 : 64;
    }
}

TEST(MxAncTeletext, SlicingNeedsTheRunInAndFramingCode)
{
    uint8_t data[42];
    TestBytes(data, 3);
    uint16_t words[1440];
    uint8_t out[42];
    NrzLine(0x27, data, words); // 1,1,1,0,0,1,0,0 as sent
    ASSERT_TRUE(MxAncTeletext::Slice(words, 1440, out));
    EXPECT_TRUE(std::equal(out, out + 42, data));
    NrzLine(0xE4, data, words);
    EXPECT_FALSE(MxAncTeletext::Slice(words, 1440, out));
    std::fill(words, words + 1440, 0x040);
    EXPECT_FALSE(MxAncTeletext::Slice(words, 1440, out));
    NrzLine(0x27, data, words);
    EXPECT_FALSE(MxAncTeletext::Slice(words, 1439, out));
}

} // namespace
