/*
 * Describes buffers to the line transforms without copying samples: each plane points into the
 * buffer it was made from, which must stay alive while the plane is in use.
 */
#include "matrix/MxTfPlanes.h"

namespace Hlm1_0 {

// For a width of 1920, format 0 gives 3840 in plane 0, and format 9 gives 1920, 960 and 960. The
// halving drops the remainder of an odd width. The plane must not be negative.
int MxTfPlaneSymbols(int pixelFormat, int plane, int width)
{
    switch (pixelFormat) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 16:
        return plane == 0 ? width * 2 : 0;
    case 7: case 8: case 17:
        return plane == 0 ? width : 0;
    case 11: case 12: case 13: case 19: case 20: case 21:
        return plane <= 1 ? width : 0;
    case 9: case 10: case 18:
        return plane == 0 ? width : plane <= 2 ? width / 2 : 0;
    case 14: case 22: case 23:
        return plane == 0 ? width * 3 : 0;
    case 15: case 24: case 25:
        return plane == 0 ? width * 4 : 0;
    default:
        return 0;
    }
}

MxTfPlane MxTfPlaneFromRaw(const MxRawSdiBuf& raw)
{
    MxTfPlane p;
    p.data = raw.m_pData;
    p.symbols = raw.m_PixelsPerLine * 2;
    p.lines = raw.m_NumLines;
    p.stride = raw.m_Stride;
    return p;
}

MxTfPlane MxTfPlaneFromVideo(const MxVideoBuf& video, int plane)
{
    MxTfPlane p;
    // Checked before m_Planes is indexed; a plane outside 0..2 yields a default descriptor.
    if (plane < 0 || plane > 2)
        return p;
    const MxVideoPlane& vp = video.m_Planes[plane];
    p.data = vp.m_pData;
    p.symbols = MxTfPlaneSymbols(video.m_PixelFormat, plane, video.m_Width);
    // A height of 1080 gives 540 lines here.
    const bool halfLines = plane == 1 && (video.m_PixelFormat == 13 || video.m_PixelFormat == 20 ||
                                          video.m_PixelFormat == 21);
    p.lines = halfLines ? video.m_Height / 2 : video.m_Height;
    p.stride = vp.m_Stride;
    return p;
}

MxTfPlane MxTfPlaneFromAnc(const MxAncStream& stream)
{
    MxTfPlane p;
    p.data = stream.m_pData;
    p.symbols = stream.m_NumSymbols;
    p.lines = 1;
    p.stride = -1;
    return p;
}

} // namespace Hlm1_0
