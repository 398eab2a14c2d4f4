/*
 * Checks the packed-sample routines against a bit-by-bit packer and known sample values. Random
 * samples go through the packer, then through the routine under test, and are compared one by one.
 * Guard pages or filler bytes around the buffers reveal accesses beyond the promised range. Seeds
 * are fixed, so a failure repeats.
 */
#include "pixel/PackedSamples.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixel/TransformTestSupport.h"

namespace {

// Packs samples least significant bit first, the first one `offset` bits into the buffer.
std::vector<uint8_t> PackLsbFirst(const std::vector<unsigned>& samples, int offset)
{
    // The size rounds up to whole bytes: one sample at offset 13 ends at bit 22 and needs (13 + 10
    // + 7) / 8 = 3. The zero fill matters because the bits are ORed in.
    std::vector<uint8_t> out((offset + samples.size() * 10 + 7) / 8, 0);
    size_t bit = static_cast<size_t>(offset);
    for (unsigned v : samples)
        for (int b = 0; b < 10; ++b, ++bit)
            out[bit / 8] |= static_cast<uint8_t>(((v >> b) & 1) << (bit % 8));
    return out;
}

std::vector<unsigned> RandomSamples(std::mt19937& rng, size_t n)
{
    std::uniform_int_distribution<unsigned> ten(0, 1023);
    std::vector<unsigned> v(n);
    for (unsigned& s : v)
        s = ten(rng);
    return v;
}

} // namespace

// Every count and bit offset, the packed bytes ending at an inaccessible page.
TEST(Unpack10bTo8b, GivesTopEightBitsFromAnyBitOffset)
{
    std::mt19937 rng(5);
    // Offsets below 8 test the shift within a byte, the larger ones the whole bytes skipped before
    // it; 1000 is exactly 125 bytes.
    for (int offset : {0, 1, 2, 3, 6, 7, 8, 13, 30, 1000}) {
        // The range reaches each loop of the unpacker. At count 41 and offset 0 the 52 bytes allow
        // two sixteen-sample blocks, one group of four and five single samples.
        for (int count = 0; count <= 41; ++count) {
            const std::vector<unsigned> samples = RandomSamples(rng, static_cast<size_t>(count));
            const std::vector<uint8_t> packed = PackLsbFirst(samples, offset);
            kvtest::GuardedBuffer src(packed.size(), kvtest::GuardedBuffer::Edge::End);
            std::copy(packed.begin(), packed.end(), src.data());
            // The destination has exactly count bytes before the guard page, so a wide store past
            // the last sample faults.
            kvtest::GuardedBuffer dst(static_cast<size_t>(count), kvtest::GuardedBuffer::Edge::End);
            Unpack10bTo8b(dst.data(), src.data(), count, offset);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(samples[i] >> 2, dst.data()[i]) << "offset " << offset << " count " << count << " sample " << i;
        }
    }
}

TEST(Unpack10bTo8b, NegativeCountOrOffsetConvertsNothing)
{
    // Every source sample is all ones, so any conversion would overwrite the 1 or the 4 checked at
    // the ends.
    uint8_t src[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, dst[4] = {1, 2, 3, 4};
    Unpack10bTo8b(dst, src, -4, 0);
    Unpack10bTo8b(dst, src, 4, -1);
    Unpack10bTo8b(dst, nullptr, 4, 0);
    EXPECT_EQ(1, dst[0]);
    EXPECT_EQ(4, dst[3]);
}

TEST(V210Groups, PackThreeSamplesPerWordAndBackExactly)
{
    std::mt19937 rng(9);
    const std::vector<unsigned> samples = RandomSamples(rng, 36);
    const std::vector<uint8_t> packed = PackLsbFirst(samples, 0);
    // 36 samples are 360 bits, or three groups of fifteen bytes.
    ASSERT_EQ(45u, packed.size());
    // Four spare bytes after each result keep their 0xEE unless a group writes too far.
    std::vector<uint8_t> words(48 + 4, 0xEE), back(45 + 4, 0xEE);
    PackV210Groups(words.data(), packed.data(), 3);
    for (size_t k = 0; k < 12; ++k) {
        const uint32_t w = words[4 * k] | words[4 * k + 1] << 8 | words[4 * k + 2] << 16 | uint32_t(words[4 * k + 3]) << 24;
        EXPECT_EQ(samples[3 * k] | samples[3 * k + 1] << 10 | samples[3 * k + 2] << 20, w) << "word " << k;
    }
    EXPECT_EQ(0xEE, words[48]);
    // Bits 30-31 of the words carry nothing back.
    for (size_t k = 3; k < 48; k += 4)
        words[k] |= 0xC0;
    UnpackV210Groups(back.data(), words.data(), 3);
    EXPECT_EQ(packed, std::vector<uint8_t>(back.begin(), back.begin() + 45));
    EXPECT_EQ(0xEE, back[45]);
}

TEST(StreamCopy, CopiesExactlyTheBytesAtAnyAlignment)
{
    std::mt19937 rng(2);
    std::vector<uint8_t> src(600), dst(700);
    for (uint8_t& b : src)
        b = static_cast<uint8_t>(rng());
    // Lengths sit on and beside the 16- and 64-byte block sizes, so the copy ends in different
    // stages.
    for (size_t n : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 200u, 513u}) {
        for (size_t dOff : {0u, 1u, 4u, 17u, 48u}) {
            std::fill(dst.begin(), dst.end(), 0xEE);
            // Source and destination are offset independently, since only the destination gets
            // aligned by the copy.
            StreamCopy(dst.data() + dOff, src.data() + 3, n);
            for (size_t i = 0; i < dst.size(); ++i) {
                const bool inside = i >= dOff && i < dOff + n;
                ASSERT_EQ(inside ? src[3 + i - dOff] : 0xEE, dst[i]) << "n " << n << " offset " << dOff << " byte " << i;
            }
        }
    }
}
