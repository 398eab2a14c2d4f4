/*
 * Exercises the segment ring from one thread for its states and limits, with an allocator that
 * fails above a set size, and with a real writer and reader running against each other. Calls that
 * find the ring empty or full time out with -1, so the threaded loops simply try again.
 */
#include "engine/SegmentedBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

using MxExamples::SegmentedBuffer;

namespace
{
TEST(SegmentedBuffer, EmptyAfterResetAndFullAfterFifteen)
{
    SegmentedBuffer buffer;
    buffer.Init();
    ASSERT_EQ(buffer.Count(), 15);
    uint8_t* data = nullptr;
    int bytes = 0;
    int64_t sequence = 0;
    int format = 0;
    // Nothing has been put yet, so this call uses up the wait time and then fails.
    EXPECT_EQ(buffer.GetFullSegment(data, bytes, sequence, format), -1);

    int capacity = 0;
    for (int n = 0; n < 15; ++n)
    {
        // The index moves on because each round ends with a put; sequence numbers start at 0 and
        // so match it.
        ASSERT_EQ(buffer.GetEmptySegment(data, capacity), n);
        EXPECT_EQ(capacity, SegmentedBuffer::kSegmentCapacity);
        EXPECT_EQ(buffer.StampSegment(n, 100 + n, 7), n);
        buffer.PutFullSegment(n);
    }
    // The sixteenth waits and gets the spare block.
    EXPECT_EQ(buffer.GetEmptySegment(data, capacity), -1);
    EXPECT_NE(data, nullptr);

    // The oldest segment comes out first, with the size and format stamped on it.
    ASSERT_EQ(buffer.GetFullSegment(data, bytes, sequence, format), 0);
    EXPECT_EQ(bytes, 100);
    EXPECT_EQ(format, 7);
    buffer.ReleaseFullSegment(0);
    // The release of a full ring lets exactly one writer in.
    EXPECT_EQ(buffer.GetEmptySegment(data, capacity), 0);

    // Fourteen filled segments are still in the ring here, and Reset must make them unreachable.
    buffer.Reset();
    EXPECT_EQ(buffer.GetFullSegment(data, bytes, sequence, format), -1);
}

TEST(SegmentedBuffer, AllocationFallsBackInStepsOfTwoAndGivesUpBelowFive)
{
    for (const size_t limitSegments : {15u, 13u, 12u, 9u, 5u, 4u})
    {
        // Only the ring's single large block can exceed the limit; the spare block is one segment
        // and fits each time. With a limit of 12, the requests for 15 and 13 fail and 11 succeeds.
        const size_t limit = limitSegments * SegmentedBuffer::kSegmentBytes;
        std::vector<size_t> asked;
        SegmentedBuffer buffer(
            [&](size_t n) -> void* {
                asked.push_back(n);
                return n > limit ? nullptr : std::malloc(n);
            },
            [](void* p) { std::free(p); });
        buffer.Init();
        // Odd limits from 5 are met exactly, even ones give one less, and 4 gives no ring at all.
        const int expected = limitSegments >= 5 ? static_cast<int>(limitSegments % 2 ? limitSegments : limitSegments - 1) : 0;
        EXPECT_EQ(buffer.Count(), expected) << limitSegments;
        uint8_t* data = nullptr;
        int capacity = 0;
        if (expected == 0)
        {
            EXPECT_EQ(buffer.GetEmptySegment(data, capacity), -1);
        }
    }
}

// 3000 frames pass through 15 segments, so the indices wrap round many times.
TEST(SegmentedBuffer, WriterAndReaderPassEveryFrameOnceInOrder)
{
    SegmentedBuffer buffer;
    buffer.Init();
    constexpr int kFrames = 3000;
    std::thread writer([&] {
        for (int n = 0; n < kFrames;)
        {
            uint8_t* data = nullptr;
            int capacity = 0;
            const int index = buffer.GetEmptySegment(data, capacity);
            // The ring stayed full for the wait time. The frame number is not advanced, so the
            // same frame is tried again.
            if (index < 0)
                continue;
            data[0] = static_cast<uint8_t>(n);
            buffer.StampSegment(index, 4, 0);
            buffer.PutFullSegment(index);
            ++n;
        }
    });
    std::vector<int64_t> seen;
    while (static_cast<int>(seen.size()) < kFrames)
    {
        uint8_t* data = nullptr;
        int bytes = 0;
        int64_t sequence = -1;
        int format = 0;
        const int index = buffer.GetFullSegment(data, bytes, sequence, format);
        if (index < 0)
            continue;
        // The writer stamps each frame once, so the sequence equals its frame number. The byte
        // holds that number modulo 256: frame 256 carries 0.
        EXPECT_EQ(data[0], static_cast<uint8_t>(sequence));
        seen.push_back(sequence);
        buffer.ReleaseFullSegment(index);
    }
    writer.join();
    for (int n = 0; n < kFrames; ++n)
        ASSERT_EQ(seen[static_cast<size_t>(n)], n);
    uint8_t* data = nullptr;
    int bytes = 0;
    int64_t sequence = 0;
    int format = 0;
    // Each frame was released, so the ring must be empty again.
    EXPECT_EQ(buffer.GetFullSegment(data, bytes, sequence, format), -1);
}
} // namespace
