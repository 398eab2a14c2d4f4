#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixel/SymbolPtr.h"
#include "pixel/TransformTestSupport.h"

using namespace PixelConversions;

namespace {

TEST(SymbolPtr, TenBitSymbolSpansTwoUnits)
{
    uint16_t units[2] = {0, 0};
    SymbolPtrImpl<uint16_t, 10> s(units, 2);
    s.Set(1, 0x3FF);
    EXPECT_EQ(units[0], 0xFC00);
    EXPECT_EQ(units[1], 0x000F);
    EXPECT_EQ(s.Get(1), 0x3FFu);
    EXPECT_EQ(s.At(1), 0x3FFu);
    EXPECT_EQ(s.Get(0), 0u);
}

TEST(SymbolPtr, GroupsWithFillerBitsLikeV210)
{
    uint16_t units[4];
    std::memset(units, 0xFF, sizeof units);
    SymbolPtrImpl<uint16_t, 10> s;
    EXPECT_EQ(s.Init(units, 6, 30, 32), 3);
    for (int i = 0; i < 6; ++i)
        s.Set(i, 0);
    // Bits 30 and 31 of each word are filler and keep their value.
    EXPECT_EQ(units[0], 0);
    EXPECT_EQ(units[1], 0xC000);
    EXPECT_EQ(units[2], 0);
    EXPECT_EQ(units[3], 0xC000);
    s.Set(3, 0x155);
    EXPECT_EQ(units[2], 0x155); // symbol 3 starts at bit 32
    EXPECT_EQ(s.Get(3), 0x155u);
}

TEST(SymbolPtr, BytesAndWordsArePlainArrays)
{
    uint8_t bytes[3] = {7, 8, 9};
    SymbolPtrImpl<uint8_t, 8> b(bytes, 3);
    EXPECT_EQ(b.Get(2), 9u);
    b.Set(1, 0x1AB); // masked to eight bits
    EXPECT_EQ(bytes[1], 0xAB);
    EXPECT_EQ(bytes[2], 9);
    uint16_t words[2] = {1, 2};
    SymbolPtrImpl<uint16_t, 16> w(words, 2);
    w.Set(0, 0xBEEF);
    EXPECT_EQ(words[0], 0xBEEF);
    EXPECT_EQ(w.Get(1), 2u);
}

TEST(SymbolPtr, SetMasksAndKeepsTheNeighbours)
{
    uint8_t line[5];
    std::memset(line, 0xFF, sizeof line);
    SymbolPtrImpl<uint16_t, 10> s(line, 4);
    s.Set(2, 0xFFFF000); // only ten bits, all zero
    EXPECT_EQ(s.Get(1), 0x3FFu);
    EXPECT_EQ(s.Get(2), 0u);
    EXPECT_EQ(s.Get(3), 0x3FFu);
}

// A 10-bit line of an odd byte length ends inside a 16-bit unit: the last symbol must be reached
// through its own bytes only.
TEST(SymbolPtr, LastSymbolOfAnOddLengthLineTouchesOnlyTheLine)
{
    for (int n : {2, 4, 5, 7, 9, 13}) {
        const size_t bytes = (size_t(n) * 10 + 7) / 8;
        kvtest::GuardedBuffer buf(bytes, kvtest::GuardedBuffer::Edge::End);
        std::memset(buf.data(), 0, bytes);
        SymbolPtrImpl<uint16_t, 10> s(buf.data(), n);
        s.Set(n - 1, 0x2A5);
        EXPECT_EQ(s.Get(n - 1), 0x2A5u) << n;
    }
}

TEST(Packed10, WriterAndReaderVectors)
{
    uint8_t b[5];
    std::memset(b, 0xEE, sizeof b);
    Packed10Writer w{b, 0};
    for (uint32_t v : {1u, 2u, 3u, 4u})
        w.Put(v);
    const uint8_t expected[5] = {0x01, 0x08, 0x30, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(b, expected, 5));
    EXPECT_EQ(w.pos, b + 5);
    EXPECT_EQ(w.phase, 0);
    Packed10Reader r{b, 0};
    for (uint32_t v : {1u, 2u, 3u, 4u})
        EXPECT_EQ(r.Next(), v);
    EXPECT_EQ(r.pos, b + 5);
}

TEST(Packed10, WriterFromAnOddPhaseKeepsTheBitsBeforeIt)
{
    for (int phase = 1; phase <= 3; ++phase) {
        const uint8_t before = static_cast<uint8_t>((1 << (2 * phase)) - 1);
        uint8_t b[4] = {before, 0xEE, 0xEE, 0xEE};
        Packed10Writer w{b, phase};
        w.Put(0);
        EXPECT_EQ(b[1], 0) << phase; // the next byte is written whole
        Packed10Reader r{b, phase};
        EXPECT_EQ(b[0] & ((1 << (2 * phase)) - 1), (1 << (2 * phase)) - 1) << phase;
        EXPECT_EQ(r.Next(), 0u);
    }
}

TEST(Packed10, WriterMasksAWordAboveTenBits)
{
    uint8_t b[5] = {};
    Packed10Writer w{b, 0};
    w.Put(0x3FF);
    w.Put(0xFC00); // bits only above the sample: must not disturb its neighbours
    w.Put(0x3FF);
    Packed10Reader r{b, 0};
    EXPECT_EQ(r.Next(), 0x3FFu);
    EXPECT_EQ(r.Next(), 0u);
    EXPECT_EQ(r.Next(), 0x3FFu);
}

TEST(Packed10, ReaderAtTheLastByteOfAPage)
{
    // Phase 3 of the last symbol uses the last two bytes only.
    kvtest::GuardedBuffer buf(5, kvtest::GuardedBuffer::Edge::End);
    const uint8_t bytes[5] = {0x01, 0x08, 0x30, 0x00, 0x01};
    std::memcpy(buf.data(), bytes, 5);
    Packed10Reader r{buf.data(), 0};
    for (uint32_t v : {1u, 2u, 3u, 4u})
        EXPECT_EQ(r.Next(), v);
}

} // namespace
