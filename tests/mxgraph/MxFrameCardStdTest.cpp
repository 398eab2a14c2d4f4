// The analyser's row over the simulated card on the standards it meets (interlaced and 3G HD, 720p,
// SD): every DMA buffer takes what the card moves, and the frame reads back the card's own picture,
// audio and packets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "KvaFrameTestSupport.h"
#include "MxGraphTestSupport.h"
#include "device/IDevice.h"
#include "frame/MxAncTestSupport.h"
#include "frame/MxDataBuf.h"
#include "frame/MxRowConfig.h"
#include "hw/SimHardware.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxControlState.h"
#include "matrix/MxDmaData.h"
#include "signal/FrameSource.h"
#include "signal/SdiSignalGenerator.h"
#include "startup/KvProcessTables.h"

using namespace Hlm1_0;

namespace {

// One row of the parameter table: the simulated source and the port must agree, so m_VidStd picks
// the signal while m_IoStd and m_IoSubStd configure the input to receive that same signal.
struct StdCase
{
    // Becomes part of the test's name after an "s" (s1080i50), so it must be unique in the table
    // and hold just letters, digits or underscores, as gtest demands.
    const char* m_Name;
    int m_VidStd;
    int m_IoStd;    // the port's I/O standard and ...
    int m_IoSubStd; // ... its sub-value for the standard
};

// Puts a one-port card, an attached and started channel and an engine over it in place for each
// standard. The frame stays in the card's buffer 0, where the test reads it twice: directly
// through the channel for reference, and through the engine's DMA and decode.
class MxFrameCardStdTest : public ::testing::TestWithParam<StdCase>
{
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void SetUp() override
    {
        const StdCase& c = GetParam();
        SimKvaSourceFixture source;
        source.m_VidStd = c.m_VidStd;
        source.m_Ports = {0};
        // Assigned inside the assertion so that TearDown has the pointer to release even when a
        // later step of SetUp fails.
        ASSERT_NE(m_Dev = InstallSteppedCard(source), nullptr);
        ASSERT_EQ(m_Channel.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK);
        IoConfigItem io{-1, KVAPI_IOCONFIG_IOSTD, c.m_IoStd, c.m_IoSubStd, -1, -1};
        ASSERT_EQ(m_Channel.SetIoConfig(io), KVAPI_OK);
        ASSERT_EQ(m_Channel.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
        // The card has to be advanced after Start for buffer 0 to hold a frame. The test advances
        // it no further, so the burn-in read and the later DMA see the same frame.
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
        ASSERT_EQ(KvapiGetVidStdInfo(c.m_VidStd, m_Info), KVAPI_OK);
    }
    void TearDown() override
    {
        // The channel lets go of the device before the test's own release, which must return 0:
        // nothing else may still hold the card. TearDown also runs after a failed SetUp, hence the
        // null check.
        m_Channel.Detach();
        if (m_Dev != nullptr)
        {
            EXPECT_EQ(m_Dev->Release(), 0);
        }
        SimHardware::RemoveAll();
    }
    // The number the card burnt into the picture of buffer 0, read past the engine.
    int64_t CardFrameNumber()
    {
        std::vector<uint8_t> line(8192 + 32);
        // Moves up to the next 32-byte boundary: an address ending 20 past one moves by 12, an
        // aligned one by 0 thanks to the outer modulo. The 32 spare bytes cover the largest move,
        // 31, so 8192 bytes always remain.
        uint8_t* at = line.data() + (32 - reinterpret_cast<uintptr_t>(line.data()) % 32) % 32;
        KvFrameBufTrParsVideo vp(1, 1, -1, 0);
        vp.SetTransfer(0, at, 8192, KV_FRAMEBUF_FMT_10B, PatternSource::BurnInLine(m_Info), 1);
        if (m_Channel.ReadVideo(vp, 200) != KVAPI_OK)
            return -1;
        // The unpacked vector is a temporary that lives until the end of the full expression, so
        // its pointer is valid during the call but must not be kept.
        return PatternSource::ReadBurnInActive(m_Info,
                                               TestUnpack10(at, static_cast<size_t>(m_Info.m_NumSymsActive)).data());
    }

    IDevice* m_Dev = nullptr;
    // Declaration order matters: m_Pre is built on m_Channel and m_Engine on m_Pre, and
    // destruction runs in reverse, so neither outlives what it refers to.
    HdChannelPcie m_Channel{false};
    GraphPreProcess m_Pre{m_Channel, 1};
    GraphEngine m_Engine{&m_Pre};
    KvVidStdInfo m_Info{};
};

TEST_P(MxFrameCardStdTest, AnalyserRowReadsTheCardsSignal)
{
    KvMxRowConfig row = MxAncReceiverRow();
    row.m_VideoEnable = true;
    row.m_PixelFormat = 1;
    row.m_LineAlignment = 8;
    MxFrameCollPool pool;
    pool.m_VidStd = GetParam().m_VidStd;
    MxRowConfig* config = MxRowConfig::Create(row);
    pool.AddConfig(config, 0);
    // Drops the test's own reference; the collection is made afterwards from what the pool holds.
    config->Release();
    MxEngineCollectionMaker maker(m_Engine);
    MxFrameCollection* coll = maker.Make(pool, 0);
    ASSERT_NE(coll, nullptr);
    MxFrameImpl& frame = *coll->GetFrame(0);
    // Read before the engine runs, because activation, the burn-in check and the expected audio
    // samples all start from this number.
    const int64_t number = CardFrameNumber();
    ASSERT_GE(number, 0);

    // Each buffer holds at least what the card says it moves; the transfers then all succeed (none
    // is refused as too small).
    for (MxActionDma* a : frame.m_pInDma->GetActions())
    {
        const KvFrameBufTrPars& p = *a->GetTransferPars();
        SCOPED_TRACE("kind " + std::to_string(p.m_Kind) + " line " + std::to_string(p.m_StartLine));
        // Just the ANC query fills in a second size; for the other kinds it stays 0.
        int bytes = 0, second = 0;
        // m_Kind is the tag that makes the unchecked downcasts valid. The last branch takes
        // whatever is neither video nor ANC as raw.
        if (p.m_Kind == KV_FRAMEBUF_TR_VIDEO)
            ASSERT_EQ(m_Channel.GetVideoSize(static_cast<const KvFrameBufTrParsVideo&>(p), bytes), KVAPI_OK);
        else if (p.m_Kind == KV_FRAMEBUF_TR_ANC2)
            ASSERT_EQ(m_Channel.GetAncSize(static_cast<const KvFrameBufTrParsAnc2&>(p), bytes, second), KVAPI_OK);
        else
            ASSERT_EQ(m_Channel.GetRawSize(static_cast<const KvFrameBufTrParsRaw&>(p), bytes), KVAPI_OK);
        EXPECT_GT(bytes, 0);
        // An ANC buffer must hold both parts together. A negative second size counts as 0, so it
        // can't lower the requirement.
        EXPECT_GE(a->GetDataBuf()->GetSize(), bytes + std::max(second, 0));
    }
    ASSERT_EQ(coll->Activate(number, 0), 1);
    ASSERT_EQ(RunDma(frame, 0, m_Channel), KVAPI_OK);
    ASSERT_EQ(RunDecode(frame), KVAPI_OK);

    const bool twoFields = m_Info.m_Field2[0] > 0;
    const int activeLines = m_Info.m_Field1[3] - m_Info.m_Field1[2] + 1;
    for (int f = 0; f < (twoFields ? 2 : 1); ++f)
    {
        SCOPED_TRACE("field " + std::to_string(f + 1));
        const MxVideoPlane& p = frame.m_Video[f].m_Planes[0];
        ASSERT_NE(p.m_pData, nullptr);
        EXPECT_EQ(frame.m_Video[f].m_Height, activeLines);
        // 10-bit pairs back to back, the line aligned to 32 (the row's 8 resolved).
        EXPECT_EQ(p.m_Stride, (m_Info.m_NumSymsActive / 2 * 5 / 2 + 31) / 32 * 32);
        // The card's 75 % bars at the middle of each bar, on a line past the burn-in.
        const std::vector<uint16_t> words =
            TestUnpack10(p.m_pData + static_cast<size_t>(p.m_Stride) * 10, static_cast<size_t>(m_Info.m_NumSymsActive));
        const int pixels = m_Info.m_NumSymsActive / 2;
        for (int b = 0; b < 8; ++b)
        {
            SCOPED_TRACE("bar " + std::to_string(b));
            // Index of a two-pixel group, not of a pixel: the middle of bar b is at pixel
            // (2b+1)/16 of the width, halved. With 1920 pixels, bar 0 gives group 60, which is
            // pixel 120 of a bar 240 wide. Each group is four words, in the order Cb, Y, Cr, Y.
            const size_t pair = static_cast<size_t>((2 * b + 1) * pixels / 32);
            const SdiBarLevels want = SdiSignalGenerator::BarLevels(m_Info.m_IsHd, b);
            EXPECT_EQ(words[4 * pair], want.cb);
            EXPECT_EQ(words[4 * pair + 1], want.y);
            EXPECT_EQ(words[4 * pair + 2], want.cr);
            EXPECT_EQ(words[4 * pair + 3], want.y);
        }
    }
    const MxVideoPlane& first = frame.m_Video[0].m_Planes[0];
    // The first picture line of field 1 carries the burn-in, so a match proves that the engine
    // delivered the very frame read directly before.
    EXPECT_EQ(PatternSource::ReadBurnInActive(
                  m_Info, TestUnpack10(first.m_pData, static_cast<size_t>(m_Info.m_NumSymsActive)).data()),
              number);

    // The card's 16 tones, sample for sample, with their channel status.
    const SdiSignalGenerator gen(GetParam().m_VidStd);
    // Samples are numbered from the start of the signal, so the tone's phase at this frame depends
    // on how many came before it. A frame's length is the difference between two such counts,
    // which follows the standard's frame rate.
    const int64_t before = gen.SamplesBefore(number);
    int wrong = 0;
    for (int c = 0; c < 16; ++c)
    {
        SCOPED_TRACE("channel " + std::to_string(c));
        const KvMxAudioChannel& chn = frame.m_AudioChannels[static_cast<size_t>(c)];
        ASSERT_EQ(chn.m_NumValid, static_cast<int>(gen.SamplesBefore(number + 1) - before));
        // Mismatches are summed over all channels and checked once after the loop, so a shifted
        // tone gives one failure instead of one per sample.
        for (int i = 0; i < chn.m_NumValid; ++i)
            wrong += static_cast<int32_t>(chn.m_pBuf[i]) != gen.ToneSample(c, before + i);
        EXPECT_TRUE(chn.m_Status.m_Valid);
        // 24 bytes are one whole channel status block, 192 bits.
        EXPECT_EQ(std::memcmp(chn.m_Status.m_Bytes, gen.ChannelStatus(c).m_Bytes, 24), 0);
    }
    EXPECT_EQ(wrong, 0);

    // DID 0x41 with SDID 0x01 is the SDI payload identifier packet. Finding it in either list is
    // enough, and table 0 is the one to search as the source has a single link.
    bool payloadId = false;
    for (int kind : {2, 4})
        for (const MxAncTocEntry& e : frame.m_pCommon->m_AncToc[0].GetList(kind))
            payloadId |= e.m_Did == 0x41 && e.m_Sdid == 0x01;
    EXPECT_TRUE(payloadId);
    EXPECT_TRUE(frame.Release()); // back to the pool, which deletes it
}

INSTANTIATE_TEST_SUITE_P(Standards, MxFrameCardStdTest,
                         ::testing::Values(StdCase{"1080i50", KVAPI_VIDSTD_1080I50, KVAPI_IOCONFIG_HDSDI,
                                                   KVAPI_IOCONFIG_1080I50},
                                           StdCase{"1080p50", KVAPI_VIDSTD_1080P50, KVAPI_IOCONFIG_3GSDI,
                                                   KVAPI_IOCONFIG_1080P50},
                                           StdCase{"720p50", KVAPI_VIDSTD_720P50, KVAPI_IOCONFIG_HDSDI,
                                                   KVAPI_IOCONFIG_720P50},
                                           StdCase{"625i50", KVAPI_VIDSTD_625I50, KVAPI_IOCONFIG_SDI,
                                                   KVAPI_IOCONFIG_625I50}),
                         [](const ::testing::TestParamInfo<StdCase>& i) { return std::string("s") + i.param.m_Name; });

} // namespace
