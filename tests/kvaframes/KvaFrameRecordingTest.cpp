// Inputs fed by .kvsdi recordings, configured as a program would: the frames read through the PCIe HAL
// are the file's frames, in order and looped, and detection reports the recording's standard and the
// payload identifier its frames carry.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <kvapi/KvIoConfigList.h>

#include "KvaFrameTestSupport.h"
#include "device/KvaHal.h"
#include "frame/SdiPayloadId.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaConfig.h"
#include "hw/SimKvaVidStd.h"
#include "signal/KvsdiRecording.h"
#include "signal/SdiSignalGenerator.h"

namespace {

class KvaFrameRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = testing::TempDir() + "kva-recording-" + std::to_string(::getpid());
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override
    {
        SimHardware::RemoveAll();
        std::filesystem::remove_all(m_Folder);
    }
    std::string m_Folder;
};

TEST_F(KvaFrameRecordingTest, InputsCarryTheRecordedFramesLooped)
{
    // Port 1: 1080i50 stored 10-bit, two frames; port 2: 625i50 compressed from 16-bit, three frames.
    KvsdiRecordingOptions hd;
    hd.vidStd = KVAPI_VIDSTD_1080I50;
    hd.frames = 2;
    hd.bits = 10;
    hd.count = true;
    KvsdiRecordingOptions sd;
    sd.vidStd = KVAPI_VIDSTD_625I50;
    sd.frames = 3;
    sd.bits = 16;
    sd.compressed = true;
    std::string error;
    ASSERT_TRUE(WriteKvsdiRecording(m_Folder + "/hd.kvsdi", hd, error)) << error;
    ASSERT_TRUE(WriteKvsdiRecording(m_Folder + "/sd.kvsdi", sd, error)) << error;
    const std::string config = m_Folder + "/setup.xml";
    std::ofstream(config) << R"(<kvsim><kvacard default="1">
  <clock mode="stepped" start="1000000"/>
  <source kind="recording" path="hd.kvsdi" ports="1"/>
  <source kind="recording" path="sd.kvsdi" ports="2" phase="1234"/>
</kvacard></kvsim>)";
    std::vector<SimKvaFixture> cards;
    ASSERT_TRUE(SimKvaReadConfig(config, cards, error)) << error;
    ASSERT_TRUE(SimHardware::Install(cards));

    // What the files hold: the 10-bit file unpacked by the test, the compressed one as generated.
    KvVidStdInfo hdInfo{}, sdInfo{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, hdInfo), KVAPI_OK);
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_625I50, sdInfo), KVAPI_OK);
    std::vector<std::vector<uint16_t>> hdFrames, sdFrames(3);
    {
        const std::string hdPath = m_Folder + "/hd.kvsdi";
        std::vector<uint8_t> file(std::filesystem::file_size(hdPath));
        std::ifstream in(hdPath, std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size())));
        const size_t length = (static_cast<size_t>(hdInfo.m_NumSymsPerFrame) * 10 / 8 + 7) / 8 * 8;
        ASSERT_EQ(file.size(), 24 + 2 * length);
        for (int k = 0; k < 2; ++k)
            hdFrames.push_back(TestUnpack10(file.data() + 24 + k * length, static_cast<size_t>(hdInfo.m_NumSymsPerFrame)));
        SdiSignalGenerator gen(KVAPI_VIDSTD_625I50);
        for (auto& words : sdFrames)
            ASSERT_EQ(gen.NextFrame(words), KVAPI_OK);
    }

    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    const IoConfigItem sdStd = {2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, -1, -1};
    ASSERT_EQ(card.SetIoConfig(&sdStd, 1), KVAPI_OK);
    struct Input {
        int port;
        const KvVidStdInfo& info;
        const std::vector<std::vector<uint16_t>>& frames;
        int64_t phase;
        int lines;
        KvaHal hal;
    };
    Input inputs[] = {{0, hdInfo, hdFrames, 0, 1125, {}}, {1, sdInfo, sdFrames, 1234, 625, {}}};
    for (Input& in : inputs) {
        SCOPED_TRACE(in.port);
        int vidStd = 0, payload = 0, value = 0, link = 0;
        ASSERT_EQ(card.DetectVidStd(in.port, vidStd, payload, value, link), KVAPI_OK);
        EXPECT_EQ(vidStd, in.info.m_VidStd);
        EXPECT_EQ(static_cast<uint32_t>(payload), VidStd2PayloadId(in.info.m_VidStd, 0, 0, false));
        ASSERT_EQ(in.hal.Open(0, in.port, 0), KVAPI_OK);
        ASSERT_EQ(in.hal.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, in.port, 1));  // arms the capture
    }

    // Seven frames of each, the ports' boundaries taken in turn: the source frame a buffer holds
    // follows from its stamps (phase + i x period), and its content is that file frame, the recording
    // starting over after its last one.
    std::vector<int64_t> seen[2];
    for (int j = 0; j < 7; ++j) {
        for (Input& in : inputs) {
            SCOPED_TRACE(testing::Message() << "port " << in.port << ", frame " << j);
            const TestRegion raw{7, 1, in.lines, 10, false, false, false, 1, false, -1};
            int rawSize = 0;
            ASSERT_EQ(in.hal.GetTransferSize(TestPars(0, raw), rawSize), KVAPI_OK);
            // The HAL moves whole 32-byte units: the caller's room is rounded up.
            const int room = (rawSize + 31) / 32 * 32;
            TestMemory memory(static_cast<size_t>(room));
            const int64_t period = SimKvaPeriod(in.info.m_VidStd);
            ASSERT_TRUE(SimHardware::AdvanceFrames(0, in.port, 1));
            int64_t buffer = -1, start = 0, end = 0, value = j;
            int field = 0;
            ASSERT_EQ(in.hal.WaitFrameInterrupt(in.port, buffer, 1000, start, end, value, field), KVAPI_OK);
            EXPECT_EQ(value, j);
            ASSERT_EQ((start - in.phase) % period, 0);
            const int64_t index = (start - in.phase) / period;
            int size = room;
            ASSERT_EQ(in.hal.DmaReadFrame(memory.Data(), size, TestPars(buffer, raw)), KVAPI_OK);
            ASSERT_EQ(size, rawSize);
            const auto& expected = in.frames[static_cast<size_t>(index) % in.frames.size()];
            EXPECT_TRUE(TestTransferMatches(in.info, expected.data(), raw, memory.Data(), static_cast<size_t>(size)))
                << "source frame " << index;
            EXPECT_TRUE(memory.GuardIntact());
            seen[in.port].push_back(index);
        }
    }
    for (const auto& indexes : seen) {
        for (size_t k = 1; k < indexes.size(); ++k)
            EXPECT_EQ(indexes[k], indexes[k - 1] + 1);
    }
}

}  // namespace
