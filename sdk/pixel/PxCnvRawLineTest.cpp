// The raw-line callbacks against a bit-stream model: every even bit offset, many part sizes, the
// three raw symbol formats, guard pages at both ends of every buffer, ones around each part's bits.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "pixel/PxCnvModelTestSupport.h"
#include "pixel/PxCnvRawLine.h"
#include "pixel/TransformTestSupport.h"

using namespace PixelConversions;
using kvtest::GuardedBuffer;

namespace {

using Bits = std::vector<bool>;

// Replaces the bits from position at onwards, lowest bit first, and leaves the others as they
// were. The vector has to be long enough already.
void PutBitsModel(std::vector<uint8_t>& v, int64_t at, const Bits& b)
{
    for (size_t i = 0; i < b.size(); ++i) {
        const int64_t k = at + int64_t(i);
        v[size_t(k / 8)] = uint8_t((v[size_t(k / 8)] & ~(1 << (k % 8))) | (b[i] << (k % 8)));
    }
}

struct Buf {
    // An empty part still gets one byte, so its plane has a real address, while size keeps the
    // true count and bytes() then returns nothing.
    Buf(size_t n, GuardedBuffer::Edge e) : g(std::max<size_t>(n, 1), e), size(n) {}
    GuardedBuffer g;
    size_t size;
    uint8_t* data() { return g.data(); }
    std::vector<uint8_t> bytes() { return {g.data(), g.data() + size}; }
};

size_t Bytes10(int n) { return (size_t(n) * 10 + 7) / 8; }

enum class Raw { W10, W16, W8 };

// Both directions have the same function type although their planes are swapped: to takes the
// parts and then the raw line, from the raw line and then the parts. The compiler cannot catch a
// mix-up.
struct Callbacks {
    Raw raw;
    RawLineFn to, from;
    int bits;
};
const Callbacks kCallbacks[] = {
    {Raw::W10, RawLineToFrame10, RawLineFromFrame10, 10},
    {Raw::W16, RawLineToFrame16, RawLineFromFrame16, 16},
    {Raw::W8, RawLineToFrame8, RawLineFromFrame8, 8},
};

TEST(PxCnvRawLine, PartVectors)
{
    // b = 0, two parts of 1920: plain copies, the second 2400 bytes after the first.
    std::vector<uint8_t> a(2400, 0x11), b(2400, 0x22), raw(4800, 0);
    PxCnvPlane parts[2] = {{1, {a.data()}, 1920}, {1, {b.data()}, 1920}};
    PxCnvPlane r = {1, {raw.data()}, 3840};
    // The amount moved comes from the symbol counts of the parts.
    RawLineToFrame10(0, parts, &r);
    EXPECT_EQ(std::vector<uint8_t>(2400, 0x11), std::vector<uint8_t>(raw.begin(), raw.begin() + 2400));
    EXPECT_EQ(std::vector<uint8_t>(2400, 0x22), std::vector<uint8_t>(raw.begin() + 2400, raw.end()));

    // Where a part ends: b = 4 with 2 symbols at R + 3 offset 0; b = 6 with 1 symbol at R + 2 offset 0 and
    // with 3 symbols at R + 4 offset 4 (the byte after stays untouched).
    struct End {
        int b, n, lastByte;
    };
    // The last byte is (b + 10 * n - 1) / 8: for b = 6 and n = 3 that is 35 / 8 = 4. The part is
    // ones and the target 0xCC, so a written byte and an untouched one can be told apart.
    for (End e : {End{4, 2, 2}, End{6, 1, 1}, End{6, 3, 4}}) {
        std::vector<uint8_t> part(8, 0xFF), out(8, 0xCC);
        PxCnvPlane p2[2] = {{1, {part.data()}, e.n}, {1, {part.data()}, 0}};
        PxCnvPlane rr = {1, {out.data()}, e.n};
        RawLineToFrame10(e.b, p2, &rr);
        EXPECT_EQ(0xCC, out[size_t(e.lastByte) + 1]) << e.b << " " << e.n;
        EXPECT_NE(0xCC, out[size_t(e.lastByte)]) << e.b << " " << e.n;
    }

    // 16-bit parts of 720 and 1440 symbols read 1440 bytes, then the next 2880.
    std::vector<uint8_t> words(4320);
    // Symbol s holds s modulo 1024, low byte first, so symbol 1500 holds 476. The upper six bits
    // are zero, which lets the 16-bit symbols be compared directly with the 10-bit results.
    for (size_t i = 0; i < words.size(); i += 2)
        words[i] = uint8_t(i / 2), words[i + 1] = uint8_t((i / 2 >> 8) & 3);
    std::vector<uint8_t> pa(Bytes10(720)), pb(Bytes10(1440));
    PxCnvPlane outParts[2] = {{1, {pa.data()}, 720}, {1, {pb.data()}, 1440}};
    PxCnvPlane rw = {1, {words.data()}, 2160};
    RawLineFromFrame16(0, &rw, outParts);
    EXPECT_EQ(kvtest::Unpack(kvtest::Store::W16, words.data(), 720), kvtest::Unpack(kvtest::Store::W10, pa.data(), 720));
    // Part B starts right after the 720 two-byte symbols of part A, at byte 1440.
    EXPECT_EQ(kvtest::Unpack(kvtest::Store::W16, words.data() + 1440, 1440), kvtest::Unpack(kvtest::Store::W10, pb.data(), 1440));

    // An odd bit offset converts nothing.
    std::vector<uint8_t> keep(8, 0xCC), part(8, 0);
    // The two buffers hold different patterns, so a conversion in either direction would show up
    // in one of them.
    PxCnvPlane p3[2] = {{1, {part.data()}, 4}, {1, {part.data()}, 0}};
    PxCnvPlane rk = {1, {keep.data()}, 4};
    RawLineToFrame10(3, p3, &rk);
    RawLineFromFrame10(5, &rk, p3);
    EXPECT_EQ(std::vector<uint8_t>(8, 0xCC), keep);
    EXPECT_EQ(std::vector<uint8_t>(8, 0), part);
}

TEST(PxCnvRawLine, EveryOffsetAndSizeAgainstTheBitModel)
{
    std::vector<int> sizes;
    for (int n = 0; n <= 40; ++n)
        sizes.push_back(n);
    for (int n : {720, 1440, 1920, 3840})
        sizes.push_back(n);
    // The fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (const Callbacks& cb : kCallbacks)
        for (int b : {0, 2, 4, 6})
            for (size_t i = 0; i < sizes.size(); ++i)
                for (GuardedBuffer::Edge edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start}) {
                    // The 16- and 8-bit callbacks ignore the bit offset, so they are run once,
                    // with offset 0.
                    if (cb.raw != Raw::W10 && b != 0)
                        continue;
                    // Pairs each size with another one. There are 45 sizes and 7 shares no factor
                    // with 45, so each size also turns up as part B. Index 0 gives 0+3 and index 6
                    // gives 6+0: a part can be empty, but never both, which the expected line
                    // below relies on when it clears the first byte above the offset.
                    const int n[2] = {sizes[i], sizes[(i * 7 + 3) % sizes.size()]};
                    SCOPED_TRACE(std::to_string(cb.bits) + " b " + std::to_string(b) + " parts " + std::to_string(n[0]) + "+" +
                                 std::to_string(n[1]));
                    const int64_t lineBits = int64_t(cb.bits) * (n[0] + n[1]);
                    const size_t rawBytes = size_t((b + lineBits + 7) / 8);
                    // Input side.
                    std::vector<std::unique_ptr<Buf>> parts;
                    PxCnvPlane planes[2];
                    for (int k = 0; k < 2; ++k) {
                        parts.push_back(std::make_unique<Buf>(Bytes10(n[k]), edge));
                        for (size_t j = 0; j < parts[k]->size; ++j)
                            parts[k]->data()[j] = uint8_t(rng());
                        // Sets the spare bits of the last byte to ones, which must not reach the
                        // raw line. For n = 1 the symbol uses bits 0 to 9, so bits 2 to 7 of byte
                        // 1 are set; a multiple of 4 symbols ends on a byte and has no spare bits.
                        if (n[k] % 4)
                            parts[k]->data()[parts[k]->size - 1] |= uint8_t(0xFF << (n[k] * 10 % 8));
                        planes[k] = {1, {parts[k]->data()}, n[k]};
                    }
                    Buf raw(rawBytes, edge);
                    // Random bytes beforehand show whether the bits below the offset are kept and
                    // the spare bits at the end are cleared.
                    for (size_t j = 0; j < rawBytes; ++j)
                        raw.data()[j] = uint8_t(rng());
                    std::vector<uint8_t> expected = raw.bytes();
                    if (rawBytes > 0) {
                        // Everything from the line's first bit on is the line's, spare bits zero.
                        for (size_t j = size_t(b / 8); j < rawBytes; ++j)
                            expected[j] = j == 0 ? uint8_t(expected[0] & ((1 << b) - 1)) : 0;
                        // Runs on across both parts, so part B follows part A without a gap: with
                        // b = 2 and 3 symbols of 10 bits in part A, part B starts at bit 32.
                        int64_t at = b;
                        for (int k = 0; k < 2; ++k) {
                            const kvtest::Syms syms = kvtest::Unpack(kvtest::Store::W10, parts[k]->data(), n[k]);
                            for (int s = 0; s < n[k]; ++s) {
                                const uint32_t v = syms[size_t(s)];
                                // An 8-bit raw symbol keeps the upper eight bits, cut without
                                // rounding: 1023 is stored as 255.
                                const uint32_t stored = cb.raw == Raw::W8 ? v >> 2 : v;
                                Bits bits;
                                for (int q = 0; q < cb.bits; ++q)
                                    bits.push_back((stored >> q) & 1);
                                PutBitsModel(expected, at, bits);
                                at += cb.bits;
                            }
                        }
                    }
                    PxCnvPlane rp = {1, {raw.data()}, n[0] + n[1]};
                    cb.to(b, planes, &rp);
                    EXPECT_EQ(expected, raw.bytes());

                    // Output side: back into fresh parts, spare bits zero.
                    std::vector<std::unique_ptr<Buf>> back;
                    PxCnvPlane outPlanes[2];
                    for (int k = 0; k < 2; ++k) {
                        back.push_back(std::make_unique<Buf>(Bytes10(n[k]), edge));
                        // Ones in the target reveal spare bits that the callback fails to clear.
                        std::fill(back[k]->data(), back[k]->data() + back[k]->size, uint8_t(0xFF));
                        outPlanes[k] = {1, {back[k]->data()}, n[k]};
                    }
                    cb.from(b, &rp, outPlanes);
                    for (int k = 0; k < 2; ++k) {
                        // Unpacking and packing again clears the spare ones set in the source
                        // part, which are not expected to come back.
                        std::vector<uint8_t> want = kvtest::Pack(kvtest::Store::W10, kvtest::Unpack(kvtest::Store::W10, parts[k]->data(), n[k]));
                        if (cb.raw == Raw::W8) {
                            // The two bits lost on the way through 8-bit storage come back as
                            // zeros, so 1023 is expected as 1020.
                            kvtest::Syms v = kvtest::Unpack(kvtest::Store::W10, parts[k]->data(), n[k]);
                            for (uint32_t& x : v)
                                x = x >> 2 << 2;
                            want = kvtest::Pack(kvtest::Store::W10, v);
                        }
                        EXPECT_EQ(want, back[k]->bytes()) << "part " << k;
                    }
                }
}

