// The CRC arithmetic of the checks against a bit-serial shift register written here (least
// significant bit first over each 10-bit word), on random words and random frames.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "decode/DecodeTestSupport.h"
#include "decode/EdhCrcCheck.h"

namespace {

uint32_t SerialCrc(uint32_t crc, int word, uint32_t reflectedPoly)
{
    for (int b = 0; b < 10; ++b)
    {
        const uint32_t in = ((static_cast<uint32_t>(word) >> b) & 1u) ^ (crc & 1u);
        crc >>= 1;
        if (in)
            crc ^= reflectedPoly;
    }
    return crc;
}
constexpr uint32_t kPoly16 = 0x8408;
constexpr uint32_t kPoly18 = 0x23000;

std::vector<uint16_t> RandomWords(std::mt19937& rng, size_t n)
{
    std::uniform_int_distribution<int> d(0, 0x3FF);
    std::vector<uint16_t> w(n);
    for (auto& v : w)
        v = static_cast<uint16_t>(d(rng));
    return w;
}

int ActiveAt(const KvVidStdInfo& info)
{
    return info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
}

} // namespace

TEST(EdhCrcArithmetic, TablesAreTheBitSerialCrcs)
{
    // Entry i is the register after ten steps from i in the top bits: the serial CRC of the
    // reversed word, seen from the other end.
    for (uint32_t i : {0u, 1u, 0x155u, 0x200u, 0x3FFu})
    {
        EXPECT_EQ(kEdhCrcTables.reverse10[kEdhCrcTables.reverse10[i]], i);
        const uint32_t serial16 = SerialCrc(0, static_cast<int>(kEdhCrcTables.reverse10[i]), kPoly16);
        EXPECT_EQ(ReflectBits(static_cast<uint32_t>(kEdhCrcTables.crc16[i]), 16), serial16) << i;
    }
}

TEST(EdhCrcArithmetic, CrcWordsOnRandomRuns)
{
    std::mt19937 rng(165);
    std::uniform_int_distribution<int> length(0, 5000);
    for (int run = 0; run < 40; ++run)
    {
        const size_t n = run == 0 ? 0 : run == 1 ? 1 : static_cast<size_t>(length(rng));
        const std::vector<uint16_t> w = RandomWords(rng, n);
        uint32_t serial = 0;
        for (uint16_t v : w)
            serial = SerialCrc(serial, v, kPoly16);
        EXPECT_EQ(CrcWords(w.data(), n, 0, true), serial) << n;
        EXPECT_EQ(CrcWords(w.data(), n, 0, false), ReflectBits(serial, 16)) << n;
        // A run continued from its unreflected value is the run over both parts.
        const size_t half = n / 2;
        const uint16_t first = CrcWords(w.data(), half, 0, false);
        EXPECT_EQ(CrcWords(w.data() + half, n - half, first, true), serial) << n;
    }
}

TEST(EdhCrcArithmetic, FieldCrcsOfARandomFrame)
{
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_525I59_94})
    {
        SCOPED_TRACE(vidStd);
        std::mt19937 rng(static_cast<unsigned>(vidStd));
        RawTestFrame f(vidStd);
        const KvVidStdInfo& info = f.buffer->video_info;
        const EdhLineRanges& r = EdhRangesOf(vidStd);
        const std::vector<uint16_t> a = RandomWords(rng, f.words.size());
        const std::vector<uint16_t> b = RandomWords(rng, f.words.size());
        auto serial = [&](const std::vector<uint16_t>& w, int first, int last, uint32_t crc) {
            for (int line = first; line <= last; ++line)
                for (int i = ActiveAt(info); i < info.m_NumSymsPerLine; ++i)
                    crc = SerialCrc(crc, w[static_cast<size_t>(line - 1) * info.m_NumSymsPerLine + i], kPoly16);
            return crc;
        };
        EdhState state;
        EdhFieldCrcs got;
        f.words = a;
        f.buffer->samples = f.words.data();
        ASSERT_TRUE(ComputeFieldCrcs(*f.buffer, 0, state, got));
        EXPECT_EQ(got.active_picture, serial(a, r.active_picture[0][0], r.active_picture[0][1], 0));
        EXPECT_EQ(got.full_field, serial(a, r.full_field[0][0], r.full_field[0][1], 0));
        ASSERT_TRUE(ComputeFieldCrcs(*f.buffer, 1, state, got));
        // The next frame's field 2 packet checks frame a's field 2 run on over b's first lines.
        f.words = b;
        f.buffer->samples = f.words.data();
        ASSERT_TRUE(ComputeFieldCrcs(*f.buffer, 1, state, got));
        EXPECT_EQ(got.active_picture, serial(a, r.active_picture[1][0], r.active_picture[1][1], 0));
        EXPECT_EQ(got.full_field, serial(b, 1, r.field2_next_lines, serial(a, r.full_field[1][0], r.full_field[1][1], 0)));
    }
}

TEST(EdhCrcArithmetic, LineCrcOfRandomLines)
{
    std::mt19937 rng(292);
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    const KvVidStdInfo& info = f.buffer->video_info;
    f.words = RandomWords(rng, f.words.size());
    f.buffer->samples = f.words.data();
    for (int line : {0, 1, 7, 560, info.m_NumLines - 2})
        for (int stream = 0; stream < 2; ++stream)
        {
            uint32_t crc = 0;
            const uint16_t* p = f.words.data() + static_cast<size_t>(line) * info.m_NumSymsPerLine;
            for (int i = ActiveAt(info) + stream; i < info.m_NumSymsPerLine; i += 2)
                crc = SerialCrc(crc, p[i], kPoly18);
            for (int i = 0; i < 6; ++i)
                crc = SerialCrc(crc, p[info.m_NumSymsPerLine + stream + 2 * i], kPoly18);
            EXPECT_EQ(LineCrc(*f.buffer, stream, line), static_cast<int32_t>(crc));
        }
    // The last line has no next line inside the frame.
    EXPECT_EQ(LineCrc(*f.buffer, 0, info.m_NumLines - 1), -1);
}

TEST(EdhCrcArithmetic, ShortFramesAreReadOnlyWhereTheyHoldLines)
{
    // A frame shorter than its geometry: the EDH check finds its ranges outside and counts the packet
    // missing; the line check runs over the lines present. Under ASan nothing past them is read.
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_1080I50})
    {
        RawTestFrame f(vidStd);
        const KvVidStdInfo& info = f.buffer->video_info;
        const size_t lines = 300;
        std::vector<uint16_t> cut(f.words.begin(), f.words.begin() + static_cast<std::ptrdiff_t>(lines * info.m_NumSymsPerLine));
        f.buffer->samples = cut.data();
        f.buffer->sample_bytes = static_cast<int32_t>(cut.size() * 2);
        if (info.m_IsHd)
        {
            CheckLineCrc(*f.buffer);
            EXPECT_EQ(f.buffer->stream_mirror.edh_crc_counters.frames_checked, 1);
            EXPECT_EQ(LineCrc(*f.buffer, 0, static_cast<int>(lines) - 1), -1);
        }
        else
        {
            EdhState state;
            CheckEdh(*f.buffer, state);
            EXPECT_EQ(f.buffer->stream_mirror.edh_crc_counters.edh_missing, 1);
            EXPECT_EQ(f.buffer->stream_mirror.edh_crc_counters.frames_checked, 0);
        }
    }
}
