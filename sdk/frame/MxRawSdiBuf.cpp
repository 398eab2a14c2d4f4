#include "frame/MxRawSdiBuf.h"

#include <kvapi/KvSdiSymbolPtr.h>
#include <kvapi/KvVidStd.h>

#include <cstring>

#include "video/MxVidStdPropsSdi.h"

namespace {

// Timing references are recognised by bits 2..9 of their words.
constexpr int kTrsBits = 0x3FC;

bool WordIs(const KvSdiSymbolPtr& w, int64_t at, int value)
{
    // Masking both sides drops bits 0 and 1, so 0x3FC to 0x3FF all match 0x3FF and 8-bit symbols
    // can be compared too.
    return (w.Get10(static_cast<int>(at)) & kTrsBits) == (value & kTrsBits);
}

// Black (Cb/Cr 0x200, Y 0x040) over the whole frame, four symbols at a time.
void FillBlackSymbols(uint8_t* data, int64_t symbols, bool packed)
{
    if (packed) {
        // 0x200, 0x040, 0x200, 0x040 packed least significant bit first.
        constexpr uint64_t kGroup = 0x200ull | 0x040ull << 10 | 0x200ull << 20 | 0x040ull << 30;
        // Four 10-bit symbols fill exactly 5 bytes; the first 5 bytes of kGroup hold them in order
        // on a little-endian host.
        uint8_t group[5];
        std::memcpy(group, &kGroup, 5);
        for (int64_t i = 0; i < symbols / 4; i++)
            std::memcpy(data + i * 5, group, 5);
    } else {
        constexpr uint16_t kPair[2] = {0x200, 0x040};
        for (int64_t i = 0; i < symbols / 2; i++)
            std::memcpy(data + i * 4, kPair, 4);
    }
}

}  // namespace

int ReadHdLineNumber(const KvSdiSymbolPtr& w, int64_t s)
{
    if (!WordIs(w, s, 0x3FF) || !WordIs(w, s + 1, 0x3FF))
        return -1;
    for (int i = 2; i < 6; i++)
        if (!WordIs(w, s + i, 0))
            return -1;
    auto lineOf = [&](int64_t ln0, int64_t ln1) {
        return (w.Get10(static_cast<int>(ln0)) >> 2 & 0x7F) | (w.Get10(static_cast<int>(ln1)) & 0x3C) << 5;
    };
    const int a = lineOf(s + 8, s + 10), b = lineOf(s + 9, s + 11);
    return a == b ? a : -1;
}

KVAPI_RESULT CheckSdiFrameSync(const void* buffer, int size, int vidStd, int formatFlags)
{
    int bits = 8, flags = 0;
    // 0x80 wins over the 10-bit flags and 0x40 over 0x100; with none of them set, symbols are read
    // as 8-bit.
    if (formatFlags & 0x80) {
        bits = 16;
    } else if (formatFlags & (0x40 | 0x100)) {
        bits = 10;
        flags = (formatFlags & 0x40) ? 0 : KvSdiSymbolPtr::MSB_FIRST;
    }
    KvVidStdInfo info;
    const KVAPI_RESULT r = KvapiGetVidStdInfo(vidStd, info);
    if (KvapiFailed(r))
        return r;
    if (buffer == nullptr)
        return KVAPI_E_INVALID_BUF;
    const int64_t symbols = info.m_NumSymsPerFrame;
    if (size < 0 || int64_t{size} < bits * symbols / 8)
        return KVAPI_E_BUF_TOO_SMALL;
    const KvSdiSymbolPtr w(const_cast<void*>(buffer), bits, static_cast<int>(symbols), 0, flags);
    const int64_t lastLine = (int64_t{info.m_NumLines} - 1) * info.m_NumSymsPerLine % symbols;
    bool ok;
    if (info.m_IsHd) {
        ok = ReadHdLineNumber(w, 0) == 1 && ReadHdLineNumber(w, lastLine) == info.m_NumLines;
    } else {
        // Field-1 blanking EAV at the start, field-2 blanking EAV on the last line.
        ok = WordIs(w, 0, 0x3FF) && WordIs(w, 1, 0) && WordIs(w, 2, 0) && WordIs(w, 3, 0x2D8) &&
             WordIs(w, lastLine, 0x3FF) && WordIs(w, lastLine + 1, 0) && WordIs(w, lastLine + 2, 0) &&
             WordIs(w, lastLine + 3, 0x3C4);
    }
    return ok ? KVAPI_OK : KVAPI_E_OUT_OF_SYNC;
}

KVAPI_RESULT MxRawSdiBuf::FillBlack(int flag, int vidStd, int linkStd)
{
    if (m_pData == nullptr)
        return KVAPI_E_INVALID_BUF;
    if (flag != 0)
        return KVAPI_E_NOT_IMPLEMENTED;
    if (m_SymbolFormat != 1 && m_SymbolFormat != 2)
        return KVAPI_E_NOT_INITIALIZED;
    KvVidStdInfo info;
    const KVAPI_RESULT r = KvapiGetVidStdInfo(vidStd, linkStd, info);
    if (KvapiFailed(r))
        return r;
    const bool packed = m_SymbolFormat == 1;
    const int64_t symbols = info.m_NumSymsPerFrame;
    // The frame is written whole: a buffer that cannot hold it is refused rather than overrun.
    if (int64_t{m_Size} < (packed ? symbols * 10 / 8 : symbols * 2))
        return KVAPI_E_BUF_TOO_SMALL;

    const MxVidStdPropsSdi props(vidStd, linkStd);
    const MxFramePropsSdi& g = props.GetFrameProps();
    // Every refusal comes before this point, so a failed call leaves the buffer untouched. The
    // fill covers the timing positions too, so the references have to be written after it.
    FillBlackSymbols(m_pData, symbols, packed);
    const KvSdiSymbolPtr w(m_pData, packed ? 10 : 16, static_cast<int>(symbols));
    const int perLine = info.m_NumSymsPerLine;
    const int savAt = info.m_NumSymsEav + info.m_NumSymsHanc;
    for (int n = 1; n <= info.m_NumLines; n++) {
        const int s = (n - 1) * perLine;
        const int eav = g.GetXyzWord(n, true), sav = g.GetXyzWord(n, false);
        if (info.m_IsHd) {
            const int ln0 = (n & 0x7F) << 2 | ((n & 0x40) ? 0 : 0x200);
            const int ln1 = ((n >> 7) & 0xF) << 2 | 0x200;
            const int eavWords[16] = {0x3FF, 0x3FF, 0, 0, 0, 0, eav, eav, ln0, ln0, ln1, ln1, 0, 0, 0, 0};
            const int savWords[8] = {0x3FF, 0x3FF, 0, 0, 0, 0, sav, sav};
            for (int i = 0; i < 16; i++)
                w.Set10(s + i, eavWords[i]);
            for (int i = 0; i < 8; i++)
                w.Set10(s + savAt + i, savWords[i]);
        } else {
            const int eavWords[4] = {0x3FF, 0, 0, eav};
            const int savWords[4] = {0x3FF, 0, 0, sav};
            for (int i = 0; i < 4; i++) {
                w.Set10(s + i, eavWords[i]);
                w.Set10(s + savAt + i, savWords[i]);
            }
        }
    }
    return KVAPI_OK;
}
