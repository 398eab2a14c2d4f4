#pragma once
// Same-size picture conversion between two Matrix pixel formats: picks the transform slot for the
// pair and runs it over the whole picture.

#include <kvapi/KvapiResult.h>

#include "pixel/MxTfPlane.h"

namespace Hlm1_0 {

class MxTransform;

// Converts the picture described by `src` (planes of `srcFormat`) into `dst` (planes of
// `dstFormat`) with the process-wide transform implementation.
//  - KVAPI_E_NOT_SUPPORTED: no slot for the pair (any code outside 0..16 included); nothing touched.
//  - KVAPI_E_INVALID_ARG: a list holds fewer planes than its format has, or a plane that would be
//    converted has no data; nothing touched.
//  - KVAPI_OK otherwise. Line counts, widths and strides are the caller's: the slot trusts them.
KVAPI_RESULT MxTransformSameSize(const MxTfPlaneList& src, int srcFormat, const MxTfPlaneList& dst, int dstFormat);

// The same with a given implementation object (every processor variant can be run on one machine).
KVAPI_RESULT MxTransformSameSize(MxTransform& transform, const MxTfPlaneList& src, int srcFormat,
                                 const MxTfPlaneList& dst, int dstFormat);

} // namespace Hlm1_0
