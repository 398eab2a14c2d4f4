#include "matrix/MxActionInit.h"

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvSdiSymbolPtr.h>

#include "frame/IMxFrame.h"
#include "video/MxFramePropsSdi.h"

namespace Hlm1_0 {

namespace {

struct RawLayout {
    int m_Bits = 0;
    int m_Flags = 0;
    bool m_Swapped = false; // YUYV order: every pair as the card delivers it, luma first
};

bool LayoutOf(int symbolFormat, RawLayout& layout)
{
    switch (symbolFormat) {
    case 0: layout = {8, 0, false}; return true;
    case 1: layout = {10, 0, false}; return true;
    case 2: layout = {16, 0, false}; return true;
    case 3: layout = {10, KvSdiSymbolPtr::MSB_FIRST, false}; return true;
    case 4: layout = {8, 0, true}; return true;
    case 5: layout = {10, 0, true}; return true;
    case 6: layout = {16, 0, true}; return true;
    default: return false;
    }
}

} // namespace

// The raster of the section's own standard: HD lines carry 16-symbol EAVs with line numbers (CRC
// words left 0) and 8-symbol SAVs, SD lines 4-symbol EAVs and SAVs, with the geometry's blanking and
// active counts, so a section of any single-link standard lines up with what the card delivers.
KVAPI_RESULT MxActionInit::WriteBlankRaster(const MxRawSdiBuf& raw, const MxFramePropsSdi& props)
{
    RawLayout layout;
    if (raw.m_pData == nullptr || !props.IsValid() || !LayoutOf(raw.m_SymbolFormat, layout))
        return KVAPI_E_INVALID_BUF;
    const int perLine = props.GetNumSymbolsPerLine();
    if (raw.m_PixelsPerLine * 2 != perLine || raw.m_NumLines < 0 || raw.m_StartLine < 1 ||
        raw.m_StartLine + raw.m_NumLines - 1 > props.GetNumLines())
        return KVAPI_E_NOT_SUPPORTED;
    const bool packed = raw.m_Stride <= 0;
    const int64_t lineBits = static_cast<int64_t>(perLine) * layout.m_Bits;
    if (!packed && raw.m_Stride * 8LL < lineBits)
        return KVAPI_E_BUF_TOO_SMALL;
    const int64_t needed = raw.m_NumLines == 0 ? 0
                           : packed ? (lineBits * raw.m_NumLines + 7) / 8
                                    : static_cast<int64_t>(raw.m_Stride) * (raw.m_NumLines - 1) + (lineBits + 7) / 8;
    if (needed > raw.m_Size)
        return KVAPI_E_BUF_TOO_SMALL;

    const bool hd = props.IsHd();
    const int eavLen = props.GetNumEavSymbols();
    const int hancLen = props.GetNumHancSymbols(false);
    const int savLen = props.GetNumSavSymbols();
    const int activeAt = eavLen + hancLen + savLen;
    for (int row = 0; row < raw.m_NumLines; ++row) {
        const int line = raw.m_StartLine + row;
        uint8_t* base = packed ? raw.m_pData : raw.m_pData + static_cast<int64_t>(row) * raw.m_Stride;
        const int first = packed ? row * perLine : 0;
        const KvSdiSymbolPtr w(base, layout.m_Bits, 0, 0, layout.m_Flags);
        // Symbol i of the line in wire order lands at i, or at its partner in a swapped pair.
        auto put = [&](int i, int value) { w.Set10(first + (layout.m_Swapped ? (i ^ 1) : i), value); };
        const int eav = props.GetXyzWord(line, true);
        const int sav = props.GetXyzWord(line, false);
        int i = 0;
        if (hd) {
            const int ln0 = ((~(line * 8)) & 0x200) | ((line & 0x7F) * 4);
            const int ln1 = ((line / 32) & 0x3C) | 0x200;
            const int words[16] = {0x3FF, 0x3FF, 0, 0, 0, 0, eav, eav, ln0, ln0, ln1, ln1, 0, 0, 0, 0};
            for (; i < 16 && i < eavLen; ++i)
                put(i, words[i]);
        } else {
            const int words[4] = {0x3FF, 0, 0, eav};
            for (; i < 4 && i < eavLen; ++i)
                put(i, words[i]);
        }
        for (; i < eavLen + hancLen; ++i)
            put(i, (i & 1) ? 0x040 : 0x200);
        if (hd) {
            const int words[8] = {0x3FF, 0x3FF, 0, 0, 0, 0, sav, sav};
            for (int k = 0; k < 8 && k < savLen; ++k, ++i)
                put(i, words[k]);
        } else {
            const int words[4] = {0x3FF, 0, 0, sav};
            for (int k = 0; k < 4 && k < savLen; ++k, ++i)
                put(i, words[k]);
        }
        for (i = activeAt; i < perLine; ++i)
            put(i, (i & 1) ? 0x040 : 0x200);
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxActionInit::Execute(IMxFrame* frame, bool ok)
{
    m_Result = ok ? KVAPI_OK : KVAPI_E_INTERNAL;
    if (m_DoneOnce || !ok) {
        SetDone();
        return m_Result;
    }
    if (m_pDataBuf == nullptr || frame == nullptr) {
        m_Result = KVAPI_E_INTERNAL;
    } else {
        switch (m_pDataBuf->GetKind()) {
        case MX_DATABUF_RAW: {
            const MxRawSdiBuf* raw = static_cast<MxDataBufRawSdi*>(m_pDataBuf)->GetRaw();
            m_Result = raw == nullptr ? KVAPI_E_INVALID_BUF
                                      : WriteBlankRaster(*raw, frame->m_Props.GetFrameProps());
            break;
        }
        case MX_DATABUF_VIDEO: {
            MxVideoBuf* video = static_cast<MxDataBufVideo*>(m_pDataBuf)->GetVideo();
            m_Result = video == nullptr ? KVAPI_E_INVALID_BUF : video->Fill(0);
            break;
        }
        default:
            // An ANC area needs the frame-buffer ANC builder and an empty ANC cache, which this
            // engine does not have yet: the area is left as it is.
            m_Result = KVAPI_E_NOT_SUPPORTED;
            break;
        }
    }
    SetDone();
    m_DoneOnce = true;
    return m_Result;
}

} // namespace Hlm1_0
