#pragma once
// Shared by the kernel files of every level: which lines of a block a converter uses, the check that
// a block supplies them, and the portable line routines that the vector kernels finish their lines
// with. Only declarations live here: the vector files are compiled for their instruction set, and an
// inline function shared with them could be merged into a copy that the portable code then runs.

#include <cstdint>

#include "pixel/PxCnvStepArgs.h"

namespace PixelConversions::Detail {

// The lines of one call in the converter's fixed order, and the symbol count that drives it.
using LinesFn = void (*)(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& args);

struct LineRef {
    int8_t plane;
    int8_t line;
};

struct Shape {
    // Plane-wise converters repeat over the source planes: line 0..linesPerPlane-1 of source plane i
    // into line 0 of destination plane i, with that plane's count. The others read `in` and write
    // `out`, driven by the count of source plane 0.
    bool planeWise;
    int8_t linesPerPlane;
    int8_t nIn;
    int8_t nOut;
    LineRef in[4];
    LineRef out[4];
};

extern const Shape kPlaneWise1, kPlaneWise2, kPlaneWise4;
extern const Shape kOneToOne, kOneToTwo, kOneToThree, kTwoToOne, kThreeToOne, k420Split, k420Merge;

// Checks the block against the shape and calls `lines` for every conversion it describes.
void RunShape(const PxCnvStepArgs* args, const Shape& shape, LinesFn lines);

// Portable line routines (the generic level). Every one converts exactly the whole units of its
// count, writes whole bytes (spare bits zero) and reads only the bytes its symbols occupy.
#define KV_PXCNV_LINES(name) void name(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& args);
KV_PXCNV_LINES(Cnv10_16_Lines) KV_PXCNV_LINES(Cnv10_8_Lines) KV_PXCNV_LINES(Cnv16_10_Lines) KV_PXCNV_LINES(Cnv8_10_Lines)
KV_PXCNV_LINES(Copy10_Lines)
KV_PXCNV_LINES(Uyvy10_Yuyv10_Lines) KV_PXCNV_LINES(Uyvy10_Yuyv16_Lines) KV_PXCNV_LINES(Uyvy10_Yuyv8_Lines)
KV_PXCNV_LINES(Uyvy10_Y10_Lines) KV_PXCNV_LINES(Y10_Uyvy10_Lines)
KV_PXCNV_LINES(Uyvy10_V210_Lines) KV_PXCNV_LINES(V210_Uyvy10_Lines)
KV_PXCNV_LINES(Uyvy10_Yuv422P10_Lines) KV_PXCNV_LINES(Uyvy10_Yuv422P16_Lines) KV_PXCNV_LINES(Uyvy10_Yuv422P8_Lines)
KV_PXCNV_LINES(Uyvy10_Yuv422P2_10_Lines) KV_PXCNV_LINES(Uyvy10_Yuv422P2_16_Lines) KV_PXCNV_LINES(Uyvy10_Yuv422P2_8_Lines)
KV_PXCNV_LINES(Yuv422P10_Uyvy10_Lines) KV_PXCNV_LINES(Yuv422P16_Uyvy10_Lines) KV_PXCNV_LINES(Yuv422P8_Uyvy10_Lines)
KV_PXCNV_LINES(Yuv422P2_10_Uyvy10_Lines) KV_PXCNV_LINES(Yuv422P2_16_Uyvy10_Lines) KV_PXCNV_LINES(Yuv422P2_8_Uyvy10_Lines)
KV_PXCNV_LINES(Uyvy10_Yuv420P2_10_Lines) KV_PXCNV_LINES(Yuv420P2_10_Uyvy10_Lines)
KV_PXCNV_LINES(Uyvy10_Rgb10_Lines) KV_PXCNV_LINES(Rgb10_Uyvy10_Lines)
KV_PXCNV_LINES(Uyvy10_Scale2_Lines) KV_PXCNV_LINES(Uyvy10_Scale4_Lines)
#undef KV_PXCNV_LINES

} // namespace PixelConversions::Detail
