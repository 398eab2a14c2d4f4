// g++ 12 warns inside its own 512-bit intrinsics, whose undefined start values it reads as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <array>
#include <cstring>

#include "frame/KvSdiCode.h"
#include "frame/KvSdiDecodeFrame.h"
#include "frame/KvSdiDecompress.h"

// The decoder's walk from one code to the next waits for a table read on the code just found, which on
// noise (about 15 bits a code) left it at a third of what the processor could do. Here the walk is
// taken off that path: for every possible start position in a stretch of stream, the vector unit works
// out where each of the four codes of a group starting there begins and where the group ends, before
// anything is decoded. The decoder then steps group to group with one read, and looks up the
// differences beside it.
//
// Positions count 2-bit steps: every code, and the stream marker, is an even number of bits.

namespace {

using namespace sdsdi;

constexpr int kBlockSteps = 32;  // the group starts one vector pass resolves: 64 bits of stream
constexpr int kBlocks = 32;      // passes per chunk; one more supplies the codes of the chunk's last groups
constexpr int kChunkSteps = kBlocks * kBlockSteps;
constexpr int kStored = (kBlocks + 1) * kBlockSteps;

using Bytes64 = std::array<uint8_t, 64>;

template <class F>
constexpr Bytes64 MakeBytes(F f)
{
    Bytes64 b{};
    for (int i = 0; i < 64; i++)
        b[i] = static_cast<uint8_t>(f(i));
    return b;
}

// Byte 8q+j of the spread stream is stream byte 2q+j: 64-bit lane q starts 16 bits after lane q-1.
constexpr Bytes64 kSpread = MakeBytes([](int i) { return 2 * (i / 8) + i % 8; });
// Within lane q, the 8 bits at step 8q+j (bit 16q+2j) and the 8 after them.
constexpr Bytes64 kFieldLo = MakeBytes([](int i) { return 2 * (i % 8); });
constexpr Bytes64 kFieldHi = MakeBytes([](int i) { return 2 * (i % 8) + 8; });
constexpr Bytes64 kIota = MakeBytes([](int i) { return i; });
// Bytes j of two vectors side by side: the 16-bit stream window of step j.
constexpr Bytes64 kInterleave = MakeBytes([](int i) { return i % 2 == 0 ? i / 2 : 64 + i / 2; });
// A code's length in steps by its first 8 bits, in four quarters.
template <int Quarter>
constexpr Bytes64 kLengthSteps = MakeBytes([](int i) { return kDecodeLength8[64 * Quarter + i] / 2; });

inline __m512i Load(const Bytes64& b) { return _mm512_loadu_si512(b.data()); }

class Avx512Reader {
public:
    Avx512Reader(const uint8_t* in, int size) : m_In(in), m_Size(static_cast<uint64_t>(size)) {}

    bool Start()
    {
        uint32_t first = 0;
        std::memcpy(&first, m_In, m_Size < 4 ? m_Size : 4);
        if ((first & kStreamMarker) != kStreamMarker)
            return false;
        m_Pos = kStreamMarkerBits / 2;
        Fill(m_Pos & ~uint64_t(kBlockSteps - 1));
        return true;
    }

    uint64_t Consumed() const { return 2 * m_Pos; }