// Lines written back to back through one raw section are read back as the same parts.
TEST(PxCnvRawLine, WholeFrameRoundTrip)
{
    std::mt19937 rng(5);
    for (const Callbacks& cb : kCallbacks) {
        // A 10-bit line of 268 + 1441 symbols has 17090 bits, two more than a whole number of
        // bytes, so successive lines start at bit 0, 2, 4, 6 and 0 again. At 16 and 8 bits each
        // line starts on a byte.
        const int lines = 45, na = 268, nb = 1441;
        const int64_t lineBits = int64_t(cb.bits) * (na + nb);
        Buf raw(size_t((lines * lineBits + 7) / 8), GuardedBuffer::Edge::End);
        std::vector<std::vector<uint8_t>> a, b;
        for (int l = 0; l < lines; ++l) {
            kvtest::Syms sa(na), sb(nb);
            // For the 8-bit form the two low bits are zero from the start, so the round trip is
            // exact.
            for (auto& x : sa)
                x = cb.raw == Raw::W8 ? (rng() & 0x3FF) >> 2 << 2 : rng() & 0x3FF;
            for (auto& x : sb)
                x = cb.raw == Raw::W8 ? (rng() & 0x3FF) >> 2 << 2 : rng() & 0x3FF;
            a.push_back(kvtest::Pack(kvtest::Store::W10, sa));
            b.push_back(kvtest::Pack(kvtest::Store::W10, sb));
        }
        for (int l = 0; l < lines; ++l) {
            const int64_t pos = l * lineBits;
            PxCnvPlane parts[2] = {{1, {a[size_t(l)].data()}, na}, {1, {b[size_t(l)].data()}, nb}};
            PxCnvPlane r = {1, {raw.data() + pos / 8}, na + nb};
            cb.to(int32_t(pos % 8), parts, &r);
        }
        // Reading starts only after the last line is written, so damage done by a later line to an
        // earlier one is found.
        for (int l = 0; l < lines; ++l) {
            const int64_t pos = l * lineBits;
            std::vector<uint8_t> ga(a[size_t(l)].size()), gb(b[size_t(l)].size());
            PxCnvPlane parts[2] = {{1, {ga.data()}, na}, {1, {gb.data()}, nb}};
            PxCnvPlane r = {1, {raw.data() + pos / 8}, na + nb};
            // The bits next to a part in the raw section belong to its neighbours here, and the
            // comparison with packed symbols also requires that they do not end up in the spare
            // bits.
            cb.from(int32_t(pos % 8), &r, parts);
            ASSERT_EQ(a[size_t(l)], ga) << cb.bits << " line " << l;
            ASSERT_EQ(b[size_t(l)], gb) << cb.bits << " line " << l;
        }
    }
}

} // namespace
