/*
 * Checks the sample unpackers against slow references that handle one bit at a time, against the
 * SDK's own frame converter and against small hand-made pictures. The packing and unpacking
 * helpers define the expected bit layout, and the level runner repeats a check while an
 * environment variable selects generic, SSSE3 or AVX2 code. Random input is seeded, so a failing
 * case can be run again with the same bytes. Output sizes are checked along with the samples,
 * because callers size their buffers from them.
 */
#include "engine/SampleUnpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include <kvapi/KvSdi.h>

namespace {

// Packs samples the slow way: sample i occupies bits 10 i .. 10 i + 9 of a little-endian bit stream.
std::vector<uint8_t> PackBitSerial(const std::vector<uint16_t>& samples, size_t bytes)
{
    // The buffer starts at zero because the loop below just ORs set bits in and leaves clear bits
    // alone.
    std::vector<uint8_t> out(bytes, 0);
    for (size_t i = 0; i < samples.size(); ++i)
        for (int b = 0; b < 10; ++b)
            if (samples[i] >> b & 1) {
                // Bit 5 of sample 3 is stream bit 35, which is bit 3 of byte 4.
                const size_t bit = 10 * i + static_cast<size_t>(b);
                out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | 1 << (bit % 8));
            }
    return out;
}

// Rebuilds each sample bit by bit, with no grouping, so it shares no shortcut with the code under
// test. The count is cut to whole samples: 7 bytes hold 56 bits, giving 5 samples and leaving 6
// bits unread.
std::vector<uint16_t> UnpackBitSerial(const std::vector<uint8_t>& bytes)
{
    const size_t count = bytes.size() * 8 / 10;
    std::vector<uint16_t> out(count, 0);
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 10; ++b) {
            const size_t bit = 10 * i + static_cast<size_t>(b);
            if (bytes[bit / 8] >> (bit % 8) & 1)
                out[i] = static_cast<uint16_t>(out[i] | 1 << b);
        }
    return out;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed)
{
    // A fixed seed gives the same bytes on each run and at each vector level.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

} // namespace

// Runs the body at every vector level the unpacker picks from, the narrower ones forced.
class SimdLevels
{
public:
    // Remembers the caller's setting so that the destructor can put it back, even when an
    // assertion leaves the test early.
    SimdLevels()
    {
        const char* old = std::getenv("KVAPI_SIMD_LEVEL");
        m_Had = old != nullptr;
        // The text is copied because the pointer from getenv may no longer be valid after a later
        // setenv.
        if (old)
            m_Old = old;
    }
    ~SimdLevels()
    {
        // A variable that was not set is removed again and not set to an empty text, which is why
        // m_Had is kept apart from m_Old.
        if (m_Had)
            setenv("KVAPI_SIMD_LEVEL", m_Old.c_str(), 1);
        else
            unsetenv("KVAPI_SIMD_LEVEL");
    }
    // The level stays in force after the body returns, until the next level or the destructor
    // replaces it.
    template <class F> void ForEach(F&& body)
    {
        for (const char* level : {"generic", "ssse3", "avx2"}) {
            // Adds the level to failure messages, as the same body runs three times.
            SCOPED_TRACE(level);
            setenv("KVAPI_SIMD_LEVEL", level, 1);
            body();
        }
    }

private:
    bool m_Had = false;
    std::string m_Old;
};

