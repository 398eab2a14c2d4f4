/*
 * Computes line sizes, alignment and plane counts in integer arithmetic, rounding partly filled
 * bytes, words and chroma pairs up.
 */
#include "pixel/MxLineLayout.h"

#include <kvapi/MxPixelFormat.h>

namespace Hlm1_0 {

int MxLineLayout::GetLineNumBytes(int format, int plane, int pixels, int alignment)
{
    const int n = pixels;
    int bytes = 0;
    switch (static_cast<MxPixelFormat>(format)) {
    case MxPixelFormat::Uyvy8:
    case MxPixelFormat::Yuyv8:
    case MxPixelFormat::Y16:
    case MxPixelFormat::Yuv422P2_16:
        bytes = 2 * n;
        break;
    case MxPixelFormat::Uyvy10:
    case MxPixelFormat::Uyvy10Nbo:
    case MxPixelFormat::Yuyv10:
        // Two 10-bit samples per pixel: 3 pixels are 60 bits, so 8 bytes.
        bytes = (20 * n + 7) / 8;
        break;
    case MxPixelFormat::Uyvy16:
    case MxPixelFormat::Yuyv16:
        bytes = 4 * n;
        break;
    case MxPixelFormat::Y8:
    case MxPixelFormat::Yuv422P2_8:
    case MxPixelFormat::Yuv420P2_8:
        bytes = n;
        break;
    case MxPixelFormat::Yuv422P8:
        // An odd last pixel still gets a chroma sample: 9 pixels give 5.
        bytes = plane == 0 ? n : (n + 1) / 2;
        break;
    case MxPixelFormat::Yuv422P16:
        bytes = plane == 0 ? 2 * n : 2 * ((n + 1) / 2);
        break;
    case MxPixelFormat::Bgr8:
        bytes = 3 * n;
        break;
    case MxPixelFormat::V210:
        // Three samples share a 32-bit word: 1280 pixels are 2560 samples, 854 words, 3416 bytes.
        bytes = ((2 * n + 2) / 3) * 4;
        break;
    default:
        return 0;
    }
    return RoundUp(bytes, alignment);
}

int MxLineLayout::RoundUp(int n, int alignment)
{
    if (alignment <= 0)
        return n;
    // Works for alignments that aren't powers of two as well. For 3416 and 128: 3543 - 3543 % 128
    // = 3543 - 87 = 3456.
    return n + alignment - 1 - ((n + alignment - 1) % alignment);
}

int MxLineLayout::GetNumPlanes(int format)
{
    switch (static_cast<MxPixelFormat>(format)) {
    case MxPixelFormat::Yuv422P8:
    case MxPixelFormat::Yuv422P16:
        return 3;
    case MxPixelFormat::Yuv422P2_8:
    case MxPixelFormat::Yuv422P2_16:
    case MxPixelFormat::Yuv420P2_8:
        return 2;
    // Lies inside the range tested below, so it needs its own case to give 0.
    case MxPixelFormat::Bgrx8:
        return 0;
    default:
        return format >= 0 && format <= ToInt(MxPixelFormat::V210) ? 1 : 0;
    }
}

} // namespace Hlm1_0
