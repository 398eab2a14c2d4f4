/*
 * Derives the plane layout of a piece of a video frame from pixel format, width and line count,
 * and the bytes a line of a plane needs in memory. Set resets the object first, builds the planes
 * in a local list and stores them only when all checks have passed, so a refused call leaves no
 * format and no planes. KvMxVideoProps fills itself from a video standard instead.
 */
#include <kvapi/KvMxFramePieceProps.h>

#include <kvapi/KvVidStd.h>

#include <algorithm>
#include <climits>
#include <numeric>

#include "video/MxVidStdPropsSdi.h"

namespace {

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

} // namespace

int MxPlaneProps::GetLineBytes(int alignment) const
{
    if (m_Width < 0 || m_BitsPerSymbol < 0 || m_GroupBits < 0)
        return -1;
    const int64_t align = alignment < 1 ? 1 : alignment;
    int64_t bits = static_cast<int64_t>(m_Width) * m_BitsPerSymbol;
    // Some formats pad each group of payload bits, and a started group takes its full size. 1280
    // pixels of V210 are 2560 symbols or 25600 bits: 854 groups of 32 bits with 30 of payload,
    // hence 3416 bytes before alignment.
    if (m_GroupBits != m_GroupPayloadBits && m_GroupPayloadBits > 0)
        bits = m_GroupBits * CeilDiv(bits, m_GroupPayloadBits);
    const int64_t bytes = align * CeilDiv(bits, 8 * align);
    return bytes > INT_MAX ? -1 : static_cast<int>(bytes);
}

void KvMxFramePieceProps::Clear()
{
    m_PxFmt = MxPxFmtInfo();
    m_StartLine = -1;
    m_Width = -1;
    m_NumLines = -1;
    m_Planes.clear();
}

bool KvMxFramePieceProps::Set(int pixelFormat, int width, int lines, int startLine)
{
    Clear();
    MxPxFmtInfo fmt(pixelFormat);
    if (!fmt.IsValid())
        return false;
    if (width < 1 || lines < 0 || width > KVAPI_MXPIECE_MAX_DIM || lines > KVAPI_MXPIECE_MAX_DIM)
        return false;

    const int numComponents = fmt.GetNumComponents();
    std::vector<MxPlaneProps> planes;
    planes.reserve(numComponents);
    for (int c : fmt.GetComponents()) {
        MxPlaneProps p;
        p.m_Component = c;
        p.m_BitsPerSymbol = fmt.GetBitsPerSymbol();
        p.m_GroupPayloadBits = fmt.GetGroupPayloadBits();
        p.m_GroupBits = fmt.GetGroupBits();
        if (fmt.GetChromaFormat() == MX_CHROMA_420) {
            const bool luma = c == MX_COMPONENT_Y;
            // A one-line picture still gets a chroma line, where 1 / 2 would give none.
            p.m_Lines = luma ? lines : std::max(lines / 2, 1);
            p.m_VertFactorNum = luma ? 1 : 2;
            p.m_Width = width;
        } else {
            p.m_Lines = lines;
            if (fmt.GetChromaFormat() == MX_CHROMA_422) {
                if (numComponents == 1)
                    p.m_Width = width * fmt.GetSymbolsPerPixel();
                else if (numComponents == 2 || c == MX_COMPONENT_Y)
                    p.m_Width = width;
                else
                    p.m_Width = width / 2;
            } else {
                p.m_Width = width * fmt.GetSymbolsPerPixel() / numComponents;
            }
        }
        // A plane without a symbol has no subsampling factor: a width that small is refused.
        if (p.m_Width < 1)
            return false;
        // The factor is picture width over plane symbols in lowest terms: 1280 pixels and 3840
        // symbols share 1280, which gives 1 / 3.
        const int g = std::gcd(width, p.m_Width);
        p.m_HorzFactorNum = width / g;
        p.m_HorzFactorDen = p.m_Width / g;
        planes.push_back(p);
    }

    m_PxFmt = fmt;
    m_StartLine = startLine;
    m_Width = width;
    m_NumLines = lines;
    m_Planes = std::move(planes);
    return true;
}

const MxPlaneProps& KvMxFramePieceProps::GetPlane(int i) const
{
    static const MxPlaneProps kNone;
    if (i < 0 || i >= GetNumPlanes())
        return kNone;
    return m_Planes[i];
}

// Delegates to the default constructor first, so a standard that is not valid leaves a default
// object behind.
KvMxVideoProps::KvMxVideoProps(int vidStd, int pixelFormat) : KvMxVideoProps()
{
    const MxVidStdPropsSdi props(vidStd, KvVidStdIs4k(vidStd) ? KVAPI_VIDLNK_4K_QUAD_2SI : KVAPI_VIDLNK_SINGLE);
    if (props.IsValid())
        *this = props.GetVideoProps(pixelFormat);
}

// Bit 0 of the mask selects the first field, bit 1 the second. A field that does not exist adds
// nothing, so mask 2 gives 0 for a progressive standard.
int KvMxVideoProps::GetNumLines(int fieldMask) const
{
    if (!IsValid())
        return 0;
    int lines = 0;
    if ((fieldMask & 1) && !m_Fields.empty())
        lines += m_Fields[0].m_NumLines;
    if ((fieldMask & 2) && m_Fields.size() > 1)
        lines += m_Fields[1].m_NumLines;
    return lines;
}
