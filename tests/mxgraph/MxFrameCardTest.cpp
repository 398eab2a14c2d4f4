// Engine frames over the simulated card, on one thread: a collection is built for the rows, then per
// frame time activated, filled by its DMA list from the card's buffer, decoded and read.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "KvaFrameTestSupport.h"
#include "MxGraphTestSupport.h"
#include "core/AlignedMalloc.h"
#include "device/IDevice.h"
#include "device/ScanKvaDevices.h"
#include "frame/MxAncTestSupport.h"
#include "frame/MxDataBuf.h"
#include "frame/MxRawSdiBuf.h"
#include "frame/MxRowConfig.h"
#include "hw/SimHardware.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/MxAction.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxActionTf.h"
#include "matrix/MxControlState.h"
#include "matrix/MxDmaData.h"
#include "signal/FrameSource.h"
#include "signal/SdiSignalGenerator.h"
#include "startup/KvProcessTables.h"

using namespace Hlm1_0;

namespace {

// Holds one simulated card with a started 1080i50 channel, and the engine objects that build
// collections over it. SetUp goes from card to channel to configuration to start, each step
// needing the one before it. The tests then call Make, Activate, RunDma, RunDecode and Release in
// that order, and compare the result with the signal generator or with a direct read of the
// channel.
class MxFrameCardTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void SetUp() override
    {
        SimKvaSourceFixture source;
        source.m_VidStd = KVAPI_VIDSTD_1080I50;
        source.m_Ports = {0};
        ASSERT_NE(m_Dev = InstallSteppedCard(source), nullptr);
        ASSERT_EQ(m_Channel.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK);
        IoConfigItem io{-1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, -1, -1};
        ASSERT_EQ(m_Channel.SetIoConfig(io), KVAPI_OK);
        ASSERT_EQ(m_Channel.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
        // The card is installed with a stepped clock and the tests make no further advance, so
        // buffer 0 keeps the same captured frame while it is read repeatedly.
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2)); // frame 0 of the capture in buffer 0
        ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, m_Info), KVAPI_OK);
    }
    void TearDown() override
    {
        // The channel lets go of the device before the fixture does, so that the Release below can
        // be checked to drop the last reference.
        m_Channel.Detach();
        // gtest runs TearDown even when an assertion ended SetUp early, so there may be no device
        // to release.
        if (m_Dev != nullptr)
        {
            EXPECT_EQ(m_Dev->Release(), 0);
        }
        SimHardware::RemoveAll();
    }

    // A collection made by the engine's maker for a pool of the row; released, it goes back to the
    // pool, from which Again takes it.
    MxFrameCollection* Make(const KvMxRowConfig& row, int kind = 0) { return Make(std::vector<KvMxRowConfig>{row}, kind); }
    // Each call empties the fixture's pool first, so a test has one set of rows at a time. Row i
    // becomes frame i of the collection. A null engine means the fixture's own, which has one
    // decode thread.
    MxFrameCollection* Make(const std::vector<KvMxRowConfig>& rows, int kind = 0, IMxFrameEngine* engine = nullptr,
                            MxFrameBlocks::AllocFn alloc = nullptr)
    {
        m_Pool.Clear();
        m_Pool.m_VidStd = KVAPI_VIDSTD_1080I50;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            // The reference from Create is given up as soon as the pool has the config; the pool's
            // hold keeps it alive for the maker.
            MxRowConfig* config = MxRowConfig::Create(rows[i]);
            m_Pool.AddConfig(config, static_cast<int>(i));
            config->Release();
        }
        MxEngineCollectionMaker maker(engine != nullptr ? *engine : m_Engine, alloc);
        return maker.Make(m_Pool, kind);
    }
    // Checks that the pool hands back the very same object, not a second one. The assertion leaves
    // only this helper, so after a failure the calling test still runs on. After a Take the
    // collection is no longer in the pool.
    void Again(MxFrameCollection* c, int kind = 0) { ASSERT_EQ(m_Pool.Take(kind), c); }
    // The number the card burnt into the picture of buffer 0, read past the engine.
    int64_t CardFrameNumber()
    {
        // The 32 spare bytes leave room to move the start up to a 32-byte boundary.
        std::vector<uint8_t> line(8192 + 32);
        // An address with remainder 20 is moved up by 32 - 20 = 12 bytes; with remainder 0 the
        // outer modulo turns 32 into 0. At most 31 bytes are skipped, so the full 8192 still fit
        // behind it.
        uint8_t* at = line.data() + (32 - reinterpret_cast<uintptr_t>(line.data()) % 32) % 32;
        KvFrameBufTrParsVideo vp(1, 1, -1, 0);
        vp.SetTransfer(0, at, 8192, KV_FRAMEBUF_FMT_10B, PatternSource::BurnInLine(m_Info), 1);
        // A failed read gives -1, which the callers rule out with ASSERT_GE(number, 0) before they
        // compare anything with it.
        if (m_Channel.ReadVideo(vp, 200) != KVAPI_OK)
            return -1;
        return PatternSource::ReadBurnInActive(m_Info, TestUnpack10(at, static_cast<size_t>(m_Info.m_NumSymsActive)).data());
    }

    IDevice* m_Dev = nullptr;
    // The order of these members matters: m_Pre is built from m_Channel and m_Engine keeps the
    // address of m_Pre, so each must be constructed before, and destroyed after, the one that uses
    // it.
    HdChannelPcie m_Channel{false};
    GraphPreProcess m_Pre{m_Channel, 1};
    GraphEngine m_Engine{&m_Pre};
    KvVidStdInfo m_Info{};
    MxFrameCollPool m_Pool;
};

