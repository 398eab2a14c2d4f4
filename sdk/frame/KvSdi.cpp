/*
 * Describes, checks and converts SD SDI frames held in memory. KvSdi::ConvertFrame is the entry:
 * it screens formats and buffers, then sends compressed input to Decompress, compressed output to
 * Compress and the rest to PackOrUnpack. The utility's size functions build on each other, from
 * lines to symbols to bytes, and CheckFrame uses them to find the timing references. Formats are
 * flag words; ParseFormat turns them into the records that the conversions compare.
 */
#include <kvapi/KvSdi.h>
#include <kvapi/KvSdiSymbolPtr.h>

#include <cstring>
#include <new>

#include "frame/KvSdiCompress.h"
#include "frame/KvSdiDecompress.h"
#include "frame/SdSdiGeometry.h"
#include "frame/SdiSymbolGroups.h"

using sdsdi::Format;
using sdsdi::ParseFormat;

// Without the codecs the size and sync functions still work, while Compress and Decompress return
// KVAPI_E_NOT_INITIALIZED. A failed allocation leaves the same state.
KvSdiUtility::KvSdiUtility(bool withoutCodec)
{
    if (!withoutCodec) {
        m_pCompress.reset(new (std::nothrow) KvSdiCompress);
        m_pDecompress.reset(new (std::nothrow) KvSdiDecompress);
    }
}

KvSdiUtility::~KvSdiUtility() = default;

// The 525 flag is tested first and wins if both are set; -1 means that neither is.
int KvSdiUtility::GetNumLines(SdiFrameFormat format)
{
    if (format & KVAPI_SDIFMT_525)
        return 525;
    if (format & KVAPI_SDIFMT_625)
        return 625;
    return -1;
}

int KvSdiUtility::GetNumSymbols(SdiFrameFormat format)
{
    const int lines = GetNumLines(format);
    if (lines < 0)
        return -1;
    const sdsdi::Geometry& g = lines == 525 ? sdsdi::k525 : sdsdi::k625;
    // Only one of the two layouts gives a count, so a format lacking a layout ends in -1 and makes
    // GetFrameSize fail as well.
    switch (format & KVAPI_SDIFMT_LAYOUT_MASK) {
    case KVAPI_SDIFMT_FULL:
        return g.FullSymbols();
    case KVAPI_SDIFMT_ACTIVE:
        return g.ActiveSymbols();
    default:
        return -1;
    }
}

int KvSdiUtility::GetFrameSize(SdiFrameFormat format)
{
    const int symbols = GetNumSymbols(format);
    if (symbols < 0)
        return -1;
    if (format & KVAPI_SDIFMT_8BIT)
        return sdsdi::FrameBytes(symbols, KVAPI_SDIFMT_8BIT);
    if (format & KVAPI_SDIFMT_16BIT)
        return sdsdi::FrameBytes(symbols, KVAPI_SDIFMT_16BIT);
    // Formats with neither the 8-bit nor the 16-bit flag are sized as 10-bit packed, the MSB-first
    // variant included.
    return sdsdi::FrameBytes(symbols, KVAPI_SDIFMT_10BIT);
}

namespace {

// The symbol cursor that reads a frame of the format (same width precedence as GetFrameSize).
KvSdiSymbolPtr SymbolsOf(const void* buf, SdiFrameFormat format, int numSymbols)
{
    // The cursor takes a non-const pointer; the helpers here only read through it.
    void* data = const_cast<void*>(buf);
    if (format & KVAPI_SDIFMT_8BIT)
        return KvSdiSymbolPtr(data, 8, numSymbols);
    if (format & KVAPI_SDIFMT_16BIT)
        return KvSdiSymbolPtr(data, 16, numSymbols);
    // The plain 10-bit flag takes precedence over the MSB-first one if both are set.
    const bool msbFirst = !(format & KVAPI_SDIFMT_10BIT) && (format & KVAPI_SDIFMT_10BIT_MSB);
    const int flags = msbFirst ? KvSdiSymbolPtr::MSB_FIRST : 0;
    return KvSdiSymbolPtr(data, 10, numSymbols, 0, flags);
}

// Timing references are recognised by bits 2..9, so 8-bit frames compare the same way.
constexpr int kTrsMask = 0x3FC;

bool IsTrsPreamble(const KvSdiSymbolPtr& s, int at)
{
    // The mask drops the two lowest bits, so a first word of 0x3FC passes just like 0x3FF.
    return (s.Get10(at) & kTrsMask) == 0x3FC && (s.Get10(at + 1) & kTrsMask) == 0 && (s.Get10(at + 2) & kTrsMask) == 0;
}

// A timing reference whose status word has bit 9 set and the given F, V and H bits (-1: any).
bool IsTrs(const KvSdiSymbolPtr& s, int at, int f, int v, int h)
{
    if (!IsTrsPreamble(s, at))
        return false;
    const int xyz = s.Get10(at + 3);
    if (!(xyz & 0x200))
        return false;
    // A status word of 0x2AC has bits 9, 7, 5, 3 and 2 set, so it reads as F = 0, V = 1 and H = 0.
    auto bitIs = [xyz](int bit, int want) { return want < 0 || ((xyz >> bit) & 1) == want; };
    return bitIs(8, f) && bitIs(7, v) && bitIs(6, h);
}

}  // namespace

