#pragma once
// The named converter kernels: one function per converter and processor level. Each converts the
// lines of one argument block and never fails; a block that does not describe the lines the
// converter needs (no symbols, a missing plane, too few or null line pointers) converts nothing.
// Vector kernels must only run where CpuFeatures reports their instruction set.

#include "pixel/PxCnvStepArgs.h"

namespace PixelConversions {

#define KV_PXCNV_KERNEL(name) void name(const PxCnvStepArgs* args);

// Sample width, plane by plane.
KV_PXCNV_KERNEL(Cnv10_16_Avx2) KV_PXCNV_KERNEL(Cnv10_16_Generic) KV_PXCNV_KERNEL(Cnv10_16_Reference) KV_PXCNV_KERNEL(Cnv10_16_Ssse3)
KV_PXCNV_KERNEL(Cnv10_8_Avx2) KV_PXCNV_KERNEL(Cnv10_8_Generic) KV_PXCNV_KERNEL(Cnv10_8_Reference) KV_PXCNV_KERNEL(Cnv10_8_Ssse3)
KV_PXCNV_KERNEL(Cnv16_10_Avx2) KV_PXCNV_KERNEL(Cnv16_10_Generic) KV_PXCNV_KERNEL(Cnv16_10_Reference) KV_PXCNV_KERNEL(Cnv16_10_Ssse3)
KV_PXCNV_KERNEL(Cnv8_10_Avx2) KV_PXCNV_KERNEL(Cnv8_10_Generic) KV_PXCNV_KERNEL(Cnv8_10_Reference) KV_PXCNV_KERNEL(Cnv8_10_Ssse3)
KV_PXCNV_KERNEL(Copy10_Generic) KV_PXCNV_KERNEL(Copy10_Reference)

// Packed 4:2:2, luma and V210. Uyvy10_Yuyv10 also serves Yuyv10_Uyvy10.
KV_PXCNV_KERNEL(Uyvy10_Yuyv10_Avx2) KV_PXCNV_KERNEL(Uyvy10_Yuyv10_Generic) KV_PXCNV_KERNEL(Uyvy10_Yuyv10_Reference) KV_PXCNV_KERNEL(Uyvy10_Yuyv10_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_Yuyv16_Ssse3) KV_PXCNV_KERNEL(Uyvy10_Yuyv8_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_Y10_Generic) KV_PXCNV_KERNEL(Uyvy10_Y10_Reference) KV_PXCNV_KERNEL(Uyvy10_Y10_Ssse3)
KV_PXCNV_KERNEL(Y10_Uyvy10_Generic) KV_PXCNV_KERNEL(Y10_Uyvy10_Reference) KV_PXCNV_KERNEL(Y10_Uyvy10_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_V210_Avx2) KV_PXCNV_KERNEL(Uyvy10_V210_Generic) KV_PXCNV_KERNEL(Uyvy10_V210_Reference) KV_PXCNV_KERNEL(Uyvy10_V210_Sse41)
KV_PXCNV_KERNEL(V210_Uyvy10_Generic) KV_PXCNV_KERNEL(V210_Uyvy10_Reference) KV_PXCNV_KERNEL(V210_Uyvy10_Sse41)

// Planar and semi-planar.
KV_PXCNV_KERNEL(Uyvy10_Yuv422P10_Avx2) KV_PXCNV_KERNEL(Uyvy10_Yuv422P10_Generic) KV_PXCNV_KERNEL(Uyvy10_Yuv422P10_Reference) KV_PXCNV_KERNEL(Uyvy10_Yuv422P10_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_Yuv422P2_10_Avx2) KV_PXCNV_KERNEL(Uyvy10_Yuv422P2_10_Generic) KV_PXCNV_KERNEL(Uyvy10_Yuv422P2_10_Reference) KV_PXCNV_KERNEL(Uyvy10_Yuv422P2_10_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_Yuv420P2_10_Avx2) KV_PXCNV_KERNEL(Uyvy10_Yuv420P2_10_Generic) KV_PXCNV_KERNEL(Uyvy10_Yuv420P2_10_Reference) KV_PXCNV_KERNEL(Uyvy10_Yuv420P2_10_Ssse3)
KV_PXCNV_KERNEL(Yuv422P10_Uyvy10_Generic) KV_PXCNV_KERNEL(Yuv422P10_Uyvy10_Reference) KV_PXCNV_KERNEL(Yuv422P10_Uyvy10_Ssse3)
KV_PXCNV_KERNEL(Yuv422P2_10_Uyvy10_Generic) KV_PXCNV_KERNEL(Yuv422P2_10_Uyvy10_Reference) KV_PXCNV_KERNEL(Yuv422P2_10_Uyvy10_Ssse3)
KV_PXCNV_KERNEL(Yuv420P2_10_Uyvy10_Generic) KV_PXCNV_KERNEL(Yuv420P2_10_Uyvy10_Reference) KV_PXCNV_KERNEL(Yuv420P2_10_Uyvy10_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_Yuv422P16_Ssse3) KV_PXCNV_KERNEL(Uyvy10_Yuv422P8_Ssse3) KV_PXCNV_KERNEL(Uyvy10_Yuv422P2_8_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_Yuv422P2_16_Avx2) KV_PXCNV_KERNEL(Uyvy10_Yuv422P2_16_Ssse3)
KV_PXCNV_KERNEL(Yuv422P16_Uyvy10_Ssse3) KV_PXCNV_KERNEL(Yuv422P8_Uyvy10_Ssse3)
KV_PXCNV_KERNEL(Yuv422P2_16_Uyvy10_Ssse3) KV_PXCNV_KERNEL(Yuv422P2_8_Uyvy10_Ssse3)

// RGB.
KV_PXCNV_KERNEL(Uyvy10_Rgb10_Avx2) KV_PXCNV_KERNEL(Uyvy10_Rgb10_Generic) KV_PXCNV_KERNEL(Uyvy10_Rgb10_Reference) KV_PXCNV_KERNEL(Uyvy10_Rgb10_Ssse3)
KV_PXCNV_KERNEL(Rgb10_Uyvy10_Generic) KV_PXCNV_KERNEL(Rgb10_Uyvy10_Reference) KV_PXCNV_KERNEL(Rgb10_Uyvy10_Ssse3)

// Downscalers.
KV_PXCNV_KERNEL(Uyvy10_Scale2_Generic) KV_PXCNV_KERNEL(Uyvy10_Scale2_Reference) KV_PXCNV_KERNEL(Uyvy10_Scale2_Ssse3)
KV_PXCNV_KERNEL(Uyvy10_Scale4_Generic) KV_PXCNV_KERNEL(Uyvy10_Scale4_Reference) KV_PXCNV_KERNEL(Uyvy10_Scale4_Ssse3)

#undef KV_PXCNV_KERNEL

// The fixed 12-bit coefficients of the portable YCbCr to RGB formula (also the tail of the vector
// kernels), with the offsets they subtract or add. They are the BT.2020 set whatever matrix a block
// carries: a user of another matrix must make the portable level read the block.
struct PxCnvPortableYccToRgb {
    static constexpr int kY = 4769, kCrR = 6876, kCbG = 767, kCrG = 2664, kCbB = 8773;
    static constexpr int kROffset = 934, kGOffset = 354, kBOffset = 1171;
};

} // namespace PixelConversions