// Adds a picture to the receiver row of the ANC tests, so that a single row exercises video, audio
// and ANC together.
KvMxRowConfig AnalyserRow()
{
    KvMxRowConfig c = MxAncReceiverRow();
    c.m_VideoEnable = true;
    c.m_PixelFormat = 1;
    c.m_LineAlignment = 8;
    return c;
}

TEST_F(MxFrameCardTest, AnalyserRowEndToEnd)
{
    MxFrameCollection* coll = Make(AnalyserRow());
    ASSERT_NE(coll, nullptr);
    MxFrameImpl& frame = *coll->GetFrame(0);
    const int64_t number = CardFrameNumber();
    ASSERT_GE(number, 0);

    size_t packets = 0; // per frame time, as the first round parsed them
    int samples = 0;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // The result is the number of frames activated, one per row here.
        ASSERT_EQ(coll->Activate(number, 0), 1);
        EXPECT_TRUE(frame.m_VideoValid);
        EXPECT_TRUE(frame.m_AudioValid);
        EXPECT_TRUE(frame.m_AncValid);
        EXPECT_FALSE(frame.m_RawValid);
        ASSERT_EQ(RunDma(frame, 0, m_Channel), KVAPI_OK);
        ASSERT_EQ(RunDecode(frame), KVAPI_OK);

        // The picture: the burn-in of field 1's first line, and the picture's 10-bit 4800-byte lines.
        const MxVideoPlane& p = frame.m_Video[0].m_Planes[0];
        ASSERT_NE(p.m_pData, nullptr);
        // 1920 pixels have 3840 symbols in 4:2:2; at 10 bits each that is 38400 bits, or 4800
        // bytes. This is already a multiple of the row's alignment of 8, so no padding is added.
        EXPECT_EQ(p.m_Stride, 4800);
        EXPECT_EQ(frame.m_Video[0].m_Height, 540);
        EXPECT_EQ(PatternSource::ReadBurnInActive(
                      m_Info, TestUnpack10(p.m_pData, static_cast<size_t>(m_Info.m_NumSymsActive)).data()),
                  number);

        // 16 channels sample for sample with their channel status, and services.
        const SdiSignalGenerator gen(KVAPI_VIDSTD_1080I50);
        // Samples are numbered from the start of the signal, so a frame's share is the difference
        // between two running totals. With 48000 samples and 25 frames a second that is 1920.
        const int64_t before = gen.SamplesBefore(number);
        // Mismatches are summed over the 16 channels and checked once, so that a shifted tone
        // gives one failure instead of thousands.
        int wrong = 0;
        for (int c = 0; c < 16; ++c)
        {
            SCOPED_TRACE(c);
            const KvMxAudioChannel& chn = frame.m_AudioChannels[static_cast<size_t>(c)];
            ASSERT_EQ(chn.m_NumValid, static_cast<int>(gen.SamplesBefore(number + 1) - before));
            // The expected tone is taken at the absolute index before + i, so audio belonging to a
            // neighbouring frame would show up as wrong samples even if the count were right.
            for (int i = 0; i < chn.m_NumValid; ++i)
                wrong += static_cast<int32_t>(chn.m_pBuf[i]) != gen.ToneSample(c, before + i);
            EXPECT_TRUE(chn.m_Status.m_Valid);
            EXPECT_EQ(std::memcmp(chn.m_Status.m_Bytes, gen.ChannelStatus(c).m_Bytes, 24), 0);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(frame.m_AudioServices[0].m_SampleRate, 48000);

        // The flags are gathered over both lists, so the test does not depend on which list a
        // packet is filed in or on its position there.
        bool payloadId = false, timecode = false;
        for (int kind : {2, 4})
            for (const MxAncTocEntry& e : frame.m_pCommon->m_AncToc[0].GetList(kind))
            {
                // DID 0x41 with SDID 0x01 is the SMPTE payload identifier; 0x60 with 0x60 in the
                // next line is ancillary timecode.
                payloadId |= e.m_Did == 0x41 && e.m_Sdid == 0x01;
                timecode |= e.m_Did == 0x60 && e.m_Sdid == 0x60;
            }
        EXPECT_TRUE(payloadId);
        EXPECT_TRUE(timecode);
        const size_t parsed = frame.m_pCommon->m_AncToc[0].GetList(2).size() +
                              frame.m_pCommon->m_AncToc[0].GetList(4).size();
        // In round 0 the comparison below is with itself; it gains its meaning in round 1, where
        // packets left over from the first round would raise the count.
        if (round == 0)
            packets = parsed;
        EXPECT_EQ(parsed, packets); // the second round's packets replace the first's
        samples = frame.m_AudioChannels[0].m_NumValid;
        // The frame is the collection's only one, so its release is the last and sends the
        // collection back to the pool.
        EXPECT_TRUE(frame.Release());
        Again(coll);
    }

    // A frame time without data, then one with: nothing of the earlier frame is left, neither its
    // sections nor the control loop's marks.
    frame.m_BufIdx = 2;
    // These values are put in by hand to differ from what activation must set, so a field that
    // Activate forgets keeps the stale value and is caught.
    frame.m_Copied = true;
    frame.m_Skip = true;
    frame.m_TimingKnown = true;
    frame.m_OutputStatus = 0;
    coll->Activate(number + 1, 5);
    EXPECT_EQ(frame.m_FrameNumber, number + 1);
    EXPECT_EQ(frame.m_BufIdx, -1);
    EXPECT_FALSE(frame.m_Copied || frame.m_Skip || frame.m_TimingKnown);
    EXPECT_EQ(frame.m_OutputStatus, 1);
    EXPECT_FALSE(frame.m_VideoValid || frame.m_AudioValid || frame.m_AncValid || frame.m_RawValid);
    EXPECT_EQ(frame.m_AudioChannels[0].m_NumValid, 0);
    EXPECT_TRUE(frame.m_pCommon->m_AncToc[0].GetList(2).empty());
    EXPECT_TRUE(frame.Release());
    Again(coll);
    // Activation with data sets the section flags at once, before any transfer has run. Valid
    // therefore does not mean filled: sample counts and packet lists must still be empty here.
    coll->Activate(number + 2, 0);
    EXPECT_TRUE(frame.m_VideoValid && frame.m_AudioValid && frame.m_AncValid);
    EXPECT_EQ(frame.m_AudioChannels[0].m_NumValid, 0);
    EXPECT_TRUE(frame.m_pCommon->m_AncToc[0].GetList(2).empty());
    EXPECT_TRUE(frame.m_pCommon->m_AncToc[0].GetList(4).empty());
    // The transfers' done marks must be cleared too, since decode actions have these transfers as
    // prerequisites and would otherwise find last time's marks.
    for (MxActionDma* a : frame.m_pInDma->GetActions())
        EXPECT_FALSE(a->IsDone());
    // Filled again from the card, it holds one frame time's packets and samples, not two.
    ASSERT_EQ(RunDma(frame, 0, m_Channel), KVAPI_OK);
    ASSERT_EQ(RunDecode(frame), KVAPI_OK);
    // Buffer 0 still holds the frame called `number`, although the frame was activated as number +
    // 2, so counts are compared here and not contents.
    EXPECT_EQ(frame.m_pCommon->m_AncToc[0].GetList(2).size() + frame.m_pCommon->m_AncToc[0].GetList(4).size(),
              packets);
    EXPECT_EQ(frame.m_AudioChannels[0].m_NumValid, samples);
    EXPECT_TRUE(frame.Release());
}

