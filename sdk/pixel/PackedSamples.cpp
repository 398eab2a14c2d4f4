/*
 * Converts between packed 10-bit samples, 8-bit samples and V210 words, and copies lines past the
 * caches. The unpacker moves from sixteen-sample blocks to groups of four and then to single
 * samples as the remaining bytes run out, so wide loads stay inside the source. The V210 routines
 * work on whole fifteen-byte groups with two overlapping 64-bit values. The line copy repeats the
 * plain copy at the given steps.
 */
#include "pixel/PackedSamples.h"

#include <kvapi/KvSdiSymbolPtr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using Packed10::Load64;

void Unpack10bTo8b(uint8_t* dst, const void* src, int count, int64_t bitOffset)
{
    if (dst == nullptr || src == nullptr || count <= 0 || bitOffset < 0)
        return;
    // Whole bytes of the offset go into the pointer and the rest, 0 to 7, stays in bit: an offset
    // of 13 gives one byte and bit 5.
    const uint8_t* p = static_cast<const uint8_t*>(src) + (bitOffset >> 3);
    const size_t n = static_cast<size_t>(count);
    size_t bit = static_cast<size_t>(bitOffset & 7);
    const size_t bytes = (bit + 10 * n + 7) / 8; // what the samples occupy; nothing beyond is read
    size_t i = 0;

    // Bulk: sixteen samples from twenty bytes, each eight-byte load yielding four of them.
    const unsigned sh = static_cast<unsigned>(bit);
    // The shift drops the two low bits of the first sample, which leaves the top eight bits of
    // sample k at bit 10k; shifting right by a further 2k and masking brings them to byte k. Even
    // with sh at 7 the four samples end at bit 46, inside one load. Four samples are exactly five
    // bytes, so sh holds for every group.
    const auto top4 = [sh](const uint8_t* q) {
        const uint64_t v = Load64(q) >> (sh + 2);
        return (v & 0xFF) | ((v >> 2) & 0xFF00) | ((v >> 4) & 0xFF0000) | ((v >> 6) & 0xFF000000);
    };
    // The last of the four loads starts at byte 15 and reads eight, hence 23 although only 20 are
    // consumed. With 16 samples at bit 0 there are 20 bytes, so this loop is skipped, the next one
    // converts 12 samples and the tail 4.
    while (i + 16 <= n && (bit >> 3) + 23 <= bytes) {
        const uint8_t* q = p + (bit >> 3);
        const uint64_t lo = top4(q) | top4(q + 5) << 32;
        const uint64_t hi = top4(q + 10) | top4(q + 15) << 32;
        std::memcpy(dst + i, &lo, 8);
        std::memcpy(dst + i + 8, &hi, 8);
        i += 16;
        bit += 160;
    }
    while (i + 4 <= n && (bit >> 3) + 8 <= bytes) {
        Packed10::Store32(dst + i, static_cast<uint32_t>(top4(p + (bit >> 3))));
        i += 4;
        bit += 40;
    }
    // Tail: each sample from the two or three bytes it touches.
    const KvSdiSymbolPtr tail(const_cast<uint8_t*>(p), 10, 0, 0, 0, static_cast<int>(sh));
    for (; i < n; ++i)
        dst[i] = static_cast<uint8_t>(tail.Get(static_cast<int>(i)) >> 2);
}

void PackV210Groups(uint8_t* dstWords, const uint8_t* src10, size_t groups)
{
    constexpr uint64_t kField3 = 0x3FFFFFFF; // three 10-bit samples
    for (size_t g = 0; g < groups; ++g, src10 += 15, dstWords += 16) {
        const uint64_t a = Load64(src10);     // samples 0..5 in bits 0..59
        // Starting at byte 7 ends the load exactly at byte 15, so the last group is not over-read.
        // Sample 6 begins at bit 60 of the group, which is bit 4 here.
        const uint64_t b = Load64(src10 + 7); // samples 6..11 in bits 4..63
        Packed10::Store32(dstWords, static_cast<uint32_t>(a & kField3));
        Packed10::Store32(dstWords + 4, static_cast<uint32_t>((a >> 30) & kField3));
        Packed10::Store32(dstWords + 8, static_cast<uint32_t>((b >> 4) & kField3));
        Packed10::Store32(dstWords + 12, static_cast<uint32_t>((b >> 34) & kField3));
    }
}

void UnpackV210Groups(uint8_t* dst10, const uint8_t* srcWords, size_t groups)
{
    constexpr uint32_t kField3 = 0x3FFFFFFF;
    for (size_t g = 0; g < groups; ++g, srcWords += 16, dst10 += 15) {
        // Without the mask, bits 30-31 of a word would be ORed into the next word's first sample.
        const uint64_t w0 = Packed10::Load32(srcWords) & kField3;
        const uint64_t w1 = Packed10::Load32(srcWords + 4) & kField3;
        const uint64_t w2 = Packed10::Load32(srcWords + 8) & kField3;
        const uint64_t w3 = Packed10::Load32(srcWords + 12) & kField3;
        // Only the low four bits of w2 fit here; the other 26 open the upper half, followed by w3.
        const uint64_t lo = w0 | w1 << 30 | w2 << 60; // bits 0..63 of the group
        const uint64_t hi = w2 >> 4 | w3 << 26;       // bits 64..119
        std::memcpy(dst10, &lo, 8);
        // The upper half holds 26 + 30 = 56 bits, so seven bytes finish the group without touching
        // the sixteenth.
        std::memcpy(dst10 + 8, &hi, 7);
    }
}

void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n)
{
#if defined(__SSE2__)
    // The aligned and streaming stores below fault on addresses that are not multiples of 16.
    while (n > 0 && (reinterpret_cast<uintptr_t>(dst) & 15) != 0) {
        *dst++ = *src++;
        --n;
    }
    while (n >= 16 && (reinterpret_cast<uintptr_t>(dst) & 63) != 0) {
        _mm_store_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        dst += 16;
        src += 16;
        n -= 16;
    }
    if (n >= 64) {
        for (; n >= 64; n -= 64, dst += 64, src += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
        }
        // Streaming stores are weakly ordered: make them visible before the picture is handed on.
        _mm_sfence();
    }
#endif
    // With SSE2 this is the remainder, under 64 bytes; without it, the whole copy.
    if (n > 0)
        std::memcpy(dst, src, n);
}

void StreamCopyLines(uint8_t* dst, ptrdiff_t dstStep, const uint8_t* src, ptrdiff_t srcStep, size_t lineBytes,
                     int lines)
{
    // The steps are signed, so a negative one walks a picture bottom-up. Bytes between lines are
    // left alone, and a line count of zero or less copies nothing.
    for (int i = 0; i < lines; ++i)
        StreamCopy(dst + i * dstStep, src + i * srcStep, lineBytes);
}
