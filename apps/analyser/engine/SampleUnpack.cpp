#include "engine/SampleUnpack.h"

#include <cstring>

#include <immintrin.h>

#include "core/CpuFeatures.h"

namespace {

// Four samples from five bytes.
inline void Unpack4(const uint8_t* s, uint16_t* d)
{
    const uint64_t v = static_cast<uint64_t>(s[0]) | static_cast<uint64_t>(s[1]) << 8 |
                       static_cast<uint64_t>(s[2]) << 16 | static_cast<uint64_t>(s[3]) << 24 |
                       static_cast<uint64_t>(s[4]) << 32;
    d[0] = static_cast<uint16_t>(v & 0x3FF);
    d[1] = static_cast<uint16_t>((v >> 10) & 0x3FF);
    d[2] = static_cast<uint16_t>((v >> 20) & 0x3FF);
    d[3] = static_cast<uint16_t>((v >> 30) & 0x3FF);
}

// Sixteen samples from twenty bytes, read as two 64-bit and one 32-bit word.
inline void Unpack16(const uint8_t* s, uint16_t* d)
{
    uint64_t a;
    uint64_t b;
    uint32_t c;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + 8, 8);
    std::memcpy(&c, s + 16, 4);
    d[0] = static_cast<uint16_t>(a & 0x3FF);
    d[1] = static_cast<uint16_t>((a >> 10) & 0x3FF);
    d[2] = static_cast<uint16_t>((a >> 20) & 0x3FF);
    d[3] = static_cast<uint16_t>((a >> 30) & 0x3FF);
    d[4] = static_cast<uint16_t>((a >> 40) & 0x3FF);
    d[5] = static_cast<uint16_t>((a >> 50) & 0x3FF);
    d[6] = static_cast<uint16_t>(((a >> 60) | (b << 4)) & 0x3FF);
    d[7] = static_cast<uint16_t>((b >> 6) & 0x3FF);
    d[8] = static_cast<uint16_t>((b >> 16) & 0x3FF);
    d[9] = static_cast<uint16_t>((b >> 26) & 0x3FF);
    d[10] = static_cast<uint16_t>((b >> 36) & 0x3FF);
    d[11] = static_cast<uint16_t>((b >> 46) & 0x3FF);
    d[12] = static_cast<uint16_t>(((b >> 56) | (static_cast<uint64_t>(c) << 8)) & 0x3FF);
    d[13] = static_cast<uint16_t>((c >> 2) & 0x3FF);
    d[14] = static_cast<uint16_t>((c >> 12) & 0x3FF);
    d[15] = static_cast<uint16_t>((c >> 22) & 0x3FF);
}

// Sample i of a packed stream of `bytes` bytes, read bit by bit where the last group is short.
inline uint16_t PackedSample(const uint8_t* s, int64_t i)
{
    const int64_t bit = 10 * i;
    const int64_t byte = bit / 8;
    const int shift = static_cast<int>(bit % 8);
    const uint32_t v = static_cast<uint32_t>(s[byte]) | static_cast<uint32_t>(s[byte + 1]) << 8;
    return static_cast<uint16_t>((v >> shift) & 0x3FF);
}

// Eight samples from ten bytes per vector: the byte shuffle puts the two bytes holding sample k into
// word k, the multiply moves the sample's top bit to bit 15 (its bit offset in the pair is 0, 2, 4
// or 6) and the shift brings it down, dropping the bits of the neighbours.
#define KV_UNPACK_SHUFFLE 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9
#define KV_UNPACK_SCALE 64, 16, 4, 1, 64, 16, 4, 1

// Samples unpacked from `src` while a 16-byte load stays inside the `bytes` of the input; answers
// how many (a multiple of eight). The rest is left to the scalar loops.
__attribute__((target("ssse3"))) int64_t UnpackSsse3(const uint8_t* src, int64_t count, int64_t bytes, uint16_t* dst)
{
    const __m128i shuffle = _mm_setr_epi8(KV_UNPACK_SHUFFLE);
    const __m128i scale = _mm_setr_epi16(KV_UNPACK_SCALE);
    int64_t i = 0;
    for (; i + 8 <= count && i / 8 * 10 + 16 <= bytes; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i / 8 * 10));
        const __m128i w = _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(v, shuffle), scale), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), w);
    }
    return i;
}