TEST_F(MxFrameCardTest, RawRowsCarryTheCardsWords)
{
    // Each symbol format gets a collection of its own; Make clears the pool of the previous one.
    for (const int format : {1, 2})
    {
        SCOPED_TRACE(format);
        KvMxRowConfig row;
        row.m_Enable = true;
        row.m_RawMode = true;
        row.m_RawSymbolFormat = format;
        MxFrameCollection* coll = Make(row);
        ASSERT_NE(coll, nullptr);
        MxFrameImpl& frame = *coll->GetFrame(0);
        // The frame number is arbitrary here: the raw bytes come from card buffer 0, and nothing
        // below compares the number.
        coll->Activate(0, 0);
        EXPECT_TRUE(frame.m_RawValid);
        EXPECT_FALSE(frame.m_VideoValid);
        ASSERT_EQ(RunDma(frame, 0, m_Channel), KVAPI_OK);
        ASSERT_EQ(RunDecode(frame), KVAPI_OK);
        const MxRawSdiBuf& raw = frame.m_Raw;
        ASSERT_NE(raw.m_pData, nullptr);
        // The row's format 1 corresponds to 10-bit symbols on the card and format 2 to 16-bit
        // ones, so the direct read below has the same layout as the engine's.
        const int symFmt = format == 1 ? KV_FRAMEBUF_FMT_10B : KV_FRAMEBUF_FMT_16B;
        EXPECT_EQ(CheckSdiFrameSync(raw.m_pData, raw.m_Size, KVAPI_VIDSTD_1080I50, symFmt), KVAPI_OK);

        // The same frame read past the engine.
        KvFrameBufTrParsRaw direct(0, -1);
        direct.m_Frame = 0;
        direct.m_DataFormat = symFmt;
        direct.m_StartLine = 1;
        direct.m_NumLines = 1125;
        int bytes = 0;
        // The size is asked first, while no buffer is set yet, because it decides how much memory
        // the read below needs.
        ASSERT_EQ(m_Channel.GetRawSize(direct, bytes), KVAPI_OK);
        std::vector<uint8_t> mem(static_cast<size_t>(bytes) + 32);
        uint8_t* at = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32;
        direct.m_pBuf = at;
        direct.m_BufSize = bytes;
        ASSERT_EQ(m_Channel.ReadRaw(direct, 200), KVAPI_OK);
        // The engine's buffer may be larger than the transfer, so only the first `bytes` bytes are
        // compared.
        ASSERT_GE(raw.m_Size, bytes);
        EXPECT_EQ(std::memcmp(raw.m_pData, at, static_cast<size_t>(bytes)), 0);
        EXPECT_TRUE(frame.Release());
    }
}

