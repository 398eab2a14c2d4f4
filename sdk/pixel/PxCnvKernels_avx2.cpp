// AVX2 level of the named converters: two groups per iteration, one in each 128-bit lane.

#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvVectorKernels.h"

namespace PixelConversions {

// The generated names, such as Cnv10_8_Avx2, are the ones the test table refers to. A body with
// two template arguments must be put in parentheses, because the preprocessor would otherwise
// split it at the comma.
#define KV_AVX2_KERNEL(conv, shape, body) \
    void conv##_Avx2(const PxCnvStepArgs* args) { RunShape(args, shape, body); }

// The shape and the body must agree on the number of lines: SplitThree_Vec goes with kOneToThree,
// SplitTwo_Vec with kOneToTwo.
KV_AVX2_KERNEL(Cnv10_16, kPlaneWise1, Cnv10_16_Vec<VAvx2>)
KV_AVX2_KERNEL(Cnv10_8, kPlaneWise1, Cnv10_8_Vec<VAvx2>)
KV_AVX2_KERNEL(Cnv16_10, kPlaneWise1, Cnv16_10_Vec<VAvx2>)
KV_AVX2_KERNEL(Cnv8_10, kPlaneWise1, Cnv8_10_Vec<VAvx2>)
KV_AVX2_KERNEL(Uyvy10_Yuyv10, kOneToOne, (SwapPairs_Vec<VAvx2, Width::W10>))
KV_AVX2_KERNEL(Uyvy10_V210, kOneToOne, Uyvy10_V210_Vec<VAvx2>)
KV_AVX2_KERNEL(Uyvy10_Yuv422P10, kOneToThree, (SplitThree_Vec<VAvx2, Width::W10>))
KV_AVX2_KERNEL(Uyvy10_Yuv422P2_10, kOneToTwo, (SplitTwo_Vec<VAvx2, Width::W10>))
KV_AVX2_KERNEL(Uyvy10_Yuv422P2_16, kOneToTwo, (SplitTwo_Vec<VAvx2, Width::W16>))
KV_AVX2_KERNEL(Uyvy10_Yuv420P2_10, k420Split, Uyvy10_Yuv420P2_10_Vec<VAvx2>)
KV_AVX2_KERNEL(Uyvy10_Rgb10, kOneToOne, Uyvy10_Rgb10_Vec<VAvx2>)

#undef KV_AVX2_KERNEL

} // namespace PixelConversions
