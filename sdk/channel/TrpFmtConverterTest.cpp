#include "channel/TrpFmtConverter.h"

#include <gtest/gtest.h>

#include <vector>

#include "channel/RingBuffer.h"

namespace {

constexpr int kRecord = 216;

struct Rec {
    uint32_t seconds = 1;
    uint32_t nanoseconds = 500000;
    uint8_t status = 0x58;
    uint8_t length = 188;
    uint16_t counter = 0;
    uint8_t seed = 0;
};

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The packet area holds 0x47 and then bytes of 0x80..0xBF, so that nothing inside it looks like a
// status byte; the area past the packet's length is filled too, to show what is (not) copied.
void AppendRecord(std::vector<uint8_t>& out, const Rec& r)
{
    const size_t at = out.size();
    out.resize(at + kRecord);
    uint8_t* p = out.data() + at;
    PutLe32(p, r.seconds);
    PutLe32(p + 4, r.nanoseconds);
    p[8] = 0x47;
    for (int i = 1; i < 204; i++)
        p[8 + i] = static_cast<uint8_t>(0x80 | ((r.seed + i * 5) & 0x3F));
    p[212] = r.status;
    p[213] = r.length;
    p[214] = static_cast<uint8_t>(r.counter);
    p[215] = static_cast<uint8_t>(r.counter >> 8);
}

// `count` records 150.4 us apart (10 Mb/s of 188-byte packets) with consecutive counters.
std::vector<uint8_t> Records(int count, uint16_t firstCounter = 0, uint8_t length = 188)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < count; i++) {
        Rec r;
        r.nanoseconds = 500000 + static_cast<uint32_t>(i) * 150400;
        r.counter = static_cast<uint16_t>(firstCounter + i);
        r.seed = static_cast<uint8_t>(i * 3);
        r.length = length;
        AppendRecord(out, r);
    }
    return out;
}

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, size_t from, size_t n)
{
    return std::vector<uint8_t>(v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + n));
}

std::vector<uint8_t> TakeAll(RingBuffer& ring)
{
    std::vector<uint8_t> out(static_cast<size_t>(ring.GetLoad()));
    ring.Read(out.data(), static_cast<int32_t>(out.size()));
    return out;
}

struct Fixture {
    TrpFmtConverter conv{10000000000, 250};
    RingBuffer ring;
    Fixture() { EXPECT_TRUE(ring.Allocate(1 << 20)); }
    int32_t Convert(const std::vector<uint8_t>& data)
    {
        int32_t consumed = -1;
        conv.Convert(data.data(), static_cast<int32_t>(data.size()), consumed, &ring);
        return consumed;
    }
    std::pair<int, int> Flags()
    {
        int current = -1, latched = -1;
        conv.GetFlags(current, latched);
        return {current, latched};
    }
};

} // namespace

TEST(TrpFmtConverter, OutputPerModeLengthAndPrefix)
{
    struct Row {
        int mode;
        int length;     // the record's packet length
        bool stamp;     // bit 24: the 54 MHz stamp
        bool timeBytes; // bit 26: the record's time bytes
        int fromRecord; // the output's bytes from the record: offset, count
        int count;
        int zeros;      // zero bytes after them
    };
    const Row rows[] = {
        {17, 188, false, false, 8, 188, 0},  {17, 204, false, false, 8, 188, 0},
        {18, 188, false, false, 8, 188, 16}, {18, 204, false, false, 8, 204, 0},
        {19, 188, false, false, 8, 188, 0},  {19, 204, false, false, 8, 204, 0},
        {20, 188, false, false, 8, 188, 0},  {20, 204, false, false, 8, 204, 0},
        {25, 188, false, false, 8, 208, 0},  {25, 204, false, false, 8, 208, 0},
        {17, 204, true, false, 8, 188, 0},   {18, 188, true, false, 8, 188, 16},
        {19, 204, true, false, 8, 204, 0},   {20, 204, true, false, 8, 204, 0},
        {25, 188, true, false, 8, 208, 0},
        {17, 204, false, true, 0, 196, 0},   {18, 188, false, true, 0, 196, 16},
        {18, 204, false, true, 0, 212, 0},   {19, 204, false, true, 0, 212, 0},
        {20, 188, false, true, 0, 196, 0},   {25, 204, false, true, 0, 216, 0},
        // Both bits: the 54 MHz stamp alone.
        {19, 188, true, true, 8, 188, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " length " << row.length << " stamp " << row.stamp
                                        << " time bytes " << row.timeBytes);
        Fixture f;
        f.conv.SetRxMode(row.mode | (row.stamp ? TrpFmtConverter::kTimeStamp54M : 0) |
                         (row.timeBytes ? TrpFmtConverter::kTimeStampRec : 0));
        const std::vector<uint8_t> records = Records(2, 7, static_cast<uint8_t>(row.length));
        EXPECT_EQ(f.Convert(records), 2 * kRecord);
        std::vector<uint8_t> expected;
        for (int i = 0; i < 2; i++) {
            if (row.stamp) {
                // 54 MHz ticks of the record's time: 1 s + 0.5 ms (+150.4 us for the second record).
                const uint32_t ticks = 54027000u + static_cast<uint32_t>(i) * 8121u;
                for (int b = 0; b < 4; b++)
                    expected.push_back(static_cast<uint8_t>(ticks >> (8 * b)));
            }
            const std::vector<uint8_t> part = Bytes(records, static_cast<size_t>(i * kRecord + row.fromRecord),
                                                    static_cast<size_t>(row.count));
            expected.insert(expected.end(), part.begin(), part.end());
            expected.insert(expected.end(), static_cast<size_t>(row.zeros), 0);
        }
        EXPECT_EQ(TakeAll(f.ring), expected);
        EXPECT_EQ(f.Flags(), std::make_pair(0, 0));
    }
}