// A kind-1 collection moves whole fields in 10-bit and cuts the row's lines from them: here the first
// eleven lines of each field as 8-bit planes.
TEST_F(MxFrameCardTest, KindOneCutsThePlanarRowFromWholeFields)
{
    KvMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_PixelFormat = 9;
    row.m_StartLine1 = row.m_StartLine2 = 1;
    row.m_NumLines1 = row.m_NumLines2 = 11;
    MxFrameCollection* coll = Make(row, 1);
    ASSERT_NE(coll, nullptr);
    EXPECT_EQ(coll->GetKind(), 1);
    MxFrameImpl& frame = *coll->GetFrame(0);
    const auto& actions = frame.m_pInDma->GetActions();
    // The row enables nothing but video, yet the ANC transfers are there as well: 2 fields and 5
    // areas make 7.
    ASSERT_EQ(actions.size(), 7u); // two whole fields and the ANC areas
    for (int f = 0; f < 2; ++f)
    {
        // The row asks for 11 lines, but the transfer covers all 540 of the field; the cut happens
        // later, in the decode actions.
        EXPECT_EQ(actions[static_cast<size_t>(f)]->GetTransferPars()->m_NumLines, 540);
        EXPECT_EQ(actions[static_cast<size_t>(f)]->GetTransferPars()->m_DataFormat, KV_FRAMEBUF_FMT_10B);
    }
    const int64_t number = CardFrameNumber();
    ASSERT_GE(number, 0);
    coll->Activate(number, 0);
    ASSERT_EQ(RunDma(frame, 0, m_Channel), KVAPI_OK);
    ASSERT_EQ(RunDecode(frame), KVAPI_OK);
    EXPECT_EQ(frame.m_Video[0].m_Height, 11);
    const MxVideoPlane& y = frame.m_Video[0].m_Planes[0];
    const MxVideoPlane& cb = frame.m_Video[0].m_Planes[1];
    ASSERT_NE(y.m_pData, nullptr);
    ASSERT_NE(cb.m_pData, nullptr);
    // There are two symbols per pixel, so 3840 active symbols give 1920 pixels.
    const int pixels = m_Info.m_NumSymsActive / 2;
    // Line 1 carries the burn-in: rebuilt as 10-bit pairs from the planes, it reads the card's number.
    std::vector<uint16_t> pairs(static_cast<size_t>(m_Info.m_NumSymsActive));
    // Each turn writes two pixels as Cb, Y, Cr, Y: x = 2 fills symbols 4 to 7 from cb[1], y[2] and
    // y[3]. The shift by 2 brings 8 bits back to the 10-bit scale, so 235 becomes 940. Cr is
    // filled with the neutral 512, as the third plane is not looked at.
    for (int x = 0; x < pixels; x += 2)
    {
        pairs[static_cast<size_t>(2 * x)] = static_cast<uint16_t>(cb.m_pData[x / 2] << 2);
        pairs[static_cast<size_t>(2 * x + 1)] = static_cast<uint16_t>(y.m_pData[x] << 2);
        pairs[static_cast<size_t>(2 * x + 2)] = 512;
        pairs[static_cast<size_t>(2 * x + 3)] = static_cast<uint16_t>(y.m_pData[x + 1] << 2);
    }
    EXPECT_EQ(PatternSource::ReadBurnInActive(m_Info, pairs.data()), number);
    // Line 6 carries the bars; 8 bits keep the upper bits of the 10-bit level.
    const uint8_t* line = y.m_pData + static_cast<size_t>(y.m_Stride) * 5;
    const uint8_t* chroma = cb.m_pData + static_cast<size_t>(cb.m_Stride) * 5;
    for (int b = 0; b < 8; ++b)
    {
        SCOPED_TRACE(b);
        // Takes the middle of bar b: for 1920 pixels bar 0 gives 120 and bar 7 gives 1800, well
        // away from the edges. Clearing the lowest bit keeps x on a pixel that has its own chroma
        // sample at x / 2.
        const int x = ((2 * b + 1) * pixels / 16) & ~1;
        const SdiBarLevels want = SdiSignalGenerator::BarLevels(true, b);
        EXPECT_EQ(line[x], want.y >> 2);
        EXPECT_EQ(chroma[x / 2], want.cb >> 2);
    }
    EXPECT_TRUE(frame.Release());
    // Kinds have separate places in the pool, so the collection must be looked for under kind 1.
    // Once taken out it belongs to the test, which deletes it.
    Again(coll, 1);
    m_Pool.Clear();
    delete coll;
}