TEST(SampleUnpack, AgreesWithBitSerialReferenceForShortOddAndLongLengths)
{
    SimdLevels levels;
    // Fewer than 16 samples, lengths that end inside a group of four, whole groups, lengths around the
    // vector loads' read-ahead, and a long run.
    for (int bytes : {0, 1, 2, 5, 7, 10, 13, 19, 20, 21, 24, 25, 26, 27, 36, 39, 40, 41, 45, 46, 99, 100, 1001, 4097}) {
        levels.ForEach([&] {
            SCOPED_TRACE(bytes);
            // The length doubles as the seed, so all three levels unpack identical input. The
            // vector has exactly this many bytes, with no slack behind it for a wide load.
            const auto src = RandomBytes(static_cast<size_t>(bytes), static_cast<unsigned>(bytes));
            const auto expected = UnpackBitSerial(src);
            // Guard words after the expected end catch any write past out_bytes.
            std::vector<uint16_t> dst(expected.size() + 8, 0xBEEF);
            int in = bytes;
            // A start value of -1 cannot be a valid size, so an output size that was not written
            // shows up, also for the empty input that must give 0.
            int out = -1;
            EXPECT_TRUE(Unpack10To16(src.data(), in, dst.data(), out, 1));
            EXPECT_EQ(out, static_cast<int>(expected.size() * 2));
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(dst[i], expected[i]) << "sample " << i;
            // 0xBEEF is above 0x3FF, the largest 10-bit value, so an unpacked sample cannot be
            // mistaken for an untouched guard.
            for (size_t i = expected.size(); i < dst.size(); ++i)
                ASSERT_EQ(dst[i], 0xBEEF);
            // Callers can size the destination with this function beforehand, so both calculations
            // must agree for each length.
            EXPECT_EQ(Unpacked10Bytes(bytes), out);
        });
    }
}

// Makes a round trip: random words are packed by the SDK, then unpacked once by the SDK and once
// by the code under test.
TEST(SampleUnpack, AgreesWithTheSdkConverterOnAFull625Frame)
{
    const int format10 = KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_10BIT;
    const int format16 = KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_16BIT;
    const int samples = KvSdiUtility::GetNumSymbols(format10);
    ASSERT_GT(samples, 0);
    std::mt19937 rng(7);
    std::vector<uint16_t> words(static_cast<size_t>(samples));
    // Values are kept to 10 bits, since higher bits would be lost in packing and break the
    // comparison with the original words.
    for (auto& w : words)
        w = static_cast<uint16_t>(rng() & 0x3FF);
    const int packedBytes = KvSdiUtility::GetFrameSize(format10);
    std::vector<uint8_t> packed(static_cast<size_t>(packedBytes));
    int packedSize = packedBytes;
    KvSdi converter;
    int wordBytes = samples * 2;
    ASSERT_EQ(converter.ConvertFrame(words.data(), wordBytes, format16, packed.data(), packedSize, format10), KVAPI_OK);

    std::vector<uint16_t> sdk(static_cast<size_t>(samples) + 16);
    int sdkSize = static_cast<int>(sdk.size() * 2);
    ASSERT_EQ(converter.ConvertFrame(packed.data(), packedSize, format10, sdk.data(), sdkSize, format16), KVAPI_OK);

    std::vector<uint16_t> ours(static_cast<size_t>(packedBytes) * 8 / 10);
    // The length comes from the symbol count and not from the frame size, so the output must be
    // exactly two bytes per symbol. For 1080000 symbols that is 1350000 bytes in and 2160000 out.
    int in = samples * 10 / 8;
    int out = 0;
    ASSERT_TRUE(Unpack10To16(packed.data(), in, ours.data(), out, 1));
    ASSERT_EQ(out, samples * 2);
    EXPECT_EQ(0, std::memcmp(ours.data(), sdk.data(), static_cast<size_t>(samples) * 2));
    // Comparing with the original words as well shows that the SDK's packing lost nothing, so
    // agreement between the two unpackers is not a shared error.
    EXPECT_EQ(0, std::memcmp(ours.data(), words.data(), static_cast<size_t>(samples) * 2));
}

