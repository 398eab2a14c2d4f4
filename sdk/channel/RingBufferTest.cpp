#include "channel/RingBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>


namespace {

std::vector<uint8_t> Pattern(int32_t n, uint8_t seed)
{
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++)
        v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Writes n bytes that must all fit.
void Fill(RingBuffer& ring, int32_t n, uint8_t seed = 0)
{
    const std::vector<uint8_t> data = Pattern(n, seed);
    const uint8_t* src = data.data();
    int32_t len = n;
    ring.Write(&src, &len);
    ASSERT_EQ(len, 0);
}

// Reads n bytes, checking the load first as owners do.
std::vector<uint8_t> Drain(RingBuffer& ring, int32_t n)
{
    std::vector<uint8_t> out(static_cast<size_t>(n));
    EXPECT_GE(ring.GetLoad(), n);
    ring.Read(out.data(), n);
    return out;
}

// Offset of the read position from the base.
ptrdiff_t ReadAt(const RingBuffer& ring, const uint8_t* base)
{
    int32_t contiguous = 0;
    return ring.GetReadPtr(contiguous) - base;
}

const uint8_t* BaseOf(RingBuffer& ring)
{
    ring.Reset();
    int32_t contiguous = 0;
    return ring.GetReadPtr(contiguous);
}

} // namespace

TEST(RingBuffer, WriteEdgeCases)
{
    struct Row {
        const char* name;
        int32_t fill, drain, refill; // bytes written, read, written again before the write (ring of 100)
        int32_t len;                 // bytes offered
        int32_t taken;               // bytes the ring takes
        int32_t wrapped;             // Write's answer: bytes of the piece at the base
        int32_t writeAt;             // the write position afterwards, from the base
    };
    const Row rows[] = {
        {"zero bytes", 10, 0, 0, 0, 0, 0, 10},
        {"full ring", 96, 0, 0, 5, 0, 0, 96},
        {"full ring across the end", 94, 94, 96, 5, 0, 0, 90},
        {"ends exactly at the end", 90, 90, 0, 10, 10, 0, 0},
        {"six at the end, four at the base", 94, 88, 0, 10, 10, 4, 4},
        {"twenty into twelve free", 84, 0, 0, 20, 12, 0, 96},
        {"negative length", 10, 0, 0, -3, 0, 0, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RingBuffer ring;
        ASSERT_TRUE(ring.Allocate(100));
        const uint8_t* base = BaseOf(ring);
        Fill(ring, row.fill);
        Drain(ring, row.drain);
        Fill(ring, row.refill, 0x20);
        const int32_t loadBefore = ring.GetLoad();
        const std::vector<uint8_t> data = Pattern(std::max(row.len, 0), 0x40);
        const uint8_t* src = data.data();
        int32_t len = row.len;
        EXPECT_EQ(ring.Write(&src, &len), row.wrapped);
        EXPECT_EQ(src - data.data(), row.taken);
        EXPECT_EQ(len, row.len - row.taken);
        EXPECT_EQ(ring.GetLoad(), loadBefore + row.taken);
        // What was taken reads back in order after what was there, and the read position then
        // stands where the write position was.
        Drain(ring, loadBefore);
        EXPECT_EQ(Drain(ring, row.taken), std::vector<uint8_t>(data.begin(), data.begin() + row.taken));
        EXPECT_EQ(ReadAt(ring, base), row.writeAt);
    }
}

TEST(RingBuffer, ReadEdgeCases)
{
    RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(100));
    const uint8_t* base = BaseOf(ring);
    Fill(ring, 60, 1);
    Drain(ring, 60);
    Fill(ring, 40, 2); // ends exactly at the end
    // A read that reaches the end leaves the position at the base.
    EXPECT_EQ(Drain(ring, 40), Pattern(40, 2));
    EXPECT_EQ(ReadAt(ring, base), 0);

    // A read across the end takes both pieces in order.
    Fill(ring, 70, 3);
    Drain(ring, 70);
    Fill(ring, 50, 4); // 30 at the end, 20 at the base
    EXPECT_EQ(ring.GetLoad(), 50);
    EXPECT_EQ(Drain(ring, 50), Pattern(50, 4));
    EXPECT_EQ(ReadAt(ring, base), 20);
    EXPECT_EQ(ring.GetLoad(), 0);
}

TEST(RingBuffer, ResetEmptiesTheRing)
{
    RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(100));
    Fill(ring, 70);
    Drain(ring, 30);
    ring.Reset();
    EXPECT_EQ(ring.GetLoad(), 0);
    EXPECT_EQ(ring.GetFreeSpace(), 96);
    EXPECT_EQ(ring.GetSize(), 100);
}

TEST(RingBuffer, FreeWithoutAreaDoesNothing)
{
    RingBuffer never;
    never.Free();
    never.Free();
    RingBuffer twice;
    ASSERT_TRUE(twice.Allocate(64));
    twice.Free();
    twice.Free();
    EXPECT_EQ(twice.GetSize(), 0);
    // A freed ring takes a new area.
    ASSERT_TRUE(twice.Allocate(64));
    Fill(twice, 60);
    EXPECT_EQ(twice.GetFreeSpace(), 0);
}

TEST(RingBuffer, EightMebibyteRingIsPageAlignedAndHoldsSizeLessFour)
{
    RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(8 * 1024 * 1024));
    const uint8_t* base = BaseOf(ring);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
    EXPECT_EQ(ring.GetFreeSpace(), 8388604);
    const std::vector<uint8_t> data = Pattern(8 * 1024 * 1024, 9);
    const uint8_t* src = data.data();
    int32_t len = static_cast<int32_t>(data.size());
    ring.Write(&src, &len);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(ring.GetLoad(), 8388604);
    EXPECT_EQ(ring.GetFreeSpace(), 0);
}

