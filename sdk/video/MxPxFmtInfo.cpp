/*
 * Describes pixel formats through one constant table whose row index is the format code. Set
 * copies a row into the object and MxPixelFormat2Str reads the name from the same row. The family
 * predicates and the comparison then work on the copied members without going back to the table.
 * Since the predicates compare literal codes, the order of the rows and those numbers must change
 * together.
 */
#include <kvapi/MxPxFmtInfo.h>

#include <array>

namespace {

// One format's description. A row may carry a name and still describe nothing, in which case Set
// refuses its code.
struct PxFmtRow
{
    const char* name;
    int bitsPerSymbol; // 0: no description
    int chromaFormat;
    // Counted as for 4:2:2 in the two-plane 4:2:0 rows as well, which also hold 2.
    int symbolsPerPixel;
    // Tells how many entries of components are in use. The unused ones are zero, and zero is
    // itself a valid format code, so they cannot be recognised by value.
    int numComponents;
    std::array<int, 3> components; // -2: the format code itself (one interleaved plane)
    // Payload and total size of one packing group. V210 puts three 10-bit symbols, 30 bits, into a
    // 32-bit word; the pair 1, 1 stands for packing without padding.
    int groupPayloadBits;
    int groupBits;
};

// Negative, so it cannot be confused with a format code or a component code.
constexpr int kSelf = -2;
constexpr int Y = MX_COMPONENT_Y;
constexpr int Cb = MX_COMPONENT_CB;
constexpr int Cr = MX_COMPONENT_CR;
constexpr int CbCr = MX_COMPONENT_CBCR;

// clang-format off
constexpr std::array<PxFmtRow, MX_PIXEL_FORMAT_COUNT> kPxFmt = {{
    {"Uyvy8",       8,  MX_CHROMA_422,   2, 1, {kSelf}, 1, 1},
    {"Uyvy10",      10, MX_CHROMA_422,   2, 1, {kSelf}, 1, 1},
    {"Uyvy16",      16, MX_CHROMA_422,   2, 1, {kSelf}, 1, 1},
    {"Uyvy10Nbo",   0,  0,               0, 0, {},      1, 1},
    {"Yuyv8",       8,  MX_CHROMA_422,   2, 1, {kSelf}, 1, 1},
    {"Yuyv10",      10, MX_CHROMA_422,   2, 1, {kSelf}, 1, 1},
    {"Yuyv16",      16, MX_CHROMA_422,   2, 1, {kSelf}, 1, 1},
    {"Y8",          8,  MX_CHROMA_422,   1, 1, {Y},     1, 1},
    {"Y16",         16, MX_CHROMA_422,   1, 1, {Y},     1, 1},
    {"Yuv422P8",    8,  MX_CHROMA_422,   2, 3, {Y, Cb, Cr}, 1, 1},
    {"Yuv422P16",   16, MX_CHROMA_422,   2, 3, {Y, Cb, Cr}, 1, 1},
    {"Yuv422P2_8",  8,  MX_CHROMA_422,   2, 2, {Y, CbCr}, 1, 1},
    {"Yuv422P2_16", 16, MX_CHROMA_422,   2, 2, {Y, CbCr}, 1, 1},
    {"Yuv420P2_8",  8,  MX_CHROMA_420,   2, 2, {Y, CbCr}, 1, 1},
    {"Bgr8",        8,  MX_CHROMA_3COMP, 3, 1, {kSelf}, 1, 1},
    {"Bgrx8",       8,  MX_CHROMA_4COMP, 4, 1, {kSelf}, 1, 1},
    {"V210",        10, MX_CHROMA_422,   2, 1, {kSelf}, 30, 32},
    {"Y10",         10, MX_CHROMA_422,   1, 1, {Y},     1, 1},
    {"Yuv422P10",   10, MX_CHROMA_422,   2, 3, {Y, Cb, Cr}, 1, 1},
    {"Yuv422P2_10", 10, MX_CHROMA_422,   2, 2, {Y, CbCr}, 1, 1},
    {"Yuv420P2_10", 10, MX_CHROMA_420,   2, 2, {Y, CbCr}, 1, 1},
    {"Yuv420P2_16", 16, MX_CHROMA_420,   2, 2, {Y, CbCr}, 1, 1},
    {"Rgb10",       10, MX_CHROMA_3COMP, 3, 1, {kSelf}, 1, 1},
    {"Rgb16",       16, MX_CHROMA_3COMP, 3, 1, {kSelf}, 1, 1},
    {"Rgbx10",      10, MX_CHROMA_4COMP, 4, 1, {kSelf}, 1, 1},
    {"Rgbx16",      16, MX_CHROMA_4COMP, 4, 1, {kSelf}, 1, 1},
}};
// clang-format on

constexpr bool InRange(int code, int lo, int hi) { return code >= lo && code <= hi; }

} // namespace