TEST(TrpFmtConverter, TimeStampOfOneSecondAndHalfAMillisecond)
{
    Fixture f;
    f.conv.SetRxMode(17 | TrpFmtConverter::kTimeStamp54M);
    f.Convert(Records(1));
    const std::vector<uint8_t> out = TakeAll(f.ring);
    ASSERT_EQ(out.size(), 192u);
    EXPECT_EQ(out[0] | (out[1] << 8) | (out[2] << 16) | (uint32_t(out[3]) << 24), 54027000u);
}

TEST(TrpFmtConverter, TimeStampOfLateSecondsWrapsTo32Bits)
{
    Fixture f;
    f.conv.SetRxMode(17 | TrpFmtConverter::kTimeStamp54M);
    std::vector<uint8_t> rec;
    AppendRecord(rec, Rec{0xFFFFFFFFu, 999999999u, 0x58, 188, 0, 0});
    f.Convert(rec);
    const std::vector<uint8_t> out = TakeAll(f.ring);
    ASSERT_EQ(out.size(), 192u);
    const uint64_t ticks = 0xFFFFFFFFull * 54000000ull + 999999999ull * 54 / 1000;
    EXPECT_EQ(out[0] | (out[1] << 8) | (out[2] << 16) | (uint32_t(out[3]) << 24), static_cast<uint32_t>(ticks));
}

// Data that starts inside a record: the converter drops what comes before the first boundary that
// three records confirm, and converts every whole record from there.
TEST(TrpFmtConverter, ResynchronisesAtFirstConfirmedBoundary)
{
    const std::vector<uint8_t> records = Records(8);
    for (int cut : {1, 100, 211, 212, 213, 215}) {
        SCOPED_TRACE(cut);
        Fixture f;
        f.conv.SetRxMode(17);
        // A record of a wrong status first puts the converter out of sync.
        std::vector<uint8_t> bad;
        AppendRecord(bad, Rec{1, 0, 0x00, 188, 0, 0});
        EXPECT_EQ(f.Convert(bad), kRecord); // fewer than three records out of sync: dropped
        EXPECT_TRUE(f.conv.IsOutOfSync());
        const std::vector<uint8_t> data = Bytes(records, static_cast<size_t>(cut), records.size() - static_cast<size_t>(cut));
        EXPECT_EQ(f.Convert(data), static_cast<int32_t>(data.size()));
        EXPECT_FALSE(f.conv.IsOutOfSync());
        std::vector<uint8_t> expected;
        for (int i = 1; i < 8; i++) {
            const std::vector<uint8_t> p = Bytes(records, static_cast<size_t>(i * kRecord + 8), 188);
            expected.insert(expected.end(), p.begin(), p.end());
        }
        EXPECT_EQ(TakeAll(f.ring), expected);
    }
}

// In sync, data that starts inside a record loses sync at the first record's status and then finds it.
TEST(TrpFmtConverter, LosesSyncOnBadRecordAndFindsItInTheSameCall)
{
    Fixture f;
    f.conv.SetRxMode(19);
    std::vector<uint8_t> data = Records(2);
    std::vector<uint8_t> rest = Records(5, 2);
    data[kRecord + 213] = 190; // the second record's length is not valid for the mode
    data.insert(data.end(), rest.begin(), rest.end());
    EXPECT_EQ(f.Convert(data), static_cast<int32_t>(data.size()));
    // The first record; then the search from the bad record finds its status, length byte and counter
    // confirmed by the next two records, and starts at the record after it.
    const std::vector<uint8_t> out = TakeAll(f.ring);
    ASSERT_EQ(out.size() % 188, 0u);
    EXPECT_EQ(Bytes(out, 0, 188), Bytes(data, 8, 188));
    EXPECT_EQ(out.size(), 6u * 188);
    EXPECT_EQ(Bytes(out, 188, 188), Bytes(data, 2 * kRecord + 8, 188));
}

