/*
 * Checks the generator from the outside, by parsing the bytes it writes. One test covers the CRC,
 * on a known text and on a generated PAT. The other walks 26 frames at several rates and null
 * shares, keeping the last counter per PID and the last PAT and PCR times, then compares single
 * packets with the same ones from the sequence.
 */
#include "signal/TsGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

int PidOf(const uint8_t* p)
{
    // The PID has 13 bits; the mask drops the flag bits that share its upper byte.
    return ((p[1] & 0x1F) << 8) | p[2];
}

} // namespace

TEST(TsGenerator, CrcIsTheMpeg2Crc)
{
    // The catalogued check value of CRC-32/MPEG-2.
    const char* text = "123456789";
    EXPECT_EQ(TsGenerator::Crc32Mpeg2(reinterpret_cast<const uint8_t*>(text), 9), 0x0376E6E7u);
    // A section followed by its CRC checks to 0.
    TsGenerator gen;
    uint8_t p[188];
    gen.GetPacket(1, p); // the PAT
    ASSERT_EQ(PidOf(p), 0);
    const int sectionLength = ((p[6] & 0x0F) << 8) | p[7];
    // The section starts after the 4-byte header and the pointer byte. Its 3 leading bytes are not
    // part of the section length, so 3 + 13 = 16 bytes are checked, CRC included.
    EXPECT_EQ(TsGenerator::Crc32Mpeg2(p + 5, static_cast<size_t>(3 + sectionLength)), 0u);
}

// Read back as a demultiplexer would: counters per PID, PCR spacing, PSI spacing, the null share and
// each elementary packet's number.
TEST(TsGenerator, StreamLayout)
{
    struct Row {
        int64_t rate;
        int nullPerMille;
        bool packets204;
    };
    const Row rows[] = {{10000000, 100, false}, {38000000, 0, true}, {2000000, 500, false}, {213000000, 900, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        TsGenerator gen({row.rate, row.nullPerMille, row.packets204});
        const int size = gen.PacketSize();
        ASSERT_EQ(size, row.packets204 ? 204 : 188);
        // PSI frames are 0, 5, 10, 15, 20 and 25, so 26 frames give five PAT intervals to measure.
        const uint64_t count = static_cast<uint64_t>(gen.FramePackets()) * 26; // over half a second
        const std::vector<uint8_t> ts = gen.GetPackets(0, count);
        std::map<int, int> lastCc;
        int64_t lastPcrNs = -1, lastPatNs = -1, nulls = 0, free = 0;
        for (uint64_t n = 0; n < count; n++) {
            const uint8_t* p = ts.data() + n * static_cast<size_t>(size);
            ASSERT_EQ(p[0], 0x47);
            if (row.packets204) {
                for (int i = 188; i < 204; i++)
                    ASSERT_EQ(p[i], 0) << n;
            }
            const int pid = PidOf(p);
            const int cc = p[3] & 0x0F;
            const int64_t ns = gen.PacketTimeNs(n);
            // Null packets carry a constant counter of 0, so they are left out of the continuity
            // check.
            if (pid != TsGenerator::kNullPid) {
                if (lastCc.count(pid)) {
                    ASSERT_EQ(cc, (lastCc[pid] + 1) & 0x0F) << "pid " << pid << " packet " << n;
                }
                lastCc[pid] = cc;
            }
            if (pid == TsGenerator::kPatPid) {
                if (lastPatNs >= 0) {
                    // At 10 Mbit/s five frames of 132 packets last 99.264 ms, just inside the
                    // limit because the frame length is rounded down.
                    EXPECT_LE(ns - lastPatNs, 100000000) << n;
                }
                lastPatNs = ns;
            }
            const bool hasAdaptation = (p[3] & 0x20) != 0;
            if (pid == TsGenerator::kEsPid) {
                if (hasAdaptation && (p[5] & 0x10)) {
                    const uint64_t base = (uint64_t{p[6]} << 25) | (uint64_t{p[7]} << 17) | (uint64_t{p[8]} << 9) |
                                          (uint64_t{p[9]} << 1) | (p[10] >> 7);
                    const uint64_t pcr = base * 300 + (((p[10] & 1) << 8) | p[11]);
                    EXPECT_EQ(pcr, gen.Pcr27M(n));
                    if (lastPcrNs >= 0) {
                        EXPECT_LE(ns - lastPcrNs, 40000000) << n;
                    }
                    lastPcrNs = ns;
                }
                // An adaptation field takes its length byte plus that many bytes, so with a PCR
                // the payload starts at 4 + 1 + 7 = 12.
                const uint8_t* pes = p + 4 + (hasAdaptation ? 1 + p[4] : 0);
                // The result is zero only for the PES start code prefix 00 00 01.
                ASSERT_EQ(pes[0] | pes[1] | (pes[2] ^ 1), 0) << n;
                uint64_t number = 0;
                for (int b = 0; b < 8; b++)
                    number = (number << 8) | pes[9 + b];
                EXPECT_EQ(number, n);
            }
            if (gen.KindOf(n) == TsGenerator::Kind::Null || gen.KindOf(n) == TsGenerator::Kind::Es) {
                free++;
                if (pid == TsGenerator::kNullPid)
                    nulls++;
            }
        }
        EXPECT_GE(lastPatNs, 0);
        // Rounding down loses less than one null packet in total. The shortest run, at 2 Mbit/s,
        // has 26 x 25 - 12 = 638 free slots, so the share is off by less than 0.0016.
        EXPECT_NEAR(static_cast<double>(nulls) / static_cast<double>(free), row.nullPerMille / 1000.0, 0.002);
        // Random access gives the packets of the sequence.
        std::vector<uint8_t> one(static_cast<size_t>(size));
        for (uint64_t n : {uint64_t{0}, count / 3, count - 1}) {
            gen.GetPacket(n, one.data());
            EXPECT_EQ(std::memcmp(one.data(), ts.data() + n * static_cast<size_t>(size), one.size()), 0) << n;
        }
    }
}
