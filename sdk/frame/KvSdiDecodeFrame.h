#pragma once
// The frame walk of the SD-SDI decompressor, shared by its bit readers: each reader decodes the groups
// of one area (blanking or active) of a line, the walk puts the timing references, fills the blanking a
// stream does not carry and checks every line's samples and the stream's end.
//
// A reader provides:
//   Reader(const uint8_t* in, int size);
//   bool Start();                      // checks and skips the stream marker
//   template <class Out> void DecodeArea(Out& out, int groups, Black black, unsigned& seen);
//   uint64_t Consumed() const;         // bits, possibly past the end (read as zeros)

#include <kvapi/KvapiResult.h>

#include <cstring>

#include "frame/KvSdiCode.h"
#include "frame/SdSdiGeometry.h"
#include "frame/SdiSymbolGroups.h"

namespace sdsdi {

struct Black {
    int c, y;
};

template <class Out>
inline void FillBlackGroups(Out& out, int groups, Black black)
{
    for (int i = 0; i < groups; i++)
        out.Put(black.c, black.y, black.c, black.y);
}

template <class Reader, class Out>
bool DecodeFrame(Reader& r, Out out, const Geometry& g, bool streamFull, bool outFull, bool eightBit,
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
            r.DecodeArea(out, g.HbGroups(), black, seen);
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
        r.DecodeArea(out, kActiveGroups, black, seen);
        if ((seen & outOfRange) != 0 || r.Consumed() > availableBits)
            return false;
    }
    return true;
}

// The whole decompression with one reader (see KvSdiDecompress::Decompress for the contract).
template <class Reader>
KVAPI_RESULT DecompressWith(const void* in, int& inSize, const Format& inFormat, void* out, int& outSize,
                            const Format& outFormat)
{
    if (in == nullptr || inSize <= 0)
        return KVAPI_E_INCOMP_FRAME;
    const uint64_t availableBits = uint64_t(inSize) * 8;
    Reader r(static_cast<const uint8_t*>(in), inSize);
    if (availableBits < kStreamMarkerBits || !r.Start())
        return KVAPI_E_INCOMP_FRAME;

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

}  // namespace sdsdi
