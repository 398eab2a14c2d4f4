#include "frame/KvSdiCompress.h"

#include <cstring>

#include "frame/KvSdiCode.h"
#include "frame/SdiSymbolGroups.h"

namespace {

using namespace sdsdi;

// Appends codes to a 64-bit accumulator and writes it out a whole 32-bit word at a time. Once the
// capacity is reached it stops writing and remembers that the stream did not fit.
class BitWriter {
public:
    BitWriter(uint8_t* out, int capacity) : m_p(out), m_End(out + (capacity & ~3)) {}

    void Put(uint32_t bits, unsigned len)
    {
        m_Acc |= uint64_t(bits) << m_N;
        m_N += len;
        if (m_N >= 32)
            Flush();
    }
    // The last word, with the unused high bits zero.
    void Finish()
    {
        if (m_N > 0) {
            m_N = 32;
            Flush();
        }
    }
    bool Overflow() const { return m_Overflow; }
    int Bytes(const uint8_t* start) const { return static_cast<int>(m_p - start); }

private:
    void Flush()
    {
        if (m_p != m_End) {
            const uint32_t w = static_cast<uint32_t>(m_Acc);
            std::memcpy(m_p, &w, 4);
            m_p += 4;
        } else {
            m_Overflow = true;
        }
        m_Acc >>= 32;
        m_N -= 32;
    }

    uint8_t* m_p;
    uint8_t* m_End;
    uint64_t m_Acc = 0;
    unsigned m_N = 0;
    bool m_Overflow = false;
};

// Codes one area (blanking or active) of a line. Cb and Cr are predicted from the previous group's,
// Y0 from the previous group's Y1 and Y1 from Y0; each area starts from black.
template <class Src>
inline void CodeArea(Src& source, int groups, int blackC, int blackY, BitWriter& writer)
{
    // Worked on in copies: the stream is written through a byte pointer, which may alias anything, so
    // state reached through references would be stored and reloaded around every group.
    Src src = source;
    BitWriter w = writer;
    int pCb = blackC, pCr = blackC, pY = blackY;
    for (int i = 0; i < groups; i++) {
        const Group s = src.Get();
        if (s.v[0] == pCb && s.v[1] == pY && s.v[2] == pCr && s.v[3] == pY) {
            // The group repeats the prediction (flat areas, blanking): four 2-bit zero codes.
            w.Put(0, 8);
            continue;
        }
        const SdiCode& a = CodeOf(s.v[0] - pCb);
        const SdiCode& b = CodeOf(s.v[1] - pY);
        const SdiCode& c = CodeOf(s.v[2] - pCr);
        const SdiCode& d = CodeOf(s.v[3] - s.v[1]);
        const unsigned lenAb = a.len + b.len, lenCd = c.len + d.len;
        const uint32_t ab = a.bits | uint32_t(b.bits) << a.len, cd = c.bits | uint32_t(d.bits) << c.len;
        // Flat areas and blanking code a group in a few bits: one append then does.
        if (lenAb + lenCd <= 32) {
            w.Put(ab | uint32_t(uint64_t(cd) << lenAb), lenAb + lenCd);
        } else {
            w.Put(ab, lenAb);
            w.Put(cd, lenCd);
        }
        pCb = s.v[0];
        pCr = s.v[2];
        pY = s.v[3];
    }
    source = src;
    writer = w;
}

template <class Src>
bool CodeFrame(Src src, const Geometry& g, bool inFull, bool outFull, bool eightBit, BitWriter& w)
{
    const int blackC = eightBit ? kBlackC8 : kBlackC10;
    const int blackY = eightBit ? kBlackY8 : kBlackY10;
    const LineInfo* lines = LineTable(g);
    for (int l = 0; l < g.lines; l++) {
        if (outFull) {
            src.Skip(1);
            CodeArea(src, g.HbGroups(), blackC, blackY, w);
        } else {
            if (inFull)
                src.Skip(1 + g.HbGroups());
            if (lines[l].vblank) {
                if (inFull)
                    src.Skip(1 + kActiveGroups);
                continue;
            }
        }
        src.Skip(1);
        CodeArea(src, kActiveGroups, blackC, blackY, w);
        if (w.Overflow())
            return false;
    }
    w.Finish();
    return !w.Overflow();
}

}  // namespace

KVAPI_RESULT KvSdiCompress::Compress(const void* in, const Format& inFormat, void* out, int capacity, int& outSize,
                                     const Format& outFormat) const
{
    uint8_t* start = static_cast<uint8_t*>(out);
    BitWriter w(start, capacity);
    w.Put(kStreamMarker, kStreamMarkerBits);
    const uint8_t* p = static_cast<const uint8_t*>(in);
    const Geometry& g = *inFormat.geometry;
    bool ok = false;
    switch (inFormat.width) {
    case 0x20:
        ok = CodeFrame(Read8{p}, g, inFormat.full, outFormat.full, true, w);
        break;
    case 0x40:
        ok = CodeFrame(Read10{p, p + inFormat.Bytes()}, g, inFormat.full, outFormat.full, false, w);
        break;
    case 0x80:
        ok = CodeFrame(Read16{p}, g, inFormat.full, outFormat.full, false, w);
        break;
    default:
        return KVAPI_E_UNSUP_CONV;
    }
    if (!ok)
        return KVAPI_E_OUTBUF_TOO_SMALL;
    outSize = w.Bytes(start);
    return KVAPI_OK;
}
