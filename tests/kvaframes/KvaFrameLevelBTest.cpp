// A 3G level-B input: a card whose port 1 takes the level-B standards, fed by a 1080p50 level-B
// pattern. Detection, the frame pace and the frames' content through the PCIe HAL in stepped time.

#include <gtest/gtest.h>

#include <vector>

#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>

#include "KvaFrameTestSupport.h"
#include "device/KvaHal.h"
#include "frame/SdiPayloadId.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaVidStd.h"
#include "signal/FrameSource.h"

namespace {

// The ST 352 words of a line's luma stream (byte 1 in bits 0-7), in the order found.
std::vector<uint32_t> PayloadIdsOnLine(const KvVidStdInfo& info, const std::vector<uint16_t>& frame, int line)
{
    std::vector<uint32_t> ids;
    const uint16_t* row = frame.data() + static_cast<size_t>(line - 1) * static_cast<size_t>(info.m_NumSymsPerLine);
    auto y = [&](int k) { return row[2 * k + 1]; };
    for (int k = 0; k + 10 < info.m_NumSymsPerLine / 2; ++k) {
        if (y(k) == 0 && y(k + 1) == 0x3FF && y(k + 2) == 0x3FF && (y(k + 3) & 0xFF) == 0x41 && (y(k + 4) & 0xFF) == 1) {
            uint32_t id = 0;
            for (int b = 0; b < 4; ++b)
                id |= static_cast<uint32_t>(y(k + 6 + b) & 0xFF) << (8 * b);
            ids.push_back(id);
        }
    }
    return ids;
}

TEST(KvaFrameLevelBTest, ALevelBInputIsDetectedAndCapturedAtItsPace)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    for (int cap : {99, 101, 103})  // the level-B rows of the IO standard
        f.m_Ports[0].m_Caps |= KvCaps(cap);
    SimKvaSourceFixture source;
    source.m_VidStd = KVAPI_VIDSTD_1080P50B;
    source.m_Ports = {0};
    f.m_Sources.push_back(source);
    ASSERT_TRUE(SimHardware::Install({f}));

    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    int vidStd = 0, payload = 0, value = 0, link = 0;
    ASSERT_EQ(card.DetectVidStd(0, vidStd, payload, value, link), KVAPI_OK);
    EXPECT_EQ(vidStd, KVAPI_VIDSTD_1080P50B);
    EXPECT_EQ(static_cast<uint32_t>(payload), VidStd2PayloadId(KVAPI_VIDSTD_1080P50B, -1, 0, false));
    EXPECT_EQ(payload & 0xFF, 0x8A);
    const IoConfigItem levelB = {1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50B, -1, -1};
    ASSERT_EQ(card.SetIoConfig(&levelB, 1), KVAPI_OK);
    // A port without the level-B rows refuses the standard.
    const IoConfigItem onPort2 = {2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50B, -1, -1};
    EXPECT_NE(card.SetIoConfig(&onPort2, 1), KVAPI_OK);

    KvaHal port;
    ASSERT_EQ(port.Open(0, 0, 0), KVAPI_OK);
    ASSERT_EQ(port.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));

    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080P50B, info), KVAPI_OK);
    const TestRegion raw{7, 1, 1125, 16, false, false, false, 1, false, -1};
    int rawSize = 0;
    ASSERT_EQ(port.GetTransferSize(TestPars(0, raw), rawSize), KVAPI_OK);
    ASSERT_EQ(rawSize, info.m_NumSymsPerFrame * 2);
    TestMemory memory(static_cast<size_t>(rawSize));
    int64_t lastEnd = -1, lastBurnIn = -1;
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
        int64_t buffer = -1, start = 0, end = 0, frame = j;
        int field = 0;
        ASSERT_EQ(port.WaitFrameInterrupt(0, buffer, 1000, start, end, frame, field), KVAPI_OK);
        EXPECT_EQ(frame, j);
        // Whole 50 Hz frames, each reported as field 1 (the two halves are not told apart).
        EXPECT_EQ(end - start, SimKvaPeriod(KVAPI_VIDSTD_1080P50B));
        EXPECT_EQ(field, 1);
        if (lastEnd >= 0) {
            EXPECT_EQ(start, lastEnd);
        }
        lastEnd = end;
        int size = rawSize;
        ASSERT_EQ(port.DmaReadFrame(memory.Data(), size, TestPars(buffer, raw)), KVAPI_OK);
        ASSERT_EQ(size, rawSize);
        const auto* words = reinterpret_cast<const uint16_t*>(memory.Data());
        const std::vector<uint16_t> got(words, words + info.m_NumSymsPerFrame);
        const int64_t burnIn = PatternSource::ReadBurnIn(info, got.data());
        ASSERT_GE(burnIn, 0);
        if (lastBurnIn >= 0) {
            EXPECT_EQ(burnIn, lastBurnIn + 1);
        }
        lastBurnIn = burnIn;
        EXPECT_TRUE(TestTransferMatches(info, TestGeneratedFrame(KVAPI_VIDSTD_1080P50B, burnIn).data(), raw,
                                        memory.Data(), static_cast<size_t>(size)));
        // Level B carries an identifier for each of its two links, on neighbouring lines (one of
        // each link), the second with bit 30 set.
        std::vector<std::pair<int, uint32_t>> ids;
        for (int l = 1; l <= info.m_NumLines; ++l)
            for (uint32_t id : PayloadIdsOnLine(info, got, l))
                ids.push_back({l, id});
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[1].first, ids[0].first + 1);
        EXPECT_EQ((ids[0].second ^ ids[1].second), 1u << 30);
        for (const auto& id : ids) {
            EXPECT_EQ(id.second & ~(1u << 30), VidStd2PayloadId(KVAPI_VIDSTD_1080P50B, -1, 0, false));
        }
    }
    SimHardware::RemoveAll();
}

}  // namespace