// The decode lists as text: per action its kind (T transform, A ANC decode, P audio post-processing),
// "v" for a view of its input, then its prerequisites' kinds (D for a DMA).
TEST_F(MxFrameCardTest, DecodeGraphPerRowKindWithOneAndThreeThreads)
{
    KvMxRowConfig raw;
    raw.m_Enable = true;
    raw.m_RawMode = true;
    KvMxRowConfig audio;
    audio.m_Enable = true;
    audio.m_AudioEnable = true;
    audio.m_AudioFlag = true;
    KvMxRowConfig anc;
    anc.m_Enable = true;
    anc.m_AncEnable = true;
    anc.m_Anc.m_Packets = {true, 1};
    // Each ANC area has a transform that waits for its DMA and a decode that waits for both, the
    // DMA being named first.
    const std::string ancPair = "T<D> A<DT> ";
    std::string fiveAnc;
    // There are five ANC areas per frame. Where audio is enabled, its post-processing lists all
    // five decodes as prerequisites, because it can start only when every area has been parsed.
    for (int i = 0; i < 5; ++i)
        fiveAnc += ancPair;
    const struct
    {
        const char* m_Name;
        KvMxRowConfig m_Row;
        std::string m_One;
        // With three lists the ANC and audio work stays together in the first. The analyser's
        // picture views move to the last and leave the second empty, while the raw view, having no
        // ANC work beside it, stays in the first.
        std::string m_Three;
    } rows[] = {
        // The pictures are views of the DMA buffers; ANC areas are converted for the parser.
        {"analyser", AnalyserRow(), "[Tv<D> Tv<D> " + fiveAnc + "P<AAAAA> ]",
         "[" + fiveAnc + "P<AAAAA> ][][Tv<D> Tv<D> ]"},
        {"raw", raw, "[Tv<D> ]", "[Tv<D> ][][]"},
        {"audio", audio, "[" + fiveAnc + "P<AAAAA> ]", "[" + fiveAnc + "P<AAAAA> ][][]"},
        {"ANC", anc, "[" + fiveAnc + "]", "[" + fiveAnc + "][][]"},
    };
    // A second graph over the same channel, differing from m_Pre in its number of decode threads.
    // Both objects outlive the collections built from them, which are deleted inside the loop.
    GraphPreProcess pre3(m_Channel, 3);
    GraphEngine engine3(&pre3);
    for (const auto& r : rows)
        for (int threads : {1, 3})
        {
            SCOPED_TRACE(std::string(r.m_Name) + " threads " + std::to_string(threads));
            MxFrameCollection* coll = Make({r.m_Row}, 0, threads == 3 ? &engine3 : nullptr);
            ASSERT_NE(coll, nullptr);
            EXPECT_EQ(DescribeLists(coll->GetFrame(0)->GetDecData()->m_Lists), threads == 1 ? r.m_One : r.m_Three);
            // This collection was neither activated nor released, so it did not reach the pool and
            // the test has to delete it.
            m_Pool.Clear();
            delete coll;
        }
}

