// Transfers out of the simulated card's buffers through the PCIe HAL, compared with the tests' own
// packer: every kind, width, order, scale and stride the card answers, and the requests it refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <kvapi/KvIoConfigList.h>

#include "KvaFrameTestSupport.h"
#include "device/KvaHal.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"
#include "signal/FrameSource.h"

namespace {

class KvaFrameTransferTest : public KvaFrameCardTest {
protected:
    // Port 1 at a standard, started, with one frame in buffer 0; its frame as the test makes it.
    void CaptureOne(int vidStd, int ioValue, int ioSub, KvVidStdInfo& info, std::vector<uint16_t>& frame)
    {
        ASSERT_TRUE(Frames().ChangeStandard(0, vidStd));
        const IoConfigItem std = {1, KVAPI_IOCONFIG_IOSTD, ioValue, ioSub, -1, -1};
        ASSERT_EQ(m_CardHal.SetIoConfig(&std, 1), KVAPI_OK);
        ASSERT_EQ(m_Port.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
        ASSERT_EQ(KvapiGetVidStdInfo(vidStd, info), KVAPI_OK);
        // The frame number from the burn-in of a 16-bit read of the whole frame.
        const TestRegion raw16{7, 1, info.m_NumLines, 16, false, false, false, 1, false, -1};
        TestMemory m(static_cast<size_t>(info.m_NumSymsPerFrame) * 2);
        int size = info.m_NumSymsPerFrame * 2;
        ASSERT_EQ(m_Port.DmaReadFrame(m.Data(), size, TestPars(0, raw16)), KVAPI_OK);
        const int64_t n = PatternSource::ReadBurnIn(info, reinterpret_cast<const uint16_t*>(m.Data()));
        ASSERT_GE(n, 0);
        frame = TestGeneratedFrame(vidStd, n);
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(std::memcmp(frame.data(), m.Data(), frame.size() * 2), 0);
    }
};

TEST_F(KvaFrameTransferTest, EveryFormAgainstTheTestsOwnPacker)
{
    struct Std {
        int vidStd, ioValue, ioSub;
    };
    const Std stds[] = {
        {KVAPI_VIDSTD_1080I50, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50},
        {KVAPI_VIDSTD_720P50, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_720P50},
        {KVAPI_VIDSTD_625I50, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50},
        {KVAPI_VIDSTD_1080P50, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50},
    };
    for (const Std& s : stds) {
        SCOPED_TRACE(s.vidStd);
        // HD and SD cover every path of the packer; the other rasters only change its sizes.
        if (kTestSanitized && s.vidStd != KVAPI_VIDSTD_1080I50 && s.vidStd != KVAPI_VIDSTD_625I50)
            continue;
        KvVidStdInfo info{};
        std::vector<uint16_t> frame;
        CaptureOne(s.vidStd, s.ioValue, s.ioSub, info, frame);
        if (HasFatalFailure())
            return;
        const int first = info.m_Field1[2], lines = info.m_Field1[3] - info.m_Field1[2] + 1;
        // Under a sanitizer the regions of many lines are strips: eight transferred lines of the
        // picture in every form from its first line, and whole lines and HANC from line 1 to the
        // same point, through the vertical blanking's packets and the burn-in line. The packer
        // treats every line alike, so each form, kind of line, stride and padding is still packed
        // and checked; the capture above has read and compared the whole frame.
        const auto pictureLines = [&](int scale) { return kTestSanitized ? 8 * scale : lines; };
        const int wholeLines = kTestSanitized ? first + 7 : info.m_NumLines;
        std::vector<TestRegion> regions;
        for (int bits : {8, 10, 16})
            for (int order = 0; order < 3; ++order)
                for (int scale : {1, 2, 4})
                    for (bool padded : {false, true}) {
                        TestRegion r{2, first, pictureLines(scale), bits, false, order == 1, order == 2, scale, false, -1};
                        if (padded) {
                            const int words = info.m_NumSymsActive / scale / (r.m_Luma ? 2 : 1);
                            r.m_Stride = ((words * bits + 7) / 8 + 31) / 32 * 32 + 32;
                        }
                        regions.push_back(r);
                    }
        // VANC with and without timing references, HANC, whole lines in both orders.
        for (bool trs : {false, true})
            regions.push_back({2, 1, first - 1, 16, false, false, false, 1, trs, -1});
        regions.push_back({2, 1, first - 1, 10, false, false, false, 1, true, -1});
        for (int bits : {10, 16})
            regions.push_back({1, 1, wholeLines, bits, false, false, false, 1, true, -1});
        regions.push_back({1, 3, 7, 8, false, false, false, 1, false, 2048});
        for (int bits : {8, 10, 16})
            for (bool yc : {false, true})
                regions.push_back({7, 1, wholeLines, bits, false, false, yc, 1, false, -1});
        for (const TestRegion& r : regions) {
            SCOPED_TRACE("kind " + std::to_string(r.m_Kind) + " bits " + std::to_string(r.m_Bits) + " luma " +
                         std::to_string(r.m_Luma) + " yc " + std::to_string(r.m_YcOrder) + " scale " +
                         std::to_string(r.m_Scale) + " stride " + std::to_string(r.m_Stride) + " trs " +
                         std::to_string(r.m_TimingRefs));
            // The size by the bit-by-bit packing of the words the region should carry.
            const std::vector<uint8_t> expected = TestPack(TestRegionWords(info, frame.data(), r), r);
            int size = 0;
            const FrameBufDmaPars pars = TestPars(16, r);  // frame 16 lives in buffer 0
            ASSERT_EQ(m_Port.GetTransferSize(pars, size), KVAPI_OK);
            ASSERT_EQ(static_cast<size_t>(size), expected.size());
            TestMemory m(static_cast<size_t>(size));
            int moved = (size + 31) / 32 * 32;
            ASSERT_EQ(m_Port.DmaReadFrame(m.Data(), moved, pars), KVAPI_OK);
            EXPECT_EQ(moved, size);
            EXPECT_EQ(std::memcmp(m.Data(), expected.data(), expected.size()), 0);
            EXPECT_TRUE(TestTransferMatches(info, frame.data(), r, m.Data(), static_cast<size_t>(size)));
            EXPECT_TRUE(m.GuardIntact());
        }
        ASSERT_EQ(m_Port.FrameCmd4(), KVAPI_OK);
    }
}

TEST_F(KvaFrameTransferTest, BadRequestsAnswerTheirStatus)
{
    ASSERT_EQ(m_Port.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
    const TestRegion video{2, 21, 540, 10, false, false, false, 1, false, 4800};
    struct Row {
        const char* what;
        std::function<void(FrameBufDmaPars&)> change;
        KVAPI_RESULT result;
    };
    const Row rows[] = {
        {"kind 0", [](FrameBufDmaPars& p) { p.m_Region = 0; }, KVAPI_E_NOT_SUPPORTED},
        {"kind 3", [](FrameBufDmaPars& p) { p.m_Region = 5; }, KVAPI_E_NOT_SUPPORTED},
        {"kind 4", [](FrameBufDmaPars& p) { p.m_Region = 3; }, KVAPI_E_NOT_SUPPORTED},
        {"kind 5", [](FrameBufDmaPars& p) { p.m_Region = 6; }, KVAPI_E_NOT_SUPPORTED},
        {"most significant bit first without the capability", [](FrameBufDmaPars& p) { p.m_DataFormat = 0x100; }, KVAPI_E_NOT_SUPPORTED},
        {"selection 1 code 2", [](FrameBufDmaPars& p) { p.m_Sel1 = 2; }, KVAPI_E_NOT_SUPPORTED},
        {"timing-reference code 1", [](FrameBufDmaPars& p) { p.m_Sel3 = 2; }, KVAPI_E_NOT_SUPPORTED},
        {"lines past the frame", [](FrameBufDmaPars& p) { p.m_StartLine = 1000; p.m_NumLines = 200; }, KVAPI_E_INVALID_ARG},
        {"line 0", [](FrameBufDmaPars& p) { p.m_StartLine = 0; }, KVAPI_E_INVALID_ARG},
        {"stride shorter than a line", [](FrameBufDmaPars& p) { p.m_Sel4 = 4768; }, KVAPI_E_INVALID_ARG},
        {"negative frame", [](FrameBufDmaPars& p) { p.SetFrame(-1); }, KVAPI_E_INVALID_ARG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FrameBufDmaPars p = TestPars(0, video);
        row.change(p);
        int size = 0;
        EXPECT_EQ(m_Port.GetTransferSize(p, size), row.result);
        TestMemory m(2592000);
        size = 2592000;
        EXPECT_EQ(m_Port.DmaReadFrame(m.Data(), size, p), row.result);
    }
    EXPECT_EQ(m_Port.FrameCmd20(16, 1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Port.FrameCmd20(-1, 1), KVAPI_E_INVALID_ARG);

    // A buffer shorter than the transfer gets what fits, reported as moved, and is counted.
    TestMemory small(1024);
    int size = 1024;
    ASSERT_EQ(m_Port.DmaReadFrame(small.Data(), size, TestPars(0, video)), KVAPI_OK);
    EXPECT_EQ(size, 1024);
    EXPECT_TRUE(small.GuardIntact());
    EXPECT_EQ(Frames().Counters(0).m_Truncated, 1);

    // Waits on a port not started.
    KvaHal other;
    ASSERT_EQ(other.Open(0, 1, 0), KVAPI_OK);
    int64_t a = 0, b = 0, c = 0, v = -1;
    int d = 0;
    EXPECT_EQ(other.WaitFrameInterrupt(1, a, 50, b, c, v, d), KVAPI_E_NOT_STARTED);
}

TEST_F(KvaFrameTransferTest, DirectTransfersUseTheCallersMemory)
{
    // A read lands in the caller's memory: the card writes it there through the request itself.
    ASSERT_EQ(m_Port.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
    const TestRegion raw{7, 1, 1125, 16, false, false, false, 1, false, -1};
    TestMemory m(11880000);
    int size = 11880000;
    m_Card->ClearTrace();
    ASSERT_EQ(m_Port.DmaReadFrame(m.Data(), size, TestPars(0, raw)), KVAPI_OK);
    EXPECT_EQ(size, 11880000);
    const SimKvaTraceEntry e = m_Card->Trace().back();
    EXPECT_EQ(e.m_OutRoom, 11880000u);
    EXPECT_EQ(e.m_Reply, 11880000u);
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info), KVAPI_OK);
    EXPECT_GE(PatternSource::ReadBurnIn(info, reinterpret_cast<const uint16_t*>(m.Data())), 0);

    // A write's bytes reach the card: written into buffer 5 of the output, read back from it.
    KvaHal out;
    ASSERT_EQ(out.Open(0, 4, 0), KVAPI_OK);
    const TestRegion video{2, 21, 540, 8, false, false, false, 1, false, -1};
    TestMemory w(2073600), r(2073600);
    for (int i = 0; i < 2073600; ++i)
        w.Data()[i] = static_cast<uint8_t>(i * 7 + 3);
    size = 2073600;
    ASSERT_EQ(out.DmaWriteFrame(w.Data(), size, TestPars(5, video)), KVAPI_OK);
    EXPECT_EQ(size, 2073600);
    size = 2073600;
    ASSERT_EQ(out.DmaReadFrame(r.Data(), size, TestPars(5, video)), KVAPI_OK);
    EXPECT_EQ(std::memcmp(w.Data(), r.Data(), 2073600), 0);
}

}  // namespace
