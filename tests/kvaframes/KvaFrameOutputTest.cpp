// The simulated card's output road through the PCIe HAL: black pre-fill, play-out at the output
// clock, the next-frame latch, the log of sent frames and an input looped back from the output.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <kvapi/KvIoConfigList.h>

#include "KvaFrameTestSupport.h"
#include "device/KvaHal.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"

namespace {

constexpr int kOutput = 4;
constexpr int64_t kPeriod = 2160000;

// A field of 8-bit UYVY: every byte pair (c, y), 32-byte aligned.
struct Picture {
    Picture(uint8_t c, uint8_t y) : m_Bytes(2073600 + 32)
    {
        m_Data = m_Bytes.data() + (32 - reinterpret_cast<uintptr_t>(m_Bytes.data()) % 32) % 32;
        for (int i = 0; i < 2073600; i += 2) {
            m_Data[i] = c;
            m_Data[i + 1] = y;
        }
    }
    std::vector<uint8_t> m_Bytes;
    uint8_t* m_Data;
};

class KvaFrameOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Card = TestInstallSteppedCard();
        ASSERT_NE(m_Card, nullptr);
        ASSERT_EQ(m_Out.Open(0, kOutput, 0), KVAPI_OK);
    }
    void TearDown() override
    {
        m_Out.Close();
        SimHardware::RemoveAll();
    }
    SimKvaFrames& Frames() { return m_Card->Card().Frames(); }

    // Both fields of a buffer, 8-bit UYVY as the engine's video writes.
    void WritePicture(int buffer, uint8_t c, uint8_t y)
    {
        const Picture pic(c, y);
        for (int first : {21, 584}) {
            const TestRegion field{2, first, 540, 8, false, false, false, 1, false, -1};
            int size = 2073600;
            ASSERT_EQ(m_Out.DmaWriteFrame(pic.m_Data, size, TestPars(buffer, field)), KVAPI_OK);
            ASSERT_EQ(size, 2073600);
        }
    }

    std::shared_ptr<SimKvaDriver> m_Card;
    KvaHal m_Out;
};

TEST_F(KvaFrameOutputTest, FramesGoOutInOrderAtTheOutputClock)
{
    WritePicture(15, 128, 16);  // black first
    ASSERT_EQ(m_Out.FrameCmd24(15, 0, false, false, 0, 0x0105C985, 0, false), KVAPI_OK);
    EXPECT_EQ(Frames().StartValues(kOutput)[3], 0x0105C985);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, kOutput, 1));  // play-out starts
    // Every buffer is used at least once, and the most of them twice.
    constexpr int kFrames = kTestSanitized ? 20 : 40;
    for (int k = 0; k < kFrames; ++k) {
        const int b = k % 15;
        WritePicture(b, static_cast<uint8_t>(100 + k), static_cast<uint8_t>(20 + k));
        ASSERT_EQ(m_Out.FrameCmd20(b, 1), KVAPI_OK);
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, kOutput, 1));
        int64_t buffer = -1, start = 0, end = 0, frame = k;
        int field = 0;
        ASSERT_EQ(m_Out.WaitFrameInterrupt(kOutput, buffer, 100, start, end, frame, field), KVAPI_OK);
        EXPECT_EQ(frame, k);
        EXPECT_EQ(buffer, k == 0 ? 15 : (k - 1) % 15);
    }
    const std::vector<SimKvaTxRecord> log = Frames().Transmitted(kOutput);
    ASSERT_EQ(log.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(log[0].m_Buffer, 15);
    for (size_t k = 1; k < log.size(); ++k) {
        EXPECT_EQ(log[k].m_Buffer, static_cast<int>((k - 1) % 15));
        EXPECT_EQ(log[k].m_Frame, log[k - 1].m_Frame + 1);
        EXPECT_EQ(log[k].m_Start, log[k - 1].m_End);
        EXPECT_EQ(log[k].m_End - log[k].m_Start, kPeriod);
        EXPECT_NE(log[k].m_Hash, log[k - 1].m_Hash);
    }
    const SimKvaPortCounters c = Frames().Counters(kOutput);
    EXPECT_EQ(c.m_Repeats, 0);
    EXPECT_EQ(c.m_Tearing, 0);
    EXPECT_EQ(c.m_UnwrittenShown, 0);

    // A writer that falls behind repeats the shown frame rather than an old one.
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, kOutput, 2));
    EXPECT_EQ(Frames().Counters(kOutput).m_Repeats, 1);
    EXPECT_EQ(Frames().Transmitted(kOutput).back().m_Buffer, (kFrames - 1) % 15);
}

TEST_F(KvaFrameOutputTest, LoopBackReturnsTheWrittenPictureWithValidCrcs)
{
    ASSERT_GE(Frames().Loopback(0, kOutput), 0);
    KvaHal in;
    ASSERT_EQ(in.Open(0, 0, 0), KVAPI_OK);
    ASSERT_EQ(in.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    WritePicture(15, 128, 16);
    WritePicture(3, 180, 90);
    ASSERT_EQ(m_Out.FrameCmd24(15, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_EQ(m_Out.FrameCmd20(3, 1), KVAPI_OK);
    // Play-out starts with black; buffer 3 is sent in the period after, and the input completes it.
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, kOutput, 3));
    int64_t buffer = -1, start = 0, end = 0, frame = 1;
    int field = 0;
    ASSERT_EQ(in.WaitFrameInterrupt(0, buffer, 100, start, end, frame, field), KVAPI_OK);

    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info), KVAPI_OK);
    const TestRegion raw{7, 1, 1125, 16, false, false, false, 1, false, -1};
    std::vector<uint8_t> mem(11880000 + 32);
    uint8_t* at = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32;
    int size = 11880000;
    ASSERT_EQ(in.DmaReadFrame(at, size, TestPars(buffer, raw)), KVAPI_OK);
    std::vector<uint16_t> words(static_cast<size_t>(info.m_NumSymsPerFrame));
    std::memcpy(words.data(), at, words.size() * 2);
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const int perLine = info.m_NumSymsPerLine;
    for (int line : {21, 300, 560, 584, 1123}) {
        const uint16_t* act = words.data() + static_cast<size_t>(line - 1) * static_cast<size_t>(perLine) + activeAt;
        EXPECT_EQ(act[0], 180 << 2);
        EXPECT_EQ(act[1], 90 << 2);
        EXPECT_EQ(act[3838], 180 << 2);
    }
    // The CRC in the EAV group of each line covers the line before's active words and its own first six.
    int bad = 0;
    for (int row = 1; row < info.m_NumLines; ++row) {
        const uint16_t* prev = words.data() + static_cast<size_t>(row - 1) * static_cast<size_t>(perLine) + activeAt;
        const uint16_t* eav = words.data() + static_cast<size_t>(row) * static_cast<size_t>(perLine);
        for (int s = 0; s < 2; ++s) {
            std::vector<uint16_t> covered(prev, prev + info.m_NumSymsActive);
            covered.insert(covered.end(), eav, eav + 12);
            const uint32_t crc = TestLineCrc(covered.data(), covered.size(), s);
            if ((eav[12 + s] & 0x1FF) != (crc & 0x1FF) || (eav[14 + s] & 0x1FF) != (crc >> 9))
                ++bad;
        }
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
