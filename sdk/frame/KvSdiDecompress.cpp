#include "frame/KvSdiDecompress.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/KvSdiCode.h"
#include "frame/KvSdiDecodeFrame.h"
#include "frame/SdiSymbolGroups.h"

namespace {

using namespace sdsdi;

// Reads the stream into a 64-bit accumulator, eight bytes at a time where eight remain and byte by byte
// near the end. Past the end of the input it supplies zero bits without touching memory; the caller
// compares the bits consumed with the bits available.
class BitReader {
public:
    BitReader(const uint8_t* in, int size) : m_p(in), m_End(in + size) {}

    // Afterwards at least 56 bits are buffered: room for two codes, or a group of short codes.
    void Refill()
    {
        // Without a test of what is buffered: on noise that branch would go either way at random.
        if (m_End - m_p >= 8) [[likely]] {
            uint64_t w;
            std::memcpy(&w, m_p, 8);
            m_Acc |= w << m_N;
            const unsigned bytes = (63 - m_N) >> 3;
            m_p += bytes;
            m_N += bytes * 8;
            m_Loaded += bytes * 8;
            return;
        }
        while (m_N < 56) {
            if (m_p != m_End)
                m_Acc |= uint64_t(*m_p++) << m_N;
            m_N += 8;
            m_Loaded += 8;
        }
    }
    unsigned Buffered() const { return m_N; }
    int Decode()
    {
        unsigned len;
        const int d = DecodeCode(m_Acc, len);
        m_Acc >>= len;
        m_N -= len;
        return d;
    }
    // The next code by its length and difference tables (at least 16 bits buffered).
    int DecodeWide(const int16_t* diff16)
    {
        const unsigned len = kDecodeLength8[m_Acc & 0xFF];
        const int d = diff16[m_Acc & 0xFFFF];
        m_Acc >>= len;
        m_N -= len;
        return d;
    }
    uint64_t Peek() const { return m_Acc; }
    void Drop(unsigned n)
    {
        m_Acc >>= n;
        m_N -= n;
    }
    uint64_t Consumed() const { return m_Loaded - m_N; }

private:
    const uint8_t* m_p;
    const uint8_t* m_End;
    uint64_t m_Acc = 0;
    unsigned m_N = 0;
    uint64_t m_Loaded = 0;
};

template <class Out>
inline void DecodeAreaWith(BitReader& reader, Out& output, int groups, Black black, unsigned& seenOut)
{
    // Worked on in copies: the output is written through a byte pointer, which may alias anything, so
    // state reached through references would be stored and reloaded around every group.
    BitReader r = reader;
    Out out = output;
    unsigned seen = 0;
    const int16_t* const diff16 = DecodeDiff16Table();
    int pCb = black.c, pCr = black.c, pY = black.y;
    for (int i = 0; i < groups; i++) {
        int d0, d1, d2, d3;
        r.Refill();
        if ((r.Peek() & 0xFF) == 0) {
            // A run of groups coded 00 00 00 00: each repeats the prediction. Bits past the buffered
            // ones read as zero, so the run is counted within them.
            const unsigned zeros = static_cast<unsigned>(std::countr_zero(r.Peek() | uint64_t(1) << r.Buffered()));
            const int run = std::min(static_cast<int>(zeros / 8), groups - i);
            seen |= unsigned(pCb) | unsigned(pY) | unsigned(pCr);
            for (int k = 0; k < run; k++)
                out.Put(pCb, pY, pCr, pY);
            r.Drop(8 * static_cast<unsigned>(run));
            i += run - 1;
            continue;
        }
        // Four codes fit in 12 bits only after a first code of at most 4 bits (not starting 11): on
        // detailed pictures and noise the quad table is not even looked at, which keeps it out of the
        // cache the single-code table needs.
        const SdiDecodeQuad* q = (r.Peek() & 3) != 3 ? &kDecodeQuadTable[r.Peek() & ((1u << kDecodePeekBits) - 1)] : nullptr;
        if (q != nullptr && q->len != 0) {
            d0 = q->d[0];
            d1 = q->d[1];
            d2 = q->d[2];
            d3 = q->d[3];
            r.Drop(q->len);
        } else {
            // Three codes of up to 16 bits fit in what is buffered.
            d0 = r.DecodeWide(diff16);
            d1 = r.DecodeWide(diff16);
            d2 = r.DecodeWide(diff16);
            r.Refill();
            d3 = r.DecodeWide(diff16);
        }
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
    reader = r;
    output = out;
    seenOut |= seen;
}

// The portable reader: one code at a time through the length and difference tables, four short codes
// at a time through the group table.
class GenericReader {
public:
    GenericReader(const uint8_t* in, int size) : m_r(in, size) {}
    bool Start()
    {
        m_r.Refill();
        if ((m_r.Peek() & kStreamMarker) != kStreamMarker)
            return false;
        m_r.Drop(kStreamMarkerBits);
        return true;
    }
    template <class Out>
    void DecodeArea(Out& out, int groups, Black black, unsigned& seen)
    {
        DecodeAreaWith(m_r, out, groups, black, seen);
    }
    uint64_t Consumed() const { return m_r.Consumed(); }

private:
    BitReader m_r;
};

}  // namespace

KvSdiDecompress::KvSdiDecompress(const CpuFeatures& cpu)
    : m_Decode(cpu.m_Avx512 ? &KvSdiDecompressAvx512 : &DecompressWith<GenericReader>)
{
}

KVAPI_RESULT KvSdiDecompress::Decompress(const void* in, int& inSize, const Format& inFormat, void* out,
                                         int& outSize, const Format& outFormat) const
{
    return m_Decode(in, inSize, inFormat, out, outSize, outFormat);
}