    template <class Out>
    void DecodeArea(Out& output, int groups, Black black, unsigned& seenOut)
    {
        // Worked on in copies: the output is written through a byte pointer, which may alias anything.
        Out out = output;
        uint64_t base = m_Base;
        uint64_t at = m_Pos - base;
        unsigned seen = 0;
        const int16_t* const diff16 = DecodeDiff16Table();
        int pCb = black.c, pCr = black.c, pY = black.y;
        for (int i = 0; i < groups;) {
            if (at >= kChunkSteps) {
                Fill((base + at) & ~uint64_t(kBlockSteps - 1));
                at = base + at - m_Base;
                base = m_Base;
            }
            const unsigned g = m_Group[at];
            if (g == 4) {
                // Four 2-bit codes are four zero differences: a run of such groups repeats the prediction.
                seen |= unsigned(pCb) | unsigned(pY) | unsigned(pCr);
                do {
                    out.Put(pCb, pY, pCr, pY);
                    at += 4;
                    i++;
                } while (i < groups && at < kChunkSteps && m_Group[at] == 4);
                continue;
            }
            const uint16_t* w = m_Window + at;
            const int d0 = diff16[w[0]];
            const int d1 = diff16[w[m_Code1[at]]];
            const int d2 = diff16[w[m_Code2[at]]];
            const int d3 = diff16[w[m_Code3[at]]];
            at += g;
            i++;
            const int cb = pCb + d0;
            const int y0 = pY + d1;
            const int cr = pCr + d2;
            const int y1 = y0 + d3;
            // A value outside the range sets a high bit (negative ones all of them); checked per line.
            seen |= unsigned(cb) | unsigned(y0) | unsigned(cr) | unsigned(y1);
            out.Put(cb, y0, cr, y1);
            pCb = cb;
            pCr = cr;
            pY = y1;
        }
        m_Pos = base + at;
        output = out;
        seenOut |= seen;
    }

private:
    // Resolves the groups starting at steps base .. base + kChunkSteps - 1. Bits past the stream's end
    // read as zeros (2-bit zero codes) without being loaded; the frame walk compares the bits consumed
    // with the bits available.
    void Fill(uint64_t base)
    {
        m_Base = base;
        const __m512i spread = Load(kSpread), fieldLo = Load(kFieldLo), fieldHi = Load(kFieldHi);
        const __m512i iota = Load(kIota), interleave = Load(kInterleave);
        const __m512i len0 = Load(kLengthSteps<0>), len1 = Load(kLengthSteps<1>);
        const __m512i len2 = Load(kLengthSteps<2>), len3 = Load(kLengthSteps<3>);
        const uint64_t firstByte = base / 4;
        for (int b = 0; b <= kBlocks; b++) {
            const uint64_t at = firstByte + 8 * uint64_t(b);
            __m256i raw = _mm256_setzero_si256();
            if (at + 32 <= m_Size)
                raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_In + at));
            else if (at < m_Size)
                raw = _mm256_maskz_loadu_epi8(static_cast<__mmask32>((uint64_t(1) << (m_Size - at)) - 1), m_In + at);
            const __m512i lanes = _mm512_permutexvar_epi8(spread, _mm512_zextsi256_si512(raw));
            // The first 8 bits at each of the 64 steps, and the 8 after them.
            const __m512i lo = _mm512_multishift_epi64_epi8(fieldLo, lanes);
            const __m512i hi = _mm512_multishift_epi64_epi8(fieldHi, lanes);
            const __m512i lenLow = _mm512_permutex2var_epi8(len0, lo, len1);
            const __m512i lenHigh = _mm512_permutex2var_epi8(len2, lo, len3);
            const __m512i len = _mm512_mask_blend_epi8(_mm512_movepi8_mask(lo), lenLow, lenHigh);
            // The start of the next code from every step, then of the two after it. From the first 32
            // steps a group of four codes (at most 64 bits) ends within the 64 steps.
            const __m512i next1 = _mm512_add_epi8(iota, len);
            const __m512i next2 = _mm512_permutexvar_epi8(next1, next1);
            const __m512i next3 = _mm512_permutexvar_epi8(next2, next1);
            const __m512i next4 = _mm512_permutexvar_epi8(next3, next1);
            const int o = b * kBlockSteps;
            auto store = [](uint8_t* dst, __m512i v) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm512_castsi512_si256(v));
            };
            store(m_Code1 + o, _mm512_sub_epi8(next1, iota));
            store(m_Code2 + o, _mm512_sub_epi8(next2, iota));
            store(m_Code3 + o, _mm512_sub_epi8(next3, iota));
            store(m_Group + o, _mm512_sub_epi8(next4, iota));
            _mm512_storeu_si512(m_Window + o, _mm512_permutex2var_epi8(lo, interleave, hi));
        }
    }

    const uint8_t* m_In;
    uint64_t m_Size;
    uint64_t m_Pos = 0;   // steps from the stream's start
    uint64_t m_Base = 0;  // the step the tables start at
    // By step from m_Base: the group's length and the offsets of its second to fourth code, in steps,
    // and the 16 bits of stream at the step.
    alignas(64) uint8_t m_Group[kStored];
    alignas(64) uint8_t m_Code1[kStored];
    alignas(64) uint8_t m_Code2[kStored];
    alignas(64) uint8_t m_Code3[kStored];
    alignas(64) uint16_t m_Window[kStored];
};

}  // namespace

KVAPI_RESULT KvSdiDecompressAvx512(const void* in, int& inSize, const Format& inFormat, void* out, int& outSize,
                                   const Format& outFormat)
{
    return DecompressWith<Avx512Reader>(in, inSize, inFormat, out, outSize, outFormat);
}