__attribute__((target("avx2"))) int64_t UnpackAvx2(const uint8_t* src, int64_t count, int64_t bytes, uint16_t* dst)
{
    const __m256i shuffle = _mm256_setr_epi8(KV_UNPACK_SHUFFLE, KV_UNPACK_SHUFFLE);
    const __m256i scale = _mm256_setr_epi16(KV_UNPACK_SCALE, KV_UNPACK_SCALE);
    int64_t i = 0;
    for (; i + 16 <= count && i / 8 * 10 + 26 <= bytes; i += 16) {
        const uint8_t* s = src + i / 8 * 10;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 10)), 1);
        const __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(v, shuffle), scale), 6);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), w);
    }
    return i;
}

#undef KV_UNPACK_SHUFFLE
#undef KV_UNPACK_SCALE

void UnpackSamples(const uint8_t* src, int64_t count, int64_t bytes, uint16_t* dst)
{
    // Read per call: frame-sized calls make the check negligible, and tests can lower the level.
    const CpuFeatures cpu;
    int64_t i = 0;
    if (cpu.m_Avx2)
        i = UnpackAvx2(src, count, bytes, dst);
    if (cpu.m_Ssse3)
        i += UnpackSsse3(src + i / 8 * 10, count - i, bytes - i / 8 * 10, dst + i);
    for (; i + 16 <= count; i += 16)
        Unpack16(src + i / 4 * 5, dst + i);
    // i is a multiple of four here, also after the vector loops (multiples of eight).
    for (; i + 4 <= count; i += 4)
        Unpack4(src + i / 4 * 5, dst + i);
    // A sample that is not part of a whole group of four always ends before the stream's last byte
    // is passed, since its ten bits lie inside the input.
    for (; i < count; ++i)
        dst[i] = PackedSample(src, i);
}

} // namespace

bool Unpack10To16(const uint8_t* src, int& in_bytes, uint16_t* dst, int& out_bytes, int /*tail*/)
{
    if (in_bytes == kFullSd16Bytes625 || in_bytes == kFullSd16Bytes525) {
        std::memcpy(dst, src, static_cast<size_t>(in_bytes));
        return false;
    }
    const int64_t count = in_bytes > 0 ? static_cast<int64_t>(in_bytes) * 8 / 10 : 0;
    out_bytes = static_cast<int>(2 * count);
    UnpackSamples(src, count, in_bytes, dst);
    return true;
}

void Unpack10To16Split(const uint8_t* src, int& in_bytes, uint16_t* dst, int& out_bytes, const KvVidStdInfo& info)
{
    const int64_t count = in_bytes > 0 ? static_cast<int64_t>(in_bytes) * 8 / 10 : 0;
    out_bytes = static_cast<int>(2 * count);
    const int width = info.m_Width;
    const int lines = info.m_Height;
    if (width <= 0 || lines <= 0)
        return;
    const int64_t lineSamples = static_cast<int64_t>(width) * 2;
    // A whole line must start on a five-byte boundary for the group reads; lines of a multiple of
    // four samples always do.
    if (lineSamples % 4 != 0)
        return;
    const int64_t lineBytes = lineSamples / 4 * 5;
    const int64_t wholeLines = count / lineSamples;
    const int64_t lastLine = wholeLines < lines ? wholeLines : lines;
    const int64_t half = lines / 2;
    const int64_t groups = lineSamples / 4;
    for (int64_t i = 0; i < lastLine; ++i) {
        const int64_t row = (i % 2 == 0 ? 0 : half) + i / 2;
        // Rows past the samples the input holds are left out: out_bytes is all the caller sized for.
        if (row >= lines || (row + 1) * lineSamples > count)
            continue;
        const uint8_t* s = src + i * lineBytes;
        uint16_t* d = dst + row * lineSamples;
        for (int64_t g = 0; g < groups; ++g) {
            const int64_t at = (g % 2 == 0 ? 0 : width) + g / 2 * 4;
            Unpack4(s + g * 5, d + at);
        }
    }
}

void Expand8To16(const uint8_t* src, int& in_bytes, uint16_t* dst, int& out_bytes)
{
    const int n = in_bytes > 0 ? in_bytes : 0;
    out_bytes = 2 * n;
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<uint16_t>(src[i] << 2);
}
