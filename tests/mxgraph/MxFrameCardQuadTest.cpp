// A 2160-line input over the card's four links, end to end on one thread: each link's transfer runs
// through its own port's channel, and the combine builds the frame's picture (or raw lines) from
// them. Every checked pixel must be the one the card's pattern has at that place of the picture.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "MxGraphTestSupport.h"
#include "device/IDevice.h"
#include "device/ScanKvaDevices.h"
#include "frame/MxAncTestSupport.h"
#include "frame/MxRowConfig.h"
#include "hw/SimHardware.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/MxAction.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxDmaData.h"
#include "matrix/MxControlState.h"
#include "matrix/MxInputGraph.h"
#include "pixel/PackedSamples.h"
#include "signal/FrameSource.h"
#include "startup/KvProcessTables.h"
#include "video/MxVidStdPropsSdi.h"

using namespace Hlm1_0;

namespace {

class MxFrameCardQuadTest : public ::testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void SetUp() override
    {
        SimKvaSourceFixture source;
        source.m_VidStd = KVAPI_VIDSTD_2160P50;
        source.m_LinkStd = GetParam();
        source.m_Ports = {0, 1, 2, 3};
        ASSERT_NE(m_Dev = InstallSteppedCard(source), nullptr);
        for (int p = 0; p < 4; ++p)
        {
            m_Channels.push_back(std::make_unique<HdChannelPcie>(false));
            HdChannelPcie& ch = *m_Channels.back();
            ASSERT_EQ(ch.Attach(m_Dev, p + 1, p, -1, false), KVAPI_OK);
            IoConfigItem io{-1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, -1, -1};
            ASSERT_EQ(ch.SetIoConfig(io), KVAPI_OK);
            ASSERT_EQ(ch.Start(0, 0, false, true, p, 0, 0, false), KVAPI_OK);
            m_Ports.push_back(&ch);
        }
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
        m_Pre = std::make_unique<GraphPreProcess>(*m_Channels[0], 1);
        m_Engine = std::make_unique<GraphEngine>(m_Pre.get());
    }
    void TearDown() override
    {
        m_Engine.reset();
        m_Pre.reset();
        for (auto& ch : m_Channels)
            ch->Detach();
        m_Channels.clear();
        if (m_Dev != nullptr)
        {
            EXPECT_EQ(m_Dev->Release(), 0);
        }
        SimHardware::RemoveAll();
    }

    MxFrameCollection* Make(const KvMxRowConfig& row)
    {
        m_Pool.Clear();
        m_Pool.m_VidStd = KVAPI_VIDSTD_2160P50;
        m_Pool.m_LinkStd = GetParam();
        MxRowConfig* config = MxRowConfig::Create(row);
        m_Pool.AddConfig(config, 0);
        config->Release();
        MxEngineCollectionMaker maker(*m_Engine);
        return maker.Make(m_Pool, 0);
    }

    IDevice* m_Dev = nullptr;
    std::vector<std::unique_ptr<HdChannelPcie>> m_Channels;
    std::vector<HdChannel*> m_Ports;
    // Over port 1's channel, which answers the transfer sizes; made once the channels are.
    std::unique_ptr<GraphPreProcess> m_Pre;
    std::unique_ptr<GraphEngine> m_Engine;
    MxFrameCollPool m_Pool;
};

// Y of picture pixel x on picture line y (both 0-based) of a 10-bit UYVY picture.
unsigned LumaAt(const MxVideoBuf& v, int y, int x)
{
    const int stride = v.m_Planes[0].m_Stride > 0 ? v.m_Planes[0].m_Stride
                                                  : static_cast<int>(Packed10::Bytes(static_cast<size_t>(v.m_Width) * 2));
    const uint8_t* line = v.m_Planes[0].m_pData + static_cast<size_t>(y - (v.m_Planes[0].m_StartLine - 1)) * stride;
    const uint64_t g = Packed10::LoadGroup(line + 5 * static_cast<size_t>(x / 2));
    return Packed10::Field(g, x % 2 == 0 ? 1 : 3);
}

TEST_P(MxFrameCardQuadTest, PictureCombinedFromTheFourLinks)
{
    // The whole picture, and a part that starts on an even line inside the bottom half.
    for (const auto& [first, count] : {std::pair{1, 2160}, std::pair{1300, 201}})
    {
        SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count));
        KvMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_PixelFormat = 1;
        row.m_StartLine1 = first;
        row.m_NumLines1 = count;
        MxFrameCollection* coll = Make(row);
        ASSERT_NE(coll, nullptr);
        coll->Activate(0, 0);
        MxFrameImpl& frame = *coll->GetFrame(0);
        ASSERT_EQ(RunDma(frame, 0, m_Ports), KVAPI_OK);
        ASSERT_EQ(RunDecode(frame), KVAPI_OK);
        const MxVideoBuf& v = frame.m_Video[0];
        ASSERT_EQ(v.m_Width, 3840);
        ASSERT_EQ(v.m_Height, count);
        int bad = 0, checked = 0;
        // Line 0 of each link carries the burn-in, not the pattern: its picture lines are skipped.
        const int burnIn = GetParam() == KVAPI_VIDLNK_4K_QUAD_SQUARE ? 1080 : 2;
        for (int y = first - 1; y < first - 1 + count; y += 7)
        {
            if (y < 2 || (GetParam() == KVAPI_VIDLNK_4K_QUAD_SQUARE && (y == burnIn || y == 0)))
                continue;
            for (int x = 0; x < 3840; x += 37)
            {
                bad += LumaAt(v, y, x) != PatternSource::QuadSample(x, y, 0);
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000);
        EXPECT_EQ(bad, 0);
        EXPECT_TRUE(frame.Release()); // back to the pool, which frees it
        m_Pool.Clear();
    }
}