// Tests size and sync only, not the picture content. A buffer larger than the frame is accepted.
// An active-only frame is judged by the preamble at its start, a full frame by four timing
// references.
KVAPI_RESULT KvSdiUtility::CheckFrame(const void* buf, int size, SdiFrameFormat format)
{
    if (buf == nullptr)
        return KVAPI_E_INVALID_BUF;
    const int frameSize = GetFrameSize(format);
    if (frameSize < 0)
        return KVAPI_E_INVALID_ARG;
    if (size < frameSize)
        return KVAPI_E_INVALID_SIZE;
    const int symbols = GetNumSymbols(format);
    const KvSdiSymbolPtr s = SymbolsOf(buf, format, symbols);
    if ((format & KVAPI_SDIFMT_LAYOUT_MASK) == KVAPI_SDIFMT_ACTIVE)
        return IsTrsPreamble(s, 0) ? KVAPI_OK : KVAPI_E_OUT_OF_SYNC;

    const sdsdi::Geometry& g = GetNumLines(format) == 525 ? sdsdi::k525 : sdsdi::k625;
    // Each line begins with its end-of-video reference (H = 1), followed by the horizontal
    // blanking and then the start-of-video reference (H = 0), whose index this is.
    const int sav = sdsdi::kTrsWords + g.hbWords;
    const int last = (g.lines - 1) * g.WordsPerLine();
    // The first line must belong to field F = 0 and the last to F = 1, so a frame that starts at
    // the wrong line fails even if its words are aligned.
    const bool ok = IsTrs(s, 0, 0, -1, 1) && IsTrs(s, sav, 0, 1, 0) && IsTrs(s, last, 1, -1, 1) &&
                    IsTrs(s, last + sav, 1, 1, 0);
    return ok ? KVAPI_OK : KVAPI_E_OUT_OF_SYNC;
}

KVAPI_RESULT KvSdiUtility::Compress(const void* in, int inSize, SdiFrameFormat inFormat, void* out, int& outSize,
                                    SdiFrameFormat outFormat) const
{
    const Format fi = ParseFormat(inFormat), fo = ParseFormat(outFormat);
    // Unsupported format pairs are reported before missing codecs and bad buffers, so the result
    // for such a pair does not depend on the other arguments.
    if (!fi.Valid() || !fo.Valid() || fi.compressed || !fo.compressed || fi.geometry != fo.geometry)
        return KVAPI_E_UNSUP_CONV;
    // Blanking that was never captured cannot be restored, and the stream keeps the data's width.
    if ((!fi.full && fo.full) || fi.width != fo.width || fi.width == KVAPI_SDIFMT_10BIT_MSB)
        return KVAPI_E_UNSUP_CONV;
    if (!m_pCompress)
        return KVAPI_E_NOT_INITIALIZED;
    // The input must be exactly one frame long; a larger buffer is refused too.
    if (in == nullptr || inSize != fi.Bytes())
        return KVAPI_E_INCOMP_FRAME;
    if (out == nullptr || outSize <= 0)
        return KVAPI_E_OUTBUF_TOO_SMALL;
    return m_pCompress->Compress(in, fi, out, outSize, outSize, fo);
}

KVAPI_RESULT KvSdiUtility::Decompress(const void* in, int& inSize, SdiFrameFormat inFormat, void* out, int& outSize,
                                      SdiFrameFormat outFormat) const
{
    const Format fi = ParseFormat(inFormat), fo = ParseFormat(outFormat);
    if (!fi.Valid() || !fo.Valid() || !fi.compressed || fo.compressed || fi.geometry != fo.geometry)
        return KVAPI_E_UNSUP_CONV;
    // A full-frame stream gives a full frame; the width is kept or widened to 16 bits.
    if ((fi.full && !fo.full) || (fo.width != fi.width && fo.width != KVAPI_SDIFMT_16BIT) ||
        fi.width == KVAPI_SDIFMT_10BIT_MSB)
        return KVAPI_E_UNSUP_CONV;
    if (!m_pDecompress)
        return KVAPI_E_NOT_INITIALIZED;
    if (out == nullptr || outSize < fo.Bytes())
        return KVAPI_E_OUTBUF_TOO_SMALL;
    // The codec works on local counts, so the caller's sizes change only after both decoding and
    // the frame check have succeeded. The output buffer may already hold data when an error is
    // returned.
    int consumed = inSize, written = 0;
    const KVAPI_RESULT r = m_pDecompress->Decompress(in, consumed, fi, out, written, fo);
    if (KvapiFailed(r))
        return r;
    // A stream can decode without an error and still not yield a frame with its timing references
    // in place.
    const KVAPI_RESULT check = CheckFrame(out, written, outFormat);
    if (KvapiFailed(check))
        return check;
    inSize = consumed;
    outSize = written;
    return KVAPI_OK;
}

