// SSSE3 level of the named converters.

#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvVectorKernels.h"

namespace PixelConversions {

// Joins conv with _Ssse3 to name the kernel, so Cnv10_8 defines Cnv10_8_Ssse3, and hands RunShape
// the shape and the vector body. The body has to arrive as one macro argument: a template name
// with two arguments needs its own parentheses, or the preprocessor would split it at the comma
// and the macro call would not compile.
#define KV_SSSE3_KERNEL(conv, shape, body) \
    void conv##_Ssse3(const PxCnvStepArgs* args) { RunShape(args, shape, body); }

// Shape and body have to agree on the lines they work on: Uyvy10_Yuv422P8 pairs kOneToThree with
// SplitThree_Vec, Yuv422P8_Uyvy10 pairs kThreeToOne with MergeThree_Vec. Converters that differ
// just in sample width share a body and choose the width by template argument. The V210 packings
// are not in this list because they are built at the SSE4.1 level.
KV_SSSE3_KERNEL(Cnv10_16, kPlaneWise1, Cnv10_16_Vec<VSse>)
KV_SSSE3_KERNEL(Cnv10_8, kPlaneWise1, Cnv10_8_Vec<VSse>)
KV_SSSE3_KERNEL(Cnv16_10, kPlaneWise1, Cnv16_10_Vec<VSse>)
KV_SSSE3_KERNEL(Cnv8_10, kPlaneWise1, Cnv8_10_Vec<VSse>)
KV_SSSE3_KERNEL(Uyvy10_Yuyv10, kOneToOne, (SwapPairs_Vec<VSse, Width::W10>))
KV_SSSE3_KERNEL(Uyvy10_Yuyv16, kOneToOne, (SwapPairs_Vec<VSse, Width::W16>))
KV_SSSE3_KERNEL(Uyvy10_Yuyv8, kOneToOne, (SwapPairs_Vec<VSse, Width::W8>))
KV_SSSE3_KERNEL(Uyvy10_Y10, kOneToOne, Uyvy10_Y10_Vec<VSse>)
KV_SSSE3_KERNEL(Y10_Uyvy10, kOneToOne, Y10_Uyvy10_Vec<VSse>)
KV_SSSE3_KERNEL(Uyvy10_Yuv422P10, kOneToThree, (SplitThree_Vec<VSse, Width::W10>))
KV_SSSE3_KERNEL(Uyvy10_Yuv422P16, kOneToThree, (SplitThree_Vec<VSse, Width::W16>))
KV_SSSE3_KERNEL(Uyvy10_Yuv422P8, kOneToThree, (SplitThree_Vec<VSse, Width::W8>))
KV_SSSE3_KERNEL(Uyvy10_Yuv422P2_10, kOneToTwo, (SplitTwo_Vec<VSse, Width::W10>))
KV_SSSE3_KERNEL(Uyvy10_Yuv422P2_16, kOneToTwo, (SplitTwo_Vec<VSse, Width::W16>))
KV_SSSE3_KERNEL(Uyvy10_Yuv422P2_8, kOneToTwo, (SplitTwo_Vec<VSse, Width::W8>))
KV_SSSE3_KERNEL(Yuv422P10_Uyvy10, kThreeToOne, (MergeThree_Vec<VSse, Width::W10>))
KV_SSSE3_KERNEL(Yuv422P16_Uyvy10, kThreeToOne, (MergeThree_Vec<VSse, Width::W16>))
KV_SSSE3_KERNEL(Yuv422P8_Uyvy10, kThreeToOne, (MergeThree_Vec<VSse, Width::W8>))
KV_SSSE3_KERNEL(Yuv422P2_10_Uyvy10, kTwoToOne, (MergeTwo_Vec<VSse, Width::W10>))
KV_SSSE3_KERNEL(Yuv422P2_16_Uyvy10, kTwoToOne, (MergeTwo_Vec<VSse, Width::W16>))
KV_SSSE3_KERNEL(Yuv422P2_8_Uyvy10, kTwoToOne, (MergeTwo_Vec<VSse, Width::W8>))
KV_SSSE3_KERNEL(Uyvy10_Yuv420P2_10, k420Split, Uyvy10_Yuv420P2_10_Vec<VSse>)
KV_SSSE3_KERNEL(Yuv420P2_10_Uyvy10, k420Merge, Yuv420P2_10_Uyvy10_Vec<VSse>)
KV_SSSE3_KERNEL(Uyvy10_Rgb10, kOneToOne, Uyvy10_Rgb10_Vec<VSse>)
KV_SSSE3_KERNEL(Rgb10_Uyvy10, kOneToOne, Rgb10_Uyvy10_Vec<VSse>)
KV_SSSE3_KERNEL(Uyvy10_Scale2, kPlaneWise2, Uyvy10_Scale2_Vec<VSse>)
KV_SSSE3_KERNEL(Uyvy10_Scale4, kPlaneWise4, Uyvy10_Scale4_Vec<VSse>)

#undef KV_SSSE3_KERNEL

} // namespace PixelConversions
