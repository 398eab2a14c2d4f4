#include "frame/KvSdiDecompress.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/KvSdiCode.h"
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

struct Black {
    int c, y;
};

template <class Out>
inline void DecodeArea(BitReader& reader, Out& output, int groups, Black black, unsigned& seenOut)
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

template <class Out>
inline void FillBlackGroups(Out& out, int groups, Black black)
{
    for (int i = 0; i < groups; i++)
        out.Put(black.c, black.y, black.c, black.y);
}

template <class Out>
bool DecodeFrame(BitReader& r, Out out, const Geometry& g, bool streamFull, bool outFull, bool eightBit,
                 uint64_t availableBits)
{
    const Black black = eightBit ? Black{kBlackC8, kBlackY8} : Black{kBlackC10, kBlackY10};
    const unsigned outOfRange = eightBit ? ~0xFFu : ~0x3FFu;
    const LineInfo* lines = LineTable(g);
    for (int l = 0; l < g.lines; l++) {
        const LineInfo& li = lines[l];
        unsigned seen = 0;
        if (streamFull) {
            out.PutTrs(0x3FF, 0, 0, li.eav);
            DecodeArea(r, out, g.HbGroups(), black, seen);
        } else {
            if (li.vblank && !outFull)
                continue;
            if (outFull) {
                out.PutTrs(0x3FF, 0, 0, li.eav);
                FillBlackGroups(out, g.HbGroups(), black);
            }
        }
        out.PutTrs(0x3FF, 0, 0, li.sav);
        if (!streamFull && li.vblank) {
            FillBlackGroups(out, kActiveGroups, black);
            continue;
        }
        DecodeArea(r, out, kActiveGroups, black, seen);
        if ((seen & outOfRange) != 0 || r.Consumed() > availableBits)
            return false;
    }
    return true;
}

}  // namespace

KVAPI_RESULT KvSdiDecompress::Decompress(const void* in, int& inSize, const Format& inFormat, void* out,
                                         int& outSize, const Format& outFormat) const
{
    if (in == nullptr || inSize <= 0)
        return KVAPI_E_INCOMP_FRAME;
    const uint64_t availableBits = uint64_t(inSize) * 8;
    BitReader r(static_cast<const uint8_t*>(in), inSize);
    r.Refill();
    if (availableBits < kStreamMarkerBits || (r.Peek() & kStreamMarker) != kStreamMarker)
        return KVAPI_E_INCOMP_FRAME;
    r.Drop(kStreamMarkerBits);

    const Geometry& g = *inFormat.geometry;
    const bool eightBit = inFormat.EightBit();
    uint8_t* o = static_cast<uint8_t*>(out);
    bool ok = false;
    switch (outFormat.width) {
    case 0x80:
        ok = eightBit ? DecodeFrame(r, Write16<2>{o}, g, inFormat.full, outFormat.full, true, availableBits)
                      : DecodeFrame(r, Write16<0>{o}, g, inFormat.full, outFormat.full, false, availableBits);
        break;
    case 0x20:
        if (!eightBit)
            return KVAPI_E_UNSUP_CONV;
        ok = DecodeFrame(r, Write8{o}, g, inFormat.full, outFormat.full, true, availableBits);
        break;
    case 0x40:
        if (eightBit)
            return KVAPI_E_UNSUP_CONV;
        ok = DecodeFrame(r, Write10{o}, g, inFormat.full, outFormat.full, false, availableBits);
        if (ok) {
            const int packed = outFormat.Symbols() * 10 / 8;
            std::memset(o + packed, 0, outFormat.Bytes() - packed);
        }
        break;
    default:
        return KVAPI_E_UNSUP_CONV;
    }
    if (!ok)
        return KVAPI_E_INCOMP_FRAME;
    const uint64_t consumed = (r.Consumed() + 31) / 32 * 4;
    inSize = consumed < uint64_t(inSize) ? static_cast<int>(consumed) : inSize;
    outSize = outFormat.Bytes();
    return KVAPI_OK;
}
