/*
 * Converts video-standard codes between the drivers' numbering and the SDK's by searching one
 * constant table, from either side. "None" and "unknown" are handled outside the table, because
 * the two numberings use -1 and 0 with opposite meanings. A compile-time check keeps the table
 * one-to-one, which is what makes the two searches inverse to each other.
 */
#include "device/DrvVidStd.h"

#include <kvapi/KvVidStd.h>

namespace {

// Keep the rows ascending by driver code, as DrvVidStdPairs promises its callers; the searches
// here do not depend on it. Change kNumDrvVidStdPairs together with the rows: one too many does
// not compile, while a missing one would leave a {0, 0} pair.
constexpr std::array<DrvVidStdPair, kNumDrvVidStdPairs> kPairs = {{
    {0x001, KVAPI_VIDSTD_1080PSF23_98},
    {0x002, KVAPI_VIDSTD_1080PSF24},
    {0x003, KVAPI_VIDSTD_1080PSF25},
    {0x004, KVAPI_VIDSTD_1080PSF29_97},
    {0x005, KVAPI_VIDSTD_1080PSF30},
    {0x006, KVAPI_VIDSTD_480P59_94},
    {0x007, KVAPI_VIDSTD_525P59_94},
    {0x008, KVAPI_VIDSTD_625P50},
    {0x100, KVAPI_VIDSTD_720P60},
    {0x102, KVAPI_VIDSTD_720P30},
    {0x104, KVAPI_VIDSTD_720P50},
    {0x106, KVAPI_VIDSTD_720P25},
    {0x108, KVAPI_VIDSTD_720P24},
    {0x10A, KVAPI_VIDSTD_1080P60},
    {0x10B, KVAPI_VIDSTD_1080P30},
    {0x10C, KVAPI_VIDSTD_1080P50},
    {0x10D, KVAPI_VIDSTD_1080P25},
    {0x110, KVAPI_VIDSTD_1080P24},
    {0x14A, KVAPI_VIDSTD_1080I60},
    {0x14C, KVAPI_VIDSTD_1080I50},
    {0x158, KVAPI_VIDSTD_625I50},
    {0x180, KVAPI_VIDSTD_720P59_94},
    {0x182, KVAPI_VIDSTD_720P29_97},
    {0x188, KVAPI_VIDSTD_720P23_98},
    {0x18A, KVAPI_VIDSTD_1080P59_94},
    {0x18B, KVAPI_VIDSTD_1080P29_97},
    {0x190, KVAPI_VIDSTD_1080P23_98},
    {0x1CA, KVAPI_VIDSTD_1080I59_94},
    {0x1D6, KVAPI_VIDSTD_525I59_94},
    {0x30A, KVAPI_VIDSTD_1080P60B},
    {0x30C, KVAPI_VIDSTD_1080P50B},
    {0x38A, KVAPI_VIDSTD_1080P59_94B},
    {0x1001, KVAPI_VIDSTD_2160P23_98},
    {0x1002, KVAPI_VIDSTD_2160P24},
    {0x1003, KVAPI_VIDSTD_2160P25},
    {0x1004, KVAPI_VIDSTD_2160P29_97},
    {0x1005, KVAPI_VIDSTD_2160P30},
    {0x1006, KVAPI_VIDSTD_2160P50},
    {0x1007, KVAPI_VIDSTD_2160P59_94},
    {0x1008, KVAPI_VIDSTD_2160P60},
}};

// Compares every pair with those after it, on both sides. A repeated code would stop the build;
// otherwise the searches would return the first match and hide the second.
constexpr bool PairsAreOneToOne()
{
    for (size_t i = 0; i < kPairs.size(); ++i)
        for (size_t j = i + 1; j < kPairs.size(); ++j)
            if (kPairs[i].m_DrvCode == kPairs[j].m_DrvCode || kPairs[i].m_VidStd == kPairs[j].m_VidStd)
                return false;
    return true;
}
static_assert(PairsAreOneToOne(), "each code may appear once on each side");

} // namespace

const std::array<DrvVidStdPair, kNumDrvVidStdPairs>& DrvVidStdPairs()
{
    return kPairs;
}

int DrvVidStdToVidStd(int drvCode)
{
    // "None" crosses over: driver -1 becomes 0 here, and VidStdToDrvVidStd turns 0 back into -1.
    if (drvCode == -1)
        return 0;
    for (const DrvVidStdPair& pair : kPairs)
        if (pair.m_DrvCode == drvCode)
            return pair.m_VidStd;
    // Unknown codes do not survive a round trip: driver code 9 gives -1, which converts back to 0.
    return -1;
}

int VidStdToDrvVidStd(int vidStd)
{
    if (vidStd == 0)
        return -1;
    for (const DrvVidStdPair& pair : kPairs)
        if (pair.m_VidStd == vidStd)
            return pair.m_DrvCode;
    return 0;
}
