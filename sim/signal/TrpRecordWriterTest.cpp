/*
 * Builds five records from a known byte ramp, three of them marked, and compares the fields of
 * each with a table worked out by hand. The start time and first counter sit just below their
 * limits, so the carry into seconds and the 16-bit wrap both happen at record 1.
 */
#include "signal/TrpRecordWriter.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TrpRecordWriter, RecordLayoutAndMarks)
{
    // Record 1 is at 999999000 + 150400 = 1000149400 ns, which must come out as one more second
    // and 149400 ns.
    TrpRecordWriter writer(KvTimeNs(3600, 999999000), 10000000, 0xFFFF);
    writer.Mark(1, TrpRecordWriter::kNotPassedOn);
    writer.Mark(2, TrpRecordWriter::kBadStatus);
    writer.Mark(3, TrpRecordWriter::kSkipCounter);
    std::vector<uint8_t> packets(5 * 188);
    for (size_t i = 0; i < packets.size(); i++)
        packets[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> records = writer.Records(packets, 188);
    ASSERT_EQ(records.size(), 5u * 216);
    struct Expect {
        uint32_t seconds, nanoseconds;
        uint8_t status;
        uint16_t counter;
    };
    // 150.4 us apart; the counter wraps, skips one at record 3 and goes on from there.
    const Expect rows[] = {{3600, 999999000, 0x58, 0xFFFF},
                           {3601, 150400 - 1000, 0x50, 0x0000},
                           {3601, 300800 - 1000, 0x38, 0x0001},
                           {3601, 451200 - 1000, 0x58, 0x0003},
                           {3601, 601600 - 1000, 0x58, 0x0004}};
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        const uint8_t* r = records.data() + k * 216;
        auto le32 = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
        EXPECT_EQ(le32(r), rows[k].seconds);
        EXPECT_EQ(le32(r + 4), rows[k].nanoseconds);
        EXPECT_EQ(std::vector<uint8_t>(r + 8, r + 196),
                  std::vector<uint8_t>(packets.begin() + k * 188, packets.begin() + (k + 1) * 188));
        // A 188-byte packet leaves the last 16 bytes of the 204-byte area unused; they must be
        // zero.
        EXPECT_EQ(std::vector<uint8_t>(r + 196, r + 212), std::vector<uint8_t>(16, 0));
        EXPECT_EQ(r[212], rows[k].status);
        EXPECT_EQ(r[213], 188);
        EXPECT_EQ(r[214] | (r[215] << 8), rows[k].counter);
    }
}