TEST(TrpFmtConverter, FewerThanThreeRecordsOutOfSyncAreDropped)
{
    const std::vector<uint8_t> records = Records(3);
    for (int n : {0, 100, 215, 216, 647}) {
        SCOPED_TRACE(n);
        Fixture f;
        f.conv.SetRxMode(17);
        std::vector<uint8_t> bad;
        AppendRecord(bad, Rec{1, 0, 0x48, 188, 0, 0});
        f.Convert(bad);
        ASSERT_TRUE(f.conv.IsOutOfSync());
        const std::vector<uint8_t> data = Bytes(records, 1, static_cast<size_t>(n));
        int32_t consumed = -1;
        f.conv.Convert(n ? data.data() : records.data(), n, consumed, &f.ring);
        EXPECT_EQ(consumed, n);
        EXPECT_EQ(f.ring.GetLoad(), 0);
        EXPECT_TRUE(f.conv.IsOutOfSync());
    }
}

TEST(TrpFmtConverter, CutRecordInSyncWaitsForTheRest)
{
    Fixture f;
    f.conv.SetRxMode(17);
    const std::vector<uint8_t> records = Records(3);
    const std::vector<uint8_t> head = Bytes(records, 0, kRecord + 100);
    EXPECT_EQ(f.Convert(head), kRecord);
    EXPECT_EQ(f.Convert(Bytes(records, 0, 215)), 0);
    EXPECT_FALSE(f.conv.IsOutOfSync());
    EXPECT_EQ(f.ring.GetLoad(), 188);
}

TEST(TrpFmtConverter, CountersThatWrapConfirmSync)
{
    Fixture f;
    f.conv.SetRxMode(17);
    std::vector<uint8_t> bad;
    AppendRecord(bad, Rec{1, 0, 0x00, 188, 0, 0});
    f.Convert(bad);
    const std::vector<uint8_t> records = Records(5, 0xFFFE); // 0xFFFE, 0xFFFF, 0, 1, 2
    EXPECT_EQ(f.Convert(Bytes(records, 50, records.size() - 50)), static_cast<int32_t>(records.size() - 50));
    EXPECT_FALSE(f.conv.IsOutOfSync());
    EXPECT_EQ(f.ring.GetLoad(), 4 * 188);
}

TEST(TrpFmtConverter, RecordNotPassedOnPerMode)
{
    struct Row {
        int mode;
        bool written; // the marked record reaches the ring
        bool flagged; // it raises the invalid-packet flags
    };
    const Row rows[] = {{17, false, true}, {18, false, true}, {19, false, true}, {20, true, false}, {25, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        Fixture f;
        f.conv.SetRxMode(row.mode);
        std::vector<uint8_t> records = Records(3);
        records[kRecord + 212] = 0x50; // bit 3 clear
        f.Convert(Bytes(records, 0, 2 * kRecord));
        const int perPacket = row.mode == 25 ? 208 : row.mode == 18 ? 204 : 188;
        EXPECT_EQ(f.ring.GetLoad(), (row.written ? 2 : 1) * perPacket);
        EXPECT_EQ(f.Flags(), row.flagged ? std::make_pair(4, 4) : std::make_pair(0, 0));
        // The next record that is passed on clears the current flag only.
        f.Convert(Bytes(records, 2 * kRecord, kRecord));
        EXPECT_EQ(f.Flags(), row.flagged ? std::make_pair(0, 4) : std::make_pair(0, 0));
        f.conv.ClearFlags(2);
        EXPECT_EQ(f.Flags(), row.flagged ? std::make_pair(0, 4) : std::make_pair(0, 0));
        f.conv.ClearFlags(4);
        EXPECT_EQ(f.Flags(), std::make_pair(0, 0));
        EXPECT_FALSE(f.conv.IsOutOfSync());
    }
}

TEST(TrpFmtConverter, FullRingHoldsWholePacketsAndRaisesOverflow)
{
    TrpFmtConverter conv(10000000000, 250);
    RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(1000)); // room for 996 bytes: five packets of 188
    conv.SetRxMode(17 | TrpFmtConverter::kTimeStamp54M); // 192 bytes each: five fit (960)
    const std::vector<uint8_t> records = Records(7);
    int32_t consumed = 0;
    conv.Convert(records.data(), static_cast<int32_t>(records.size()), consumed, &ring);
    EXPECT_EQ(consumed, 7 * kRecord);
    EXPECT_EQ(ring.GetLoad(), 5 * 192);
    int current = 0, latched = 0;
    conv.GetFlags(current, latched);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(latched, 2);
    // What is in the ring is the first five packets, whole.
    std::vector<uint8_t> out(5 * 192);
    ring.Read(out.data(), 5 * 192);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Bytes(out, static_cast<size_t>(i * 192 + 4), 188), Bytes(records, static_cast<size_t>(i * kRecord + 8), 188)) << i;
    conv.ClearFlags(2);
    conv.GetFlags(current, latched);
    EXPECT_EQ(current | latched, 0);
}

