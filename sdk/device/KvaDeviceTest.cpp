// The detection tables of the older-PCIe device object on scripted detections.

#include <gtest/gtest.h>

#include <kvapi/KvVidStd.h>

#include "device/KvaDevice.h"

namespace {

// The rows fix which bits count: with 0x98 in the low byte, bit 14 must be set (0x4098 and 0xC098
// give 1, 0x8098 gives -1), and the upper half is ignored, so 0x8F00C097 reads like 0xC097.
TEST(KvaDeviceDetection, LinkStandardFromPayloadIdentifier)
{
    struct Row {
        uint32_t m_Word;
        int m_Link;
    };
    for (const Row& row : {Row{0x4098, 1}, Row{0xC098, 1}, Row{0xC097, 0}, Row{0xC0C0, 2}, Row{0xC0CE, 3},
                           Row{0x8F00C097, 0}, Row{0x0F00C0CE, 3}, Row{0x8098, -1}, Row{0xC099, -1}, Row{0, -1}}) {
        SCOPED_TRACE(row.m_Word);
        EXPECT_EQ(row.m_Link, KvaDevice::LinkStdFromPayloadId(row.m_Word));
    }
}

TEST(KvaDeviceDetection, LinkStandardFromVideoStandard)
{
    for (int v : {KVAPI_VIDSTD_2160P50, KVAPI_VIDSTD_2160P59_94, KVAPI_VIDSTD_2160P60})
        EXPECT_EQ(3, KvaDevice::LinkStdFromVidStd(v));
    // Walking the range by increment relies on the constants from 2160P23_98 to 2160P30 being
    // consecutive.
    for (int v = KVAPI_VIDSTD_2160P23_98; v <= KVAPI_VIDSTD_2160P30; ++v)
        EXPECT_EQ(2, KvaDevice::LinkStdFromVidStd(v));
    // The B form of 2160P50 implies no link standard, although its plain form gives 3.
    for (int v : {-1, KVAPI_VIDSTD_1080P50, KVAPI_VIDSTD_2160P50B})
        EXPECT_EQ(-1, KvaDevice::LinkStdFromVidStd(v));
}

// Some 1080 rows become their 2160 counterpart, depending on the payload word: 1080P50 with 0xC097
// turns into 2160P50, while with 0xC098 it stays and the link values read -1. The expected link
// number is the top two payload bits plus one, so 0xC000C097 gives 4.
TEST(KvaDeviceDetection, RecordCompletedFromTheDetectedStandard)
{
    struct Row {
        int m_VidStd;
        uint32_t m_Payload;
        int m_ExpVidStd, m_ExpLink, m_ExpNum;
    };
    const Row rows[] = {
        {KVAPI_VIDSTD_2160P50, 0, KVAPI_VIDSTD_2160P50, 3, 1},
        {KVAPI_VIDSTD_2160P60, 0, KVAPI_VIDSTD_2160P60, 3, 1},
        {KVAPI_VIDSTD_1080P50, 0x0000C097, KVAPI_VIDSTD_2160P50, 0, 1},
        // Top bits 10: link 3. A signed shift of this word would give link -1.
        {KVAPI_VIDSTD_1080P59_94, 0x8000C097, KVAPI_VIDSTD_2160P59_94, 0, 3},
        {KVAPI_VIDSTD_1080P60, 0xC000C097, KVAPI_VIDSTD_2160P60, 0, 4},
        {KVAPI_VIDSTD_1080P50B, 0x4000C098, KVAPI_VIDSTD_2160P50B, 0, 2},
        {KVAPI_VIDSTD_1080P59_94B, 0x0000C098, KVAPI_VIDSTD_2160P59_94B, 0, 1},
        {KVAPI_VIDSTD_1080P60B, 0x0000C098, KVAPI_VIDSTD_2160P60B, 0, 1},
        {KVAPI_VIDSTD_1080P50, 0x0000C098, KVAPI_VIDSTD_1080P50, -1, -1},
        {KVAPI_VIDSTD_1080P50B, 0x0000C097, KVAPI_VIDSTD_1080P50B, -1, -1},
        {KVAPI_VIDSTD_2160P23_98, 0, KVAPI_VIDSTD_2160P23_98, 2, 1},
        {KVAPI_VIDSTD_2160P30, 0, KVAPI_VIDSTD_2160P30, 2, 1},
        {KVAPI_VIDSTD_1080P30, 0x0000C0C0, KVAPI_VIDSTD_2160P30, 2, 1},
        {KVAPI_VIDSTD_1080P30, 0x0000C097, KVAPI_VIDSTD_1080P30, -1, -1},
        {-1, 0, -1, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.m_VidStd) + "/" + std::to_string(row.m_Payload));
        KvDetVidStdEx d{row.m_VidStd, -1, -1, static_cast<int32_t>(row.m_Payload), 0, 0};
        KvaDevice::CompleteDetection(d);
        EXPECT_EQ(d.m_VidStd, row.m_ExpVidStd);
        EXPECT_EQ(d.m_LinkStd, row.m_ExpLink);
        EXPECT_EQ(d.m_LinkNum, row.m_ExpNum);
        // The record holds the word signed; comparing it as unsigned shows that it came through
        // unchanged even with the top bit set.
        EXPECT_EQ(static_cast<uint32_t>(d.m_PayloadId), row.m_Payload);
    }
}

} // namespace
