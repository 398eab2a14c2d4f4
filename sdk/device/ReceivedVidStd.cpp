/*
 * Rewrites a detection result in place so that it describes the picture. A 2160p standard is
 * settled by the switch as link 1 of a single link; a 1080p standard is looked up together with
 * its payload byte and may become one link of a 2160p picture.
 */
#include "device/ReceivedVidStd.h"

#include <kvapi/KvVidStd.h>

namespace {

// A 1080p link whose payload identifier names a quad-link 2160p picture.
struct QuadLink {
    int m_Received;
    int m_Picture;
    uint32_t m_PayloadByte1;
};
constexpr QuadLink kQuadLinks[] = {
    {KVAPI_VIDSTD_1080P50, KVAPI_VIDSTD_2160P50, 0x97},
    {KVAPI_VIDSTD_1080P59_94, KVAPI_VIDSTD_2160P59_94, 0x97},
    {KVAPI_VIDSTD_1080P60, KVAPI_VIDSTD_2160P60, 0x97},
    {KVAPI_VIDSTD_1080P50B, KVAPI_VIDSTD_2160P50B, 0x98},
    {KVAPI_VIDSTD_1080P59_94B, KVAPI_VIDSTD_2160P59_94B, 0x98},
    {KVAPI_VIDSTD_1080P60B, KVAPI_VIDSTD_2160P60B, 0x98},
};

} // namespace

void MapReceivedVidStd(KvDetVidStdEx& detected)
{
    const auto payload = static_cast<uint32_t>(detected.m_PayloadId);
    // Set first, so a standard that matches nothing below ends with -1 in both fields and keeps
    // its m_VidStd.
    detected.m_LinkStd = -1;
    detected.m_LinkNum = -1;
    switch (detected.m_VidStd) {
    case KVAPI_VIDSTD_2160P50:
    case KVAPI_VIDSTD_2160P59_94:
    case KVAPI_VIDSTD_2160P60:
        detected.m_LinkStd = KVAPI_VIDLNK_4K_SMPTE2082;
        detected.m_LinkNum = 1;
        return;
    case KVAPI_VIDSTD_2160P23_98:
    case KVAPI_VIDSTD_2160P24:
    case KVAPI_VIDSTD_2160P25:
    case KVAPI_VIDSTD_2160P29_97:
    case KVAPI_VIDSTD_2160P30:
        detected.m_LinkStd = KVAPI_VIDLNK_4K_SMPTE2081;
        detected.m_LinkNum = 1;
        return;
    default:
        break;
    }
    for (const QuadLink& q : kQuadLinks) {
        // Both must match: 1080P50 with payload 0x40000097 becomes 2160P50 on link 2, while
        // 1080P50 with byte 0x98 stays as received.
        if (q.m_Received == detected.m_VidStd && (payload & 0xFF) == q.m_PayloadByte1) {
            detected.m_VidStd = q.m_Picture;
            detected.m_LinkStd = KVAPI_VIDLNK_4K_QUAD_2SI;
            // The link sits in the top two bits; shifted unsigned, link bits 2 are link 3.
            detected.m_LinkNum = static_cast<int>(payload >> 30) + 1;
            return;
        }
    }
}