TEST(SampleUnpack, SixteenBitSdFullFramesPassThroughUnchanged)
{
    for (int bytes : {kFullSd16Bytes625, kFullSd16Bytes525}) {
        const auto src = RandomBytes(static_cast<size_t>(bytes), 3);
        std::vector<uint16_t> dst(static_cast<size_t>(bytes) / 2);
        int in = bytes;
        // The pass-through branch returns before it assigns the output size, so this arbitrary
        // value must survive.
        int out = 12345;
        EXPECT_FALSE(Unpack10To16(src.data(), in, dst.data(), out, 1));
        EXPECT_EQ(out, 12345) << "out_bytes is left as it was";
        EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), static_cast<size_t>(bytes)));
    }
}

TEST(SampleUnpack, SplitTurnsATwoSampleInterleaveIntoQuadrants)
{
    // A small picture stands for a 2160-line one: 8 pixels (16 samples) by 4 lines. Each sample
    // carries its target quadrant in bits 8-9 and its place inside the quadrant below.
    KvVidStdInfo info{};
    // Width 8 gives 16 samples a line, a multiple of four as the split needs, and four groups, so
    // both halves of a row receive more than one group.
    info.m_Width = 8;
    info.m_Height = 4;
    const int lineSamples = info.m_Width * 2;
    std::vector<uint16_t> source(static_cast<size_t>(lineSamples * info.m_Height));
    std::vector<uint16_t> expected(source.size());
    for (int line = 0; line < info.m_Height; ++line)
        for (int s = 0; s < lineSamples; ++s) {
            const int group = s / 4;
            const int row = (line % 2 == 0 ? 0 : info.m_Height / 2) + line / 2;
            // Groups 0 to 3 start at columns 0, 8, 4 and 12, and the order inside a group is kept.
            const int col = (group % 2 == 0 ? 0 : info.m_Width) + group / 2 * 4 + s % 4;
            const uint16_t value = static_cast<uint16_t>((line * lineSamples + s) & 0x3FF);
            source[static_cast<size_t>(line * lineSamples + s)] = value;
            expected[static_cast<size_t>(row * lineSamples + col)] = value;
        }
    auto packed = PackBitSerial(source, source.size() * 10 / 8);
    // 0xFFFF cannot come out of a 10-bit sample, so a position that was skipped differs from the
    // expected picture.
    std::vector<uint16_t> dst(source.size(), 0xFFFF);
    int in = static_cast<int>(packed.size());
    int out = 0;
    Unpack10To16Split(packed.data(), in, dst.data(), out, info);
    EXPECT_EQ(out, static_cast<int>(source.size() * 2));
    EXPECT_EQ(dst, expected);

    // Quadrants: the left half of the upper rows holds even groups of even lines.
    EXPECT_EQ(dst[0], source[0]);
    EXPECT_EQ(dst[static_cast<size_t>(info.m_Width)], source[4]);
    EXPECT_EQ(dst[static_cast<size_t>(2 * lineSamples)], source[static_cast<size_t>(lineSamples)]);
}

// 1000 bytes hold 800 samples while a line needs 7680, so no whole line exists and the destination
// must stay all zero.
TEST(SampleUnpack, SplitNeverReadsPastAShortSection)
{
    KvVidStdInfo info{};
    info.m_Width = 3840;
    info.m_Height = 2160;
    const auto src = RandomBytes(1000, 5); // far less than one line
    std::vector<uint16_t> dst(8000, 0);
    int in = 1000;
    int out = 0;
    Unpack10To16Split(src.data(), in, dst.data(), out, info);
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), static_cast<long>(dst.size()));
}

TEST(SampleUnpack, ExpandEightBitSamples)
{
    // The values cover both ends and single bits. 0xFF becomes 0x3FC and not 0x3FF, because the
    // shift fills the two low bits with zeros.
    const std::vector<uint8_t> src = {0, 1, 0x80, 0xFF, 0x10};
    std::vector<uint16_t> dst(src.size());
    int in = static_cast<int>(src.size());
    int out = 0;
    Expand8To16(src.data(), in, dst.data(), out);
    EXPECT_EQ(out, 10);
    EXPECT_EQ(dst, (std::vector<uint16_t>{0, 4, 0x200, 0x3FC, 0x40}));
}