// Lengths that are not valid for the mode lose sync instead of reading past the packet area.
TEST(TrpFmtConverter, LengthInvalidForModeLosesSync)
{
    struct Row {
        int mode;
        uint8_t length;
        bool valid;
    };
    const Row rows[] = {{17, 187, false}, {17, 189, false}, {17, 204, true}, {18, 205, false}, {19, 0, false},
                        {20, 0, true},    {20, 204, true},  {20, 205, false}, {25, 255, false}, {25, 100, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.mode << " " << int(row.length));
        Fixture f;
        f.conv.SetRxMode(row.mode);
        std::vector<uint8_t> rec;
        AppendRecord(rec, Rec{1, 0, 0x58, row.length, 0, 0});
        EXPECT_EQ(f.Convert(rec), kRecord);
        EXPECT_EQ(f.conv.IsOutOfSync(), !row.valid);
        const int expected = !row.valid ? 0 : row.mode == 25 ? 208 : row.mode == 17 ? 188 : row.length;
        EXPECT_EQ(f.ring.GetLoad(), expected);
    }
}

TEST(TrpFmtConverter, UnknownPacketModeIgnoresRecordsAndKeepsFlags)
{
    Fixture f;
    f.conv.SetRxMode(21);
    std::vector<uint8_t> records = Records(3);
    records[212] = 0x50;
    EXPECT_EQ(f.Convert(records), 3 * kRecord);
    EXPECT_EQ(f.ring.GetLoad(), 0);
    EXPECT_EQ(f.Flags(), std::make_pair(0, 0));
    EXPECT_FALSE(f.conv.IsOutOfSync());
    int32_t rate = -1;
    f.conv.GetRate(KvTimeNs(1, 800000), rate);
    EXPECT_EQ(rate, 0);
}

TEST(TrpFmtConverter, SetRxModeClearsOutOfSync)
{
    Fixture f;
    std::vector<uint8_t> bad;
    AppendRecord(bad, Rec{1, 0, 0x00, 188, 0, 0});
    f.Convert(bad);
    ASSERT_TRUE(f.conv.IsOutOfSync());
    EXPECT_EQ(f.conv.SetRxMode(17), KVAPI_OK);
    EXPECT_FALSE(f.conv.IsOutOfSync());
    EXPECT_EQ(f.Convert(Records(1)), kRecord);
    EXPECT_EQ(f.ring.GetLoad(), 188);
}

// The meter counts 188 bytes a record (the packet's length in raw mode), with or without a ring and
// for packets that are skipped.
TEST(TrpFmtConverter, RateFromRecordsWithoutRing)
{
    struct Row {
        int mode;
        uint8_t length;
        uint8_t status;
        int32_t rate; // 150.4 us apart
    };
    const Row rows[] = {{17, 204, 0x58, 10000000}, {19, 188, 0x50, 10000000}, {20, 100, 0x58, 5319149}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        TrpFmtConverter conv(10000000000, 250);
        conv.SetRxMode(row.mode);
        std::vector<uint8_t> records;
        const int count = 13300; // 2 s
        for (int i = 0; i < count; i++)
            AppendRecord(records, Rec{static_cast<uint32_t>(7 + (int64_t{i} * 150400) / 1000000000),
                                      static_cast<uint32_t>((int64_t{i} * 150400) % 1000000000), row.status,
                                      row.length, static_cast<uint16_t>(i), 0});
        int32_t consumed = 0;
        conv.Convert(records.data(), static_cast<int32_t>(records.size()), consumed, nullptr);
        EXPECT_EQ(consumed, static_cast<int32_t>(records.size()));
        const int64_t lastNs = int64_t{count - 1} * 150400;
        int32_t rate = 0;
        conv.GetRate(KvTimeNs(static_cast<uint32_t>(7 + lastNs / 1000000000), static_cast<uint32_t>(lastNs % 1000000000)), rate);
        EXPECT_NEAR(rate, row.rate, 1);
    }
}
