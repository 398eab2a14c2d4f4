#pragma once
// Reduction of a packed 4:2:2 picture by 2 or by 4 in both directions, as the engine's scaling
// action asks for it.

#include <kvapi/KvapiResult.h>

#include "pixel/MxTfPlane.h"

namespace Hlm1_0 {

class MxTransform;

// Scale codes of the Matrix buffers.
inline constexpr int kMxScaleFull = 1;
inline constexpr int kMxScaleHalf = 2;
inline constexpr int kMxScaleQuarter = 3;

// Reduces `src` (a plane of `srcFormat`, `Uyvy8`, `Uyvy10` or `Uyvy16`, at scale `srcScale`) into
// `dst` (same format, scale `dstScale`): quartered from a full-size source to a quarter-size
// destination, halved in every other case (a quarter picture is made from a half one by halving).
//  - KVAPI_E_NOT_SUPPORTED: another format, a scale code outside 1..3, or a destination not smaller
//    than its source; nothing touched.
//  - KVAPI_E_INVALID_ARG: a plane without data while the destination has lines; nothing touched.
KVAPI_RESULT MxTransformScale(const MxTfPlane& src, int srcFormat, int srcScale, const MxTfPlane& dst, int dstScale);
KVAPI_RESULT MxTransformScale(MxTransform& transform, const MxTfPlane& src, int srcFormat, int srcScale,
                              const MxTfPlane& dst, int dstScale);

} // namespace Hlm1_0