TEST_F(MxFrameCardTest, FourFramesShareOneDmaListAndReturnOnTheFourthRelease)
{
    const KvMxRowConfig row = AnalyserRow();
    MxFrameCollection* coll = Make({row, row, row, row});
    ASSERT_NE(coll, nullptr);
    ASSERT_EQ(coll->GetNumFrames(), 4);
    MxDmaData* shared = coll->GetFrame(0)->m_pInDma;
    ASSERT_NE(shared, nullptr);
    // One reference per frame: the transfers exist once, however many rows read the same input.
    EXPECT_EQ(shared->GetRefCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(coll->GetFrame(i)->m_pInDma, shared);
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(coll->Activate(round, 0), 4);
        EXPECT_TRUE(coll->IsActive());
        for (int i = 0; i < 4; ++i)
        {
            // Checked before each release, the fourth included: while one frame is still held, the
            // collection must not be available to others.
            EXPECT_TRUE(m_Pool.IsEmpty(0));
            // Release answers true just for the call that returns the whole collection, here the
            // one with i = 3.
            EXPECT_EQ(coll->GetFrame(i)->Release(), i == 3);
        }
        EXPECT_FALSE(coll->IsActive());
        Again(coll);
    }
    m_Pool.Clear();
    delete coll;
}

// A heap that fails its n-th block (counting from 1); 0 never fails.
std::atomic<int> g_FailAt{0};
// Counts the failed call too, and is set to 0 before each build so that block numbers start from 1
// again.
std::atomic<int> g_Calls{0};
void* FailingAlloc(int alignment, int size)
{
    // The test is for equality, so with g_FailAt = 2 calls 1, 3 and later still get memory. The
    // build must notice a single gap, not just a heap that has run dry.
    if (++g_Calls == g_FailAt.load())
        return nullptr;
    return AlignedMalloc(alignment, size);
}

