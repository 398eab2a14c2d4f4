#pragma once
// Layout of one rectangular piece of an SDI frame (the active picture, the horizontal ancillary space
// or a run of vertical-blanking lines) in a pixel format, expanded into one plane record per stored
// component. The engines size and lay out memory from it; the pixel conversion reads its planes.

#include <cstdint>
#include <vector>

#include "MxPxFmtInfo.h"

// Piece types.
inline constexpr int KVAPI_MXPIECE_NONE = 0;
inline constexpr int KVAPI_MXPIECE_VIDEO = 1;
inline constexpr int KVAPI_MXPIECE_HANC = 2;
inline constexpr int KVAPI_MXPIECE_VANC = 3;

// Largest width (pixels) and line count a piece accepts; keeps every derived byte count in range.
inline constexpr int KVAPI_MXPIECE_MAX_DIM = 65535;

// One stored plane of a piece.
struct MxPlaneProps
{
    int m_Component = -1;     // MX_COMPONENT_... or, for a packed format, the format code
    int m_Lines = 0;
    int m_Width = 0;          // symbols per line
    int m_BitsPerSymbol = 0;
    int m_GroupPayloadBits = 1;
    int m_GroupBits = 1;
    int m_HorzFactorNum = 1;  // piece width in pixels over plane width in symbols, reduced
    int m_HorzFactorDen = 1;
    int m_VertFactorNum = 1;  // piece lines over plane lines (2/1 for 4:2:0 chroma)
    int m_VertFactorDen = 1;

    // Bytes of one line: whole packing groups where the format packs in groups, rounded up to a
    // multiple of alignment (1 or less: the plain byte count). -1 for a negative or oversized plane.
    int GetLineBytes(int alignment) const;
};

class KvMxFramePieceProps
{
public:
    KvMxFramePieceProps() = default;
    explicit KvMxFramePieceProps(int pieceType) : m_PieceType(pieceType) {}
    KvMxFramePieceProps(int pieceType, int pixelFormat, int width, int lines, int startLine)
        : m_PieceType(pieceType)
    {
        Set(pixelFormat, width, lines, startLine);
    }
    KvMxFramePieceProps(const KvMxFramePieceProps&) = default;
    KvMxFramePieceProps& operator=(const KvMxFramePieceProps&) = default;
    KvMxFramePieceProps(KvMxFramePieceProps&&) = default;
    KvMxFramePieceProps& operator=(KvMxFramePieceProps&&) = default;
    virtual ~KvMxFramePieceProps() = default;

    // Rebuilds the planes for a pixel format, width in pixels, line count and start line (-1 unset).
    // False, leaving the piece without format and planes, for format -1 or one without a description,
    // a width below 1, a negative line count, a dimension above KVAPI_MXPIECE_MAX_DIM, or a width too
    // small to give every plane a symbol.
    bool Set(int pixelFormat, int width, int lines, int startLine);

    bool IsValid() const { return m_PxFmt.IsValid(); }
    int GetPixelFormat() const { return m_PxFmt.GetPixelFormat(); }
    const MxPxFmtInfo& GetPxFmtInfo() const { return m_PxFmt; }
    int GetPieceType() const { return m_PieceType; }
    int GetStartLine() const { return m_StartLine; }
    int GetWidth() const { return m_Width; }
    int GetNumLines() const { return m_NumLines; }
    int GetNumPlanes() const { return IsValid() ? static_cast<int>(m_Planes.size()) : 0; }
    const std::vector<MxPlaneProps>& GetPlanes() const { return m_Planes; }
    // Plane i; a default (empty) plane for an index outside the list.
    const MxPlaneProps& GetPlane(int i) const;

protected:
    void Clear();

    int m_StartLine = -1;
    int m_Width = -1;
    int m_NumLines = -1;
    std::vector<MxPlaneProps> m_Planes;
    int m_PieceType = KVAPI_MXPIECE_NONE;
    MxPxFmtInfo m_PxFmt;
};

// The horizontal ancillary space (with the timing references) of a run of lines.
class KvMxHancProps : public KvMxFramePieceProps
{
public:
    KvMxHancProps() : KvMxFramePieceProps(KVAPI_MXPIECE_HANC) {}
    KvMxHancProps(int pixelFormat, int width, int lines, int startLine)
        : KvMxFramePieceProps(KVAPI_MXPIECE_HANC, pixelFormat, width, lines, startLine)
    {
    }
};

// A run of vertical-blanking lines.
class KvMxVancProps : public KvMxFramePieceProps
{
public:
    KvMxVancProps() : KvMxFramePieceProps(KVAPI_MXPIECE_VANC) {}
    KvMxVancProps(int pixelFormat, int width, int lines, int startLine)
        : KvMxFramePieceProps(KVAPI_MXPIECE_VANC, pixelFormat, width, lines, startLine)
    {
    }
};

// One field of the active picture: its line count and its planes.
struct KvMxVideoField
{
    int m_NumLines = 0;
    std::vector<MxPlaneProps> m_Planes;
};

// The active picture. The piece-level width, lines and planes describe the whole picture; the field
// entries describe each field on its own.
class KvMxVideoProps : public KvMxFramePieceProps
{
public:
    KvMxVideoProps() : KvMxFramePieceProps(KVAPI_MXPIECE_VIDEO) {}
    // The picture of a video standard (2160-line standards on quad link) in a pixel format; without
    // format and planes when either is not accepted.
    KvMxVideoProps(int vidStd, int pixelFormat);

    bool HasTwoFields() const { return IsValid() && m_Fields.size() == 2; }
    using KvMxFramePieceProps::GetNumLines;
    // Lines of field 1 (mask bit 0) plus field 2 (mask bit 1); 0 without a pixel format.
    int GetNumLines(int fieldMask) const;
    const std::vector<KvMxVideoField>& GetFields() const { return m_Fields; }
    int32_t GetRateNum() const { return m_RateNum; }
    int32_t GetRateDen() const { return m_RateDen; }

private:
    friend class MxVidStdPropsSdi;

    std::vector<KvMxVideoField> m_Fields;
    int32_t m_RateNum = 0;
    int32_t m_RateDen = 1;
};