TEST(RingBuffer, AllocateRefusesSizesWithoutRoomOrPastInt32)
{
    for (int32_t size : {INT32_MIN, -1, 0, 4, INT32_MAX - 4098, INT32_MAX}) {
        SCOPED_TRACE(size);
        RingBuffer ring;
        EXPECT_FALSE(ring.Allocate(size));
        EXPECT_EQ(ring.GetSize(), 0);
        EXPECT_EQ(ring.GetFreeSpace(), 0);
    }
    RingBuffer smallest;
    ASSERT_TRUE(smallest.Allocate(5));
    Fill(smallest, 1);
    EXPECT_EQ(smallest.GetFreeSpace(), 0);
}

// Without an area the free space would be size - load - 4 = -4, and a write would hand that to memcpy.
TEST(RingBuffer, RingWithoutAreaTakesNothing)
{
    RingBuffer never;
    RingBuffer freed;
    ASSERT_TRUE(freed.Allocate(256));
    Fill(freed, 100);
    freed.Free();
    for (RingBuffer* ring : {&never, &freed}) {
        EXPECT_EQ(ring->GetLoad(), 0);
        EXPECT_EQ(ring->GetFreeSpace(), 0);
        const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint8_t* src = data;
        int32_t len = 8;
        EXPECT_EQ(ring->Write(&src, &len), 0);
        EXPECT_EQ(src, data);
        EXPECT_EQ(len, 8);
        int32_t contiguous = -1;
        EXPECT_EQ(ring->GetReadPtr(contiguous), nullptr);
        EXPECT_EQ(contiguous, 0);
        ring->AdvanceRead(4);
        ring->Reset();
        EXPECT_EQ(ring->GetLoad(), 0);
    }
}

TEST(RingBuffer, ReadPointerAndAdvanceAcrossTheWrap)
{
    RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(100));
    const uint8_t* base = BaseOf(ring);
    Fill(ring, 80, 0);
    Drain(ring, 80);
    Fill(ring, 50, 5); // 20 at the end, 30 at the base
    const std::vector<uint8_t> expected = Pattern(50, 5);

    int32_t contiguous = 0;
    const uint8_t* p = ring.GetReadPtr(contiguous);
    EXPECT_EQ(p, base + 80);
    ASSERT_EQ(contiguous, 20); // up to the end
    EXPECT_EQ(std::vector<uint8_t>(p, p + 20), std::vector<uint8_t>(expected.begin(), expected.begin() + 20));
    ring.AdvanceRead(20);
    p = ring.GetReadPtr(contiguous);
    EXPECT_EQ(p, base); // never rests at the end
    ASSERT_EQ(contiguous, 30); // up to the write position
    EXPECT_EQ(std::vector<uint8_t>(p, p + 30), std::vector<uint8_t>(expected.begin() + 20, expected.end()));
    ring.AdvanceRead(10);
    EXPECT_EQ(ring.GetLoad(), 20);

    // A step across the end in one call, and one past the load, which stops at the write position.
    Fill(ring, 70, 6); // write from 30 to 100 -> base
    ring.AdvanceRead(85);
    EXPECT_EQ(ReadAt(ring, base), 95);
    EXPECT_EQ(ring.GetLoad(), 5);
    ring.AdvanceRead(50);
    EXPECT_EQ(ring.GetLoad(), 0);
    EXPECT_EQ(ReadAt(ring, base), 0);
}

// One writer and one reader without a lock, in random chunk sizes; every byte arrives once and in order.
TEST(RingBuffer, OneWriterOneReaderMoveEveryByteInOrder)
{
    // 200 MB under the sanitizers too: some 3,000 wraps of the 64 KiB ring, each a chance for the two
    // sides to meet at the end.
    const int64_t total = int64_t{200} * 1000 * 1000;
    RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(64 * 1024));
    auto byteAt = [](int64_t i) { return static_cast<uint8_t>((i * 131) ^ (i >> 9)); };

    std::thread writer([&] {
        std::mt19937 rng(1);
        std::vector<uint8_t> chunk(70000);
        int64_t next = 0;
        while (next < total) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(rng() % chunk.size() + 1, total - next));
            for (int32_t i = 0; i < n; i++)
                chunk[static_cast<size_t>(i)] = byteAt(next + i);
            const uint8_t* src = chunk.data();
            int32_t len = n;
            while (len > 0) {
                ring.Write(&src, &len);
                if (len > 0)
                    std::this_thread::yield();
            }
            next += n;
        }
    });

    std::mt19937 rng(2);
    std::vector<uint8_t> chunk(70000);
    int64_t next = 0;
    int64_t firstBad = -1;
    while (next < total) {
        const int32_t load = ring.GetLoad();
        if (load == 0) {
            std::this_thread::yield();
            continue;
        }
        int32_t n = std::min<int32_t>(load, static_cast<int32_t>(rng() % chunk.size() + 1));
        if (rng() % 2 == 0) {
            ring.Read(chunk.data(), n);
        } else {
            // In place, as the transmit pumps do.
            int32_t contiguous = 0;
            const uint8_t* p = ring.GetReadPtr(contiguous);
            n = std::min(n, contiguous);
            std::memcpy(chunk.data(), p, static_cast<size_t>(n));
            ring.AdvanceRead(n);
        }
        for (int32_t i = 0; i < n && firstBad < 0; i++)
            if (chunk[static_cast<size_t>(i)] != byteAt(next + i))
                firstBad = next + i;
        next += n;
    }
    writer.join();
    EXPECT_EQ(firstBad, -1);
    EXPECT_EQ(next, total);
    EXPECT_EQ(ring.GetLoad(), 0);
}
