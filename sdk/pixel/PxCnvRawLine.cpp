#include "pixel/PxCnvRawLine.h"

#include <cstring>

#include "pixel/PxCnvConverter.h"

namespace PixelConversions {

namespace {

uint32_t LowBits(int n) { return (1u << n) - 1; }

// Both sides start on a byte: whole bytes, then the last bits with the spare ones zero.
void CopyAligned(uint8_t* dst, const uint8_t* src, int64_t whole, int rem)
{
    std::memcpy(dst, src, size_t(whole));
    if (rem != 0)
        dst[whole] = uint8_t(src[whole] & LowBits(rem));
}

// Writes nBits from bit 0 of src to dst from bit b (0 to 7): the low b bits of dst[0] stay, the bits
// of the last byte above the end are written zero, and only bytes holding the copied bits are read or
// written. Whole 64-bit words in the body.
void PutBits(uint8_t* dst, int b, const uint8_t* src, int64_t nBits)
{
    const int64_t whole = nBits / 8;
    const int rem = int(nBits % 8);
    if (b == 0)
        return CopyAligned(dst, src, whole, rem);
    const int64_t srcBytes = (nBits + 7) / 8, dstBytes = (b + nBits + 7) / 8;
    auto in = [&](int64_t i) -> uint32_t {
        if (i < 0 || i >= srcBytes)
            return 0;
        return i == whole ? src[i] & LowBits(rem) : src[i];
    };
    dst[0] = uint8_t((dst[0] & LowBits(b)) | (in(0) << b));
    int64_t k = 1;
    for (; k + 8 <= whole; k += 8) {
        uint64_t w;
        std::memcpy(&w, src + k, 8);
        w = (w << b) | (uint64_t(src[k - 1]) >> (8 - b));
        std::memcpy(dst + k, &w, 8);
    }
    for (; k < dstBytes; ++k)
        dst[k] = uint8_t((in(k) << b) | (in(k - 1) >> (8 - b)));
}

// Reads nBits from bit b (0 to 7) of src into dst from its bit 0, with the same guarantees.
void GetBits(uint8_t* dst, const uint8_t* src, int b, int64_t nBits)
{
    const int64_t whole = nBits / 8;
    const int rem = int(nBits % 8);
    if (b == 0)
        return CopyAligned(dst, src, whole, rem);
    const int64_t srcBytes = (b + nBits + 7) / 8, dstBytes = (nBits + 7) / 8;
    auto in = [&](int64_t i) -> uint32_t { return i < srcBytes ? src[i] : 0; };
    int64_t k = 0;
    for (; k + 8 <= whole; k += 8) {
        uint64_t w;
        std::memcpy(&w, src + k, 8);
        w = (w >> b) | (uint64_t(src[k + 8]) << (64 - b));
        std::memcpy(dst + k, &w, 8);
    }
    for (; k < dstBytes; ++k) {
        uint32_t v = (in(k) >> b) | (in(k + 1) << (8 - b));
        if (k == whole)
            v &= LowBits(rem);
        dst[k] = uint8_t(v);
    }
}

bool ValidOffset(int32_t b) { return b == 0 || b == 2 || b == 4 || b == 6; }

uint8_t* LineOf(const PxCnvPlane* p) { return p != nullptr ? p->lines[0] : nullptr; }

// The 16- and 8-bit forms: each part through the processor's sample-width converter.
template <bool ToFrame>
void Convert(const PxCnvConverter& converter, int bytesPerSymbol, const PxCnvPlane* parts, const PxCnvPlane* raw)
{
    uint8_t* r = LineOf(raw);
    if (r == nullptr || parts == nullptr)
        return;
    static const PxCnvStepArgs kFresh;
    const PxCnvStepFn fn = converter.Selected();
    for (int i = 0; i < 2; ++i) {
        const int n = parts[i].symbols;
        uint8_t* line = parts[i].lines[0];
        if (n <= 0)
            continue;
        if (line == nullptr)
            return;
        PxCnvStepArgs args = kFresh;
        args.nSrc = args.nDst = 1;
        args.src[0] = {1, {ToFrame ? line : r}, n};
        args.dst[0] = {1, {ToFrame ? r : line}, n};
        fn(&args);
        r += size_t(n) * size_t(bytesPerSymbol);
    }
}

// The 10-bit forms: each part's bits copied to or from the raw stream, part B where part A ends.
template <bool ToFrame>
void MoveBits(int32_t bitOffset, const PxCnvPlane* parts, const PxCnvPlane* raw)
{
    uint8_t* r = LineOf(raw);
    if (!ValidOffset(bitOffset) || r == nullptr || parts == nullptr)
        return;
    int64_t bit = bitOffset;
    for (int i = 0; i < 2; ++i) {
        const int n = parts[i].symbols;
        if (n <= 0)
            continue;
        if (parts[i].lines[0] == nullptr)
            return;
        if (ToFrame)
            PutBits(r + bit / 8, int(bit % 8), parts[i].lines[0], 10 * int64_t(n));
        else
            GetBits(parts[i].lines[0], r + bit / 8, int(bit % 8), 10 * int64_t(n));
        bit += 10 * int64_t(n);
    }
}

} // namespace

void RawLineToFrame10(int32_t bitOffset, const PxCnvPlane* parts, const PxCnvPlane* raw)
{
    MoveBits<true>(bitOffset, parts, raw);
}

void RawLineFromFrame10(int32_t bitOffset, const PxCnvPlane* raw, const PxCnvPlane* parts)
{
    MoveBits<false>(bitOffset, parts, raw);
}

void RawLineToFrame16(int32_t, const PxCnvPlane* parts, const PxCnvPlane* raw)
{
    Convert<true>(Converters::Cnv10_16, 2, parts, raw);
}

void RawLineToFrame8(int32_t, const PxCnvPlane* parts, const PxCnvPlane* raw)
{
    Convert<true>(Converters::Cnv10_8, 1, parts, raw);
}

void RawLineFromFrame16(int32_t, const PxCnvPlane* raw, const PxCnvPlane* parts)
{
    Convert<false>(Converters::Cnv16_10, 2, parts, raw);
}

void RawLineFromFrame8(int32_t, const PxCnvPlane* raw, const PxCnvPlane* parts)
{
    Convert<false>(Converters::Cnv8_10, 1, parts, raw);
}

} // namespace PixelConversions