namespace {

// Moves four symbols at a time; source and destination advance themselves with each Get and Put,
// so both must hold the given number of groups.
template <class Src, class Dst>
void CopyGroups(Src src, Dst dst, int groups)
{
    for (int i = 0; i < groups; i++) {
        const sdsdi::Group g = src.Get();
        dst.Put(g.v[0], g.v[1], g.v[2], g.v[3]);
    }
}

// 16-bit to and from 10-bit packed, same layout. Four symbols are five packed bytes, so the frame
// converts group by group; the packed frame's padding is zeroed.
KVAPI_RESULT PackOrUnpack(const void* in, int inSize, const Format& fi, void* out, int& outSize, const Format& fo)
{
    if (fi.full != fo.full)
        return KVAPI_E_UNSUP_CONV;
    const bool pack = fi.width == KVAPI_SDIFMT_16BIT && fo.width == KVAPI_SDIFMT_10BIT;
    const bool unpack = fi.width == KVAPI_SDIFMT_10BIT && fo.width == KVAPI_SDIFMT_16BIT;
    // Equal widths end here as well, so this is no plain copy, and 8-bit or MSB-first data is not
    // converted.
    if (!pack && !unpack)
        return KVAPI_E_UNSUP_CONV;
    if (inSize != fi.Bytes())
        return KVAPI_E_INCOMP_FRAME;
    if (outSize < fo.Bytes())
        return KVAPI_E_OUTBUF_TOO_SMALL;
    // One group takes eight bytes as 16-bit symbols and five when packed, so 8 symbols go from 16
    // bytes to 10.
    const int groups = fi.Symbols() / 4;
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    if (pack) {
        CopyGroups(sdsdi::Read16{src}, sdsdi::Write10{dst}, groups);
        const int packed = groups * 5;
        std::memset(dst + packed, 0, fo.Bytes() - packed);
    } else {
        CopyGroups(sdsdi::Read10{src, src + inSize}, sdsdi::Write16<0>{dst}, groups);
    }
    outSize = fo.Bytes();
    return KVAPI_OK;
}

}  // namespace

// A failed allocation is not visible here; ConvertFrame reports it as KVAPI_E_OUT_OF_MEM.
KvSdi::KvSdi() : m_pUtility(new (std::nothrow) KvSdiUtility(false)) {}

KvSdi::~KvSdi() = default;

// On entry outSize is the capacity of outBuf, on success the bytes written. Only decompression
// changes inSize, setting it to the bytes consumed.
KVAPI_RESULT KvSdi::ConvertFrame(const void* inBuf, int& inSize, SdiFrameFormat inFormat, void* outBuf, int& outSize,
                                 SdiFrameFormat outFormat)
{
    auto layoutOk = [](int f) {
        const int layout = f & KVAPI_SDIFMT_LAYOUT_MASK;
        return layout == KVAPI_SDIFMT_FULL || layout == KVAPI_SDIFMT_ACTIVE;
    };
    if (!layoutOk(inFormat) || !layoutOk(outFormat))
        return KVAPI_E_UNSUP_CONV;
    const Format fi = ParseFormat(inFormat), fo = ParseFormat(outFormat);
    // Conversion between two compressed formats is refused, as each path handles one compressed
    // side at most.
    if (!fi.Valid() || !fo.Valid() || fi.geometry != fo.geometry || (fi.compressed && fo.compressed))
        return KVAPI_E_UNSUP_CONV;
    if (inSize <= 0 || inBuf == nullptr)
        return KVAPI_E_INCOMP_FRAME;
    if (outSize <= 0 || outBuf == nullptr)
        return KVAPI_E_OUTBUF_TOO_SMALL;
    if (!m_pUtility)
        return KVAPI_E_OUT_OF_MEM;
    if (fi.compressed)
        return m_pUtility->Decompress(inBuf, inSize, inFormat, outBuf, outSize, outFormat);
    if (fo.compressed)
        return m_pUtility->Compress(inBuf, inSize, inFormat, outBuf, outSize, outFormat);
    return PackOrUnpack(inBuf, inSize, fi, outBuf, outSize, fo);
}