// Raw lines of the interleave mapping (the square division has none): each group of four words of a frame line holds word k of
// every link's same line, as the four ports deliver them past the engine.
TEST_P(MxFrameCardQuadTest, RawLinesInterleavedFromTheFourLinks)
{
    KvMxRowConfig row;
    row.m_Enable = true;
    row.m_RawMode = true;
    row.m_RawSymbolFormat = 2;
    row.m_RawStartLine = 40;
    row.m_RawNumLines = 8;
    if (GetParam() != KVAPI_VIDLNK_4K_QUAD_2SI)
    {
        // The square division has no raw combine: such a row is refused before anything is built.
        EXPECT_EQ(MxInputGraph::CheckRow(row, MxVidStdPropsSdi(KVAPI_VIDSTD_2160P50, GetParam())),
                  KVAPI_E_NOT_SUPPORTED);
        return;
    }
    EXPECT_EQ(MxInputGraph::CheckRow(row, MxVidStdPropsSdi(KVAPI_VIDSTD_2160P50, GetParam())), KVAPI_OK);
    MxFrameCollection* coll = Make(row);
    ASSERT_NE(coll, nullptr);
    coll->Activate(0, 0);
    MxFrameImpl& frame = *coll->GetFrame(0);
    ASSERT_EQ(RunDma(frame, 0, m_Ports), KVAPI_OK);
    ASSERT_EQ(RunDecode(frame), KVAPI_OK);
    const MxRawSdiBuf& raw = frame.m_Raw;
    ASSERT_NE(raw.m_pData, nullptr);
    const size_t words = static_cast<size_t>(raw.m_PixelsPerLine) * 2;

    std::vector<std::vector<uint16_t>> links;
    for (int p = 0; p < 4; ++p)
    {
        KvFrameBufTrParsRaw direct(0, -1);
        direct.m_Frame = 0;
        direct.m_DataFormat = KV_FRAMEBUF_FMT_16B;
        direct.m_StartLine = 40;
        direct.m_NumLines = 8;
        int bytes = 0;
        ASSERT_EQ(m_Channels[static_cast<size_t>(p)]->GetRawSize(direct, bytes), KVAPI_OK);
        std::vector<uint16_t> mem(static_cast<size_t>(bytes) / 2 + 16);
        uint16_t* at = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32 / 2;
        direct.m_pBuf = reinterpret_cast<uint8_t*>(at);
        direct.m_BufSize = bytes;
        ASSERT_EQ(m_Channels[static_cast<size_t>(p)]->ReadRaw(direct, 200), KVAPI_OK);
        links.emplace_back(at, at + words / 4 * 8);
    }
    int bad = 0;
    for (size_t j = 0; j < 8; ++j)
        for (size_t k = 0; k < words / 4; k += 13)
        {
            std::multiset<uint16_t> got, want;
            for (size_t s = 0; s < 4; ++s)
            {
                uint16_t w;
                std::memcpy(&w, raw.m_pData + (j * words + 4 * k + s) * 2, 2);
                got.insert(w);
                want.insert(links[s][j * (words / 4) + k]);
            }
            bad += got != want;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(frame.Release());
    m_Pool.Clear();
}

// The analyser's row on the four links: every link's ANC areas (the HANC in packed 10-bit words of
// a 3G link) take what its port moves, and each link's packets reach that link's table.
TEST_P(MxFrameCardQuadTest, AncAndAudioOfEveryLink)
{
    KvMxRowConfig row = MxAncReceiverRow();
    row.m_VideoEnable = true;
    row.m_PixelFormat = 1;
    MxFrameCollection* coll = Make(row);
    ASSERT_NE(coll, nullptr);
    coll->Activate(0, 0);
    MxFrameImpl& frame = *coll->GetFrame(0);
    int anc = 0;
    for (MxActionDma* a : frame.m_pInDma->GetActions())
        anc += a->GetTransferPars()->m_Kind == KV_FRAMEBUF_TR_ANC2;
    EXPECT_EQ(anc, 12);
    EXPECT_EQ(RunDma(frame, 0, m_Ports), KVAPI_OK);
    EXPECT_EQ(RunDecode(frame), KVAPI_OK);
    for (int link = 0; link < 4; ++link)
    {
        SCOPED_TRACE(link);
        bool payloadId = false;
        for (int kind : {2, 4})
            for (const MxAncTocEntry& e : frame.m_pCommon->m_AncToc[link].GetList(kind))
                payloadId |= e.m_Did == 0x41 && e.m_Sdid == 0x01;
        EXPECT_TRUE(payloadId);
    }
    EXPECT_TRUE(frame.m_AudioValid);
    EXPECT_GT(frame.m_AudioChannels[0].m_NumValid, 0);
    EXPECT_TRUE(frame.Release());
    m_Pool.Clear();
}

INSTANTIATE_TEST_SUITE_P(LinkStandards, MxFrameCardQuadTest,
                         ::testing::Values(KVAPI_VIDLNK_4K_QUAD_2SI, KVAPI_VIDLNK_4K_QUAD_SQUARE),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == KVAPI_VIDLNK_4K_QUAD_2SI ? std::string("Interleave")
                                                                         : std::string("Square");
                         });

} // namespace