// Returns string literals, which the caller must not free. A row without a description still has
// its name, so code 3 gives "Uyvy10Nbo".
const char* MxPixelFormat2Str(int pixelFormat)
{
    if (pixelFormat == -1)
        return "None";
    if (pixelFormat < 0 || pixelFormat >= MX_PIXEL_FORMAT_COUNT)
        return "???";
    return kPxFmt[pixelFormat].name;
}

bool MxPxFmtInfo::Set(int pixelFormat)
{
    *this = MxPxFmtInfo();
    // The object has already been reset at this point, so a refused code leaves it without a
    // format instead of keeping the previous one.
    if (pixelFormat < 0 || pixelFormat >= MX_PIXEL_FORMAT_COUNT)
        return false;
    const PxFmtRow& row = kPxFmt[pixelFormat];
    if (row.bitsPerSymbol == 0)
        return false;
    // Interleaved formats list themselves as their one component: V210 ends up with {16}, while
    // Yuv422P8 gets the codes of its Y, Cb and Cr planes.
    for (int i = 0; i < row.numComponents; i++)
        m_Components.push_back(row.components[i] == kSelf ? pixelFormat : row.components[i]);
    m_ChromaFormat = row.chromaFormat;
    m_BitsPerSymbol = row.bitsPerSymbol;
    m_SymbolsPerPixel = row.symbolsPerPixel;
    m_GroupPayloadBits = row.groupPayloadBits;
    m_GroupBits = row.groupBits;
    m_PixelFormat = pixelFormat;
    return true;
}

// Stops before code 3, whose row has no description. Without a format the code is -1, which
// matches none of these predicates.
bool MxPxFmtInfo::IsUyvy() const { return InRange(m_PixelFormat, 0, 2); }
bool MxPxFmtInfo::IsYuyv() const { return InRange(m_PixelFormat, 4, 6); }
// The 10-bit form sits at row 17, away from the 8 and 16-bit ones, so a range test would not do.
bool MxPxFmtInfo::IsY() const { return m_PixelFormat == 7 || m_PixelFormat == 8 || m_PixelFormat == 17; }
bool MxPxFmtInfo::IsYuv422P() const { return m_PixelFormat == 9 || m_PixelFormat == 10 || m_PixelFormat == 18; }
bool MxPxFmtInfo::IsYuv422P2() const { return m_PixelFormat == 11 || m_PixelFormat == 12 || m_PixelFormat == 19; }
bool MxPxFmtInfo::IsYuv420P2() const { return m_PixelFormat == 13 || m_PixelFormat == 20 || m_PixelFormat == 21; }
// Covers the three-component formats. Those with a fourth component, codes 15, 24 and 25, belong
// to none of the families.
bool MxPxFmtInfo::IsRgb() const { return m_PixelFormat == 14 || m_PixelFormat == 22 || m_PixelFormat == 23; }
bool MxPxFmtInfo::IsV210() const { return m_PixelFormat == 16; }

// Set fills the members from the code alone, so objects set to the same code are equal, and so are
// two objects without a format.
bool MxPxFmtInfo::operator==(const MxPxFmtInfo& other) const
{
    return m_ChromaFormat == other.m_ChromaFormat && m_PixelFormat == other.m_PixelFormat
           && m_SymbolsPerPixel == other.m_SymbolsPerPixel && m_Components == other.m_Components
           && m_GroupBits == other.m_GroupBits && m_BitsPerSymbol == other.m_BitsPerSymbol;
}
