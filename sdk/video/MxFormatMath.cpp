/*
 * Answers size, plane, symbol-flag and frame-rate questions from numeric codes through switch
 * tables, with no state. Byte counts are computed in 64 bits, rounded up to the alignment and only
 * then narrowed to int. An unknown code yields 0 or -1 depending on the method.
 */
#include "video/MxFormatMath.h"

#include <climits>
#include <cstdint>

#include <kvapi/KvVidStd.h>

namespace {

// A size that does not fit becomes 0, the same answer as for an unknown format, whereas RoundUp
// saturates at INT_MAX.
int ClampBytes(int64_t bytes)
{
    return (bytes < 0 || bytes > INT_MAX) ? 0 : static_cast<int>(bytes);
}

int64_t RoundUp64(int64_t bytes, int64_t alignment)
{
    // This also keeps the modulo below from dividing by zero.
    if (alignment < 1)
        return bytes;
    // For 3836 and 256: 4091 - (4091 % 256) = 4091 - 251 = 3840.
    return bytes + alignment - 1 - ((bytes + alignment - 1) % alignment);
}

} // namespace

int MxFormatMath::GetLineNumBytes(int pixelFormat, int plane, int pixels, int alignment)
{
    if (pixels < 0)
        return 0;
    // Widened first, since 4 * n would overflow an int for large counts.
    const int64_t n = pixels;
    int64_t bytes = 0;
    switch (pixelFormat)
    {
    case 0: case 4: case 8: case 12: bytes = 2 * n; break;
    // 20 bits per pixel, rounded up to whole bytes: 1920 pixels give 4800, a single pixel gives 3.
    case 1: case 3: case 5: bytes = (20 * n + 7) / 8; break;
    case 2: case 6: bytes = 4 * n; break;
    case 7: case 11: case 13: bytes = n; break;
    // An odd width rounds the chroma plane up: 1919 pixels give 960 bytes.
    case 9: bytes = plane == 0 ? n : (n + 1) / 2; break;
    case 10: bytes = plane == 0 ? 2 * n : 2 * ((n + 1) / 2); break;
    case 14: bytes = 3 * n; break;
    // Three 10-bit samples share four bytes, at two samples per pixel: 1920 pixels give 3842 / 3 =
    // 1280 groups, or 5120 bytes.
    case 16: bytes = ((2 * n + 2) / 3) * 4; break;
    default: return 0;
    }
    return ClampBytes(RoundUp64(bytes, alignment));
}

int MxFormatMath::RoundUp(int bytes, int alignment)
{
    const int64_t r = RoundUp64(bytes, alignment);
    // The saturated value need not be a multiple of the alignment.
    return r > INT_MAX ? INT_MAX : static_cast<int>(r);
}

int MxFormatMath::GetNumPlanes(int pixelFormat)
{
    switch (pixelFormat)
    {
    case 9: case 10: return 3;
    case 11: case 12: case 13: return 2;
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 14: case 16: return 1;
    default: return 0;
    }
}

int MxFormatMath::PxFmt2SymFmt(int pixelFormat)
{
    switch (pixelFormat)
    {
    case 0: case 4: case 7: return 0x20;
    case 1: case 5: return 0x40;
    case 2: case 6: case 8: return 0x80;
    case 3: return 0x100;
    default: return -1;
    }
}

int MxFormatMath::GetFrameRate100(int vidStd)
{
    switch (vidStd)
    {
    case KVAPI_VIDSTD_2160P50: case KVAPI_VIDSTD_2160P50B: case KVAPI_VIDSTD_1080P50:
    case KVAPI_VIDSTD_1080P50B: case KVAPI_VIDSTD_720P50:
        return 5000;
    case KVAPI_VIDSTD_2160P59_94: case KVAPI_VIDSTD_2160P59_94B: case KVAPI_VIDSTD_1080P59_94:
    case KVAPI_VIDSTD_1080P59_94B: case KVAPI_VIDSTD_720P59_94:
        return 5994;
    case KVAPI_VIDSTD_2160P60: case KVAPI_VIDSTD_2160P60B: case KVAPI_VIDSTD_1080P60:
    case KVAPI_VIDSTD_1080P60B: case KVAPI_VIDSTD_720P60:
        return 6000;
    case KVAPI_VIDSTD_2160P23_98: case KVAPI_VIDSTD_1080P23_98: case KVAPI_VIDSTD_1080PSF23_98:
    case KVAPI_VIDSTD_720P23_98:
        return 2398;
    case KVAPI_VIDSTD_2160P24: case KVAPI_VIDSTD_1080P24: case KVAPI_VIDSTD_1080PSF24: case KVAPI_VIDSTD_720P24:
        return 2400;
    case KVAPI_VIDSTD_2160P25: case KVAPI_VIDSTD_1080I50: case KVAPI_VIDSTD_1080P25:
    case KVAPI_VIDSTD_1080PSF25: case KVAPI_VIDSTD_720P25: case KVAPI_VIDSTD_625I50:
        return 2500;
    case KVAPI_VIDSTD_2160P30: case KVAPI_VIDSTD_1080I60: case KVAPI_VIDSTD_1080P30:
    case KVAPI_VIDSTD_1080PSF30: case KVAPI_VIDSTD_720P30:
        return 3000;
    default:
        // The 29.97 codes are not listed above and land here, for example 86. A code in this range
        // that drops out of the lists would silently read as 2997.
        return (vidStd >= 48 && vidStd <= 87) ? 2997 : -1;
    }
}
