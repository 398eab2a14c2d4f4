#pragma once
// The four pieces of a 2160-line picture carried over four links (or inside one 6G or 12G link):
// combined into one picture and split again, by link standard and pixel formats.
//
// Link standards 0, 2 and 3 divide the picture by two-sample interleave (pixel pairs alternate
// between two pieces, lines between pieces 0/1 and 2/3); link standard 1 divides it into quadrants.

#include <kvapi/KvapiResult.h>

#include "pixel/MxTfPlane.h"

namespace Hlm1_0 {

class MxTransform;

// Combines `pieces` (four planes of `pieceFormat`, half the picture's width; a piece without data
// supplies nothing) into the picture `picture` of `pictureFormat`.
//  - KVAPI_E_NOT_SUPPORTED: a link standard other than 0..3 (-1 is a single link) or a format pair
//    without a slot; nothing touched.
//  - KVAPI_E_INVALID_ARG: fewer than four pieces, a picture list shorter than its format's planes,
//    a picture plane without data, or a piece with data whose width is not half the picture's;
//    nothing touched.
KVAPI_RESULT MxTransformCombine4k(const MxTfPlaneList& pieces, int pieceFormat, const MxTfPlaneList& picture,
                                  int pictureFormat, int linkStandard);
KVAPI_RESULT MxTransformCombine4k(MxTransform& transform, const MxTfPlaneList& pieces, int pieceFormat,
                                  const MxTfPlaneList& picture, int pictureFormat, int linkStandard);

// Splits `picture` into `pieces`, with the same answers; a square-division split takes two pieces
// (the top half) or four, a two-sample-interleave split four.
KVAPI_RESULT MxTransformSplit4k(const MxTfPlaneList& picture, int pictureFormat, const MxTfPlaneList& pieces,
                                int pieceFormat, int linkStandard);
KVAPI_RESULT MxTransformSplit4k(MxTransform& transform, const MxTfPlaneList& picture, int pictureFormat,
                                const MxTfPlaneList& pieces, int pieceFormat, int linkStandard);

} // namespace Hlm1_0
