#pragma once
// The plane descriptors the line transforms take, made from the engine's data buffers: a raw
// section is one plane, a picture one plane per stored component, an ANC area one plane per stream.

#include <kvapi/KvMxFrame.h>

#include "frame/MxDataBuf.h"
#include "pixel/MxTfPlane.h"

namespace Hlm1_0 {

// Samples per line of plane `plane` of a picture `width` pixels wide in `pixelFormat`; 0 for a
// format or plane without a layout.
int MxTfPlaneSymbols(int pixelFormat, int plane, int width);

// Samples per line = pixels per line x 2, the section's lines and stride.
MxTfPlane MxTfPlaneFromRaw(const MxRawSdiBuf& raw);
// One plane of a plane set: its data and stride, the set's line count (halved for the chroma plane
// of the 4:2:0 formats).
MxTfPlane MxTfPlaneFromVideo(const MxVideoBuf& video, int plane);
// One stream of an ANC area as a single line of its symbols.
MxTfPlane MxTfPlaneFromAnc(const MxAncStream& stream);

} // namespace Hlm1_0