TEST_F(MxFrameCardTest, ACollectionWithoutAllItsMemoryIsNeverHandedOut)
{
    const KvMxRowConfig row = AnalyserRow();
    // The first build runs without a failure to learn how many blocks there are; that number
    // chooses the failure points below.
    g_FailAt = 0;
    g_Calls = 0;
    MxFrameCollection* whole = Make({row, row}, 0, nullptr, &FailingAlloc);
    ASSERT_NE(whole, nullptr);
    const int blocks = g_Calls.load();
    // More than 10 blocks keep the chosen points valid and distinct: 11 would give 1, 2, 5, 10 and
    // 11.
    ASSERT_GT(blocks, 10);
    // Every block the heap gave is the collection's, freed with it.
    EXPECT_EQ(whole->GetNumBlocks(), static_cast<size_t>(blocks));
    m_Pool.Clear();
    delete whole;
    for (int n : {1, 2, blocks / 2, blocks - 1, blocks})
    {
        SCOPED_TRACE(n);
        g_Calls = 0;
        g_FailAt = n;
        EXPECT_EQ(Make({row, row}, 0, nullptr, &FailingAlloc), nullptr);
    }
    // The counter's limit is global, so it is switched off again for whatever allocates through
    // this function later.
    g_FailAt = 0;
}

TEST(MxFrameImplAnc, EdgeCasesOfTheAncOperations)
{
    // This test does not use the fixture, so SetUpTestSuite does not run for it and the tables are
    // initialised here.
    KvapiInitProcessTables();
    // Room for 256 words, so that the oversized row still points at real memory. That row must be
    // refused because the 8-bit data count of an ANC packet ends at 255.
    uint16_t userWords[256] = {0x101, 0x102};
    KvMxAncPacket packet;
    packet.m_pUserWords = userWords;
    packet.m_Did = 0x51;
    packet.m_Sdid = 0x01;
    packet.m_Line = 9;
    packet.m_NumUserWords = 2;
    const struct
    {
        const char* m_Name;
        int m_VidStd, m_LinkStd, m_PacketMode, m_UserWords, m_Stream, m_Link;
        bool m_Delete;
        KVAPI_RESULT m_Result;
    } rows[] = {
        {"packet mode 1", KVAPI_VIDSTD_1080I50, -1, 1, 2, 1, -1, false, KVAPI_E_CONFIG},
        {"link -1 on a single link", KVAPI_VIDSTD_1080I50, -1, 0, 2, 1, -1, false, KVAPI_OK},
        {"link -1 on quad link", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE, 0, 2, 1, -1, false,
         KVAPI_E_INVALID_LINK},
        {"delete with link -1 on quad link", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE, 0, 2, 1, -1, true,
         KVAPI_OK},
        {"stream 4 on level A", KVAPI_VIDSTD_1080P50, -1, 0, 2, 4, -1, false, KVAPI_E_INVALID_STREAM},
        {"stream 4 on level B", KVAPI_VIDSTD_1080P50B, -1, 0, 2, 4, -1, false, KVAPI_OK},
        {"256 user words", KVAPI_VIDSTD_1080I50, -1, 0, 256, 1, -1, false, KVAPI_E_INVALID_SIZE},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_Name);
        KvMxRowConfig c;
        c.m_Enable = true;
        c.m_AncEnable = true;
        c.m_Anc.m_Packets = {true, r.m_PacketMode};
        MxRowConfig* config = MxRowConfig::Create(c);
        // The collection is constructed directly, without the maker, so a failed build does not
        // show as null and GetBuildResult has to be asked.
        auto* coll = new MxFrameCollection(nullptr, 0, {{config, 0}}, nullptr, 0, r.m_VidStd, r.m_LinkStd);
        config->Release();
        ASSERT_EQ(coll->GetBuildResult(), KVAPI_OK);
        MxFrameImpl& frame = *coll->GetFrame(0);
        coll->Activate(0, 0);
        KvMxAncPacket p = packet;
        p.m_NumUserWords = r.m_UserWords;
        if (r.m_Delete)
        {
            // The packet is first added with link 0 named, since adding with link -1 is refused on
            // a quad link. The deletion then uses the row's link -1, which is accepted there.
            p.m_NumUserWords = 2;
            ASSERT_EQ(frame.AncAddPacket(p, KV_ANC_VANC, r.m_Stream, 0), KVAPI_OK);
            ASSERT_EQ(frame.m_pCommon->m_AncToc[0].GetList(KV_ANC_VANC).size(), 1u);
            EXPECT_EQ(frame.AncDelPacket(0x51, 0x01, 1, -1, KV_ANC_VANC, r.m_Stream, 1, r.m_Link), r.m_Result);
            // Link 0's packet is the one marked.
            EXPECT_NE(frame.m_pCommon->m_AncToc[0].GetList(KV_ANC_VANC)[0].m_DeleteMark, 0);
        }
        else
            EXPECT_EQ(frame.AncAddPacket(p, KV_ANC_VANC, r.m_Stream, r.m_Link), r.m_Result);
        // A zero in either argument gives no buffer. Neither value has to be a power of two, as
        // 100 and 96 show.
        EXPECT_EQ(coll->AllocBuffer(0, 32), nullptr);
        EXPECT_EQ(coll->AllocBuffer(32, 0), nullptr);
        EXPECT_NE(coll->AllocBuffer(100, 96), nullptr);
        delete coll;
    }
}

// Collections are built (with their size questions to the card) while other collections move data
// through the same channel and a third thread gives frames back.
TEST_F(MxFrameCardTest, BuildingBesideTransfersAndReleases)
{
    // One more than the pool has places for kind 0, so that the case of a full pool is reached as
    // well.
    constexpr int kCollections = 6;
    MxFrameCollPool pool;
    pool.m_VidStd = KVAPI_VIDSTD_1080I50;
    MxRowConfig* config = MxRowConfig::Create(AnalyserRow());
    config->Resolve(MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1));
    pool.AddConfig(config, 0);
    config->Release();
    // Guards both queues and both end flags. `failures` is atomic because the runner and the
    // releaser also raise it without holding the lock.
    std::mutex lock;
    // Runner and releaser wait on the same condition for different things, so every change uses
    // notify_all; waking a single thread could pick the one that has nothing to do.
    std::condition_variable changed;
    std::deque<MxFrameCollection*> built, done;
    bool buildingOver = false, runningOver = false;
    std::atomic<int> failures{0};

    std::thread builder([&] {
        MxEngineCollectionMaker maker(m_Engine);
        for (int i = 0; i < kCollections; ++i)
        {
            // Built without the lock, so that building really overlaps with the transfers; the
            // lock covers just the handing over.
            MxFrameCollection* c = maker.Make(pool, 0);
            std::lock_guard<std::mutex> g(lock);
            if (c == nullptr)
                ++failures;
            else
                built.push_back(c);
            changed.notify_all();
        }
        // The guard of the loop body has ended by now, so locking again does not deadlock. The
        // flag follows the last push, which lets the runner empty the queue before it stops.
        std::lock_guard<std::mutex> g(lock);
        buildingOver = true;
        changed.notify_all();
    });
    std::thread runner([&] {
        for (;;)
        {
            MxFrameCollection* c = nullptr;
            {
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return !built.empty() || buildingOver; });
                // After the wait an empty queue can only mean that building is over, so
                // collections still queued when the flag is set are run first.
                if (built.empty())
                    break;
                c = built.front();
                built.pop_front();
            }
            c->Activate(0, 0);
            MxFrameImpl& frame = *c->GetFrame(0);
            // Decoding is skipped when a transfer failed, but the collection goes on to `done` all
            // the same, so it is still given back.
            if (RunDma(frame, 0, m_Channel) != KVAPI_OK || RunDecode(frame) != KVAPI_OK)
                ++failures;
            std::lock_guard<std::mutex> g(lock);
            done.push_back(c);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> g(lock);
        runningOver = true;
        changed.notify_all();
    });
    std::thread releaser([&] {
        for (;;)
        {
            MxFrameCollection* c = nullptr;
            {
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return !done.empty() || runningOver; });
                if (done.empty())
                    break;
                c = done.front();
                done.pop_front();
            }
            // The frame is the collection's only one, so this release must be the last. The
            // collection must not be touched afterwards: it may be in the pool, or deleted if no
            // place was free.
            if (!c->GetFrame(0)->Release())
                ++failures;
        }
    });
    // The threads use this function's locals by reference, so all of them must end before the
    // checks below and before the locals go.
    builder.join();
    runner.join();
    releaser.join();
    EXPECT_EQ(failures.load(), 0);
    // Five places of kind 0 in the pool; the sixth collection found none and was deleted.
    int kept = 0;
    // Take hands the collection over, so the test deletes each one it gets.
    while (MxFrameCollection* c = pool.Take(0))
    {
        ++kept;
        delete c;
    }
    EXPECT_EQ(kept, MxFrameCollPool::kPlaces);
}

} // namespace
