// The output side of a collection as far as the frames build it: one DMA data per output port of a
// row, built by its port and given storage, and the encode part with its buffers and lists, handed
// to the row's encoder.

#include <gtest/gtest.h>

#include <vector>

#include <kvapi/KvVidStd.h>

#include "frame/MxRowConfig.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxActionTestSupport.h"
#include "matrix/MxControlState.h"
#include "matrix/MxDmaData.h"
#include "matrix/MxFrameImpl.h"
#include "matrix/MxPortList.h"
#include "matrix/MxStages.h"

using namespace Hlm1_0;

namespace {

// A port whose transfers are one field-1 picture in 10-bit UYVY, laid out and without storage.
class Port : public IMxOutpDma
{
public:
    // The port's other calls return fixed answers, since the test's checks rest on what
    // BuildDmaActions records and adds.
    void SetEngine(MxProcessImpl*, int) override {}
    KVAPI_RESULT AttachPorts(const MxPortList&, int, int) override { return KVAPI_OK; }
    KVAPI_RESULT Detach() override { return KVAPI_OK; }
    KVAPI_RESULT SetVidStd(int) override { return KVAPI_OK; }
    KVAPI_RESULT ConfigurePorts() override { return KVAPI_OK; }
    KVAPI_RESULT CheckRowConfig(MxRowConfig&) override { return KVAPI_OK; }
    int GetVidStd() const override { return -1; }
    int GetLinkStd() const override { return -1; }
    int GetMaxPortValue() const override { return -1; }
    void SetClockMaster(bool) override {}
    int GetNumFrameBuffers() const override { return 4; }
    KVAPI_RESULT WriteBlackFrame(int) override { return KVAPI_OK; }
    KVAPI_RESULT StartThreads(int64_t, const std::vector<KvMxPayloadIdPair>&, bool) override { return KVAPI_OK; }
    KVAPI_RESULT StopThreads() override { return KVAPI_OK; }
    KVAPI_RESULT GetRefClockFreq(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ReadPortClock(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    std::vector<const MxProfile*> GetDmaProfiles() const override { return {}; }
    void StartDma(int, MxFrameImpl*) override {}
    void SetNextFrame(int) override {}

    // Keeps its last two arguments for the test to check, then adds one action under port index 0.
    // The buffer is laid out but gets no storage here, so an attached state seen later must come
    // from the collection's own build.
    void BuildDmaActions(IMxFrame& frame, const KvMxRowConfig&, MxDmaData& dma, bool wholeFrame,
                         const MxDmaData* input) override
    {
        m_WholeFrame = wholeFrame;
        m_Input = input;
        KvFrameBufTrParsVideo pars(1, 1, -1, 0);
        pars.m_DataFormat = 0x40;
        // Transfer lines are counted over the whole frame, so the ten lines begin at the field's
        // first active line and not at 1.
        pars.m_StartLine = frame.m_Props.GetFrameProps().GetFirstActiveLine(1);
        pars.m_NumLines = 10;
        auto* buf = new MxDataBufVideo(1, nullptr, -1);
        EXPECT_EQ(buf->InitFromTransfer(pars, frame.m_Props), KVAPI_OK);
        auto* action = new MxActionDma();
        action->SetTransferPars(std::make_unique<KvFrameBufTrParsVideo>(pars));
        action->SetDataBuf(buf);
        // The action keeps a reference of its own, so the one from creation is dropped and the
        // action alone keeps the buffer alive.
        buf->Release();
        dma.AddAction(action, 0);
    }

    bool m_WholeFrame = false;
    // Starts as a non-null marker that is not dereferenced, so the later check for null proves
    // that the port was called and was given no input data.
    const MxDmaData* m_Input = reinterpret_cast<const MxDmaData*>(1);
};

// Adds no actions. It records how many lists and ports it was handed and for which kind, which
// shows what the collection had prepared by the time it called the encoder.
class Encoder : public IMxOutpEncoder
{
public:
    void SetEngine(MxProcessImpl*, int) override {}
    KVAPI_RESULT StartThreads(int) override { return KVAPI_OK; }
    KVAPI_RESULT StopThreads() override { return KVAPI_OK; }
    void StartEncode(MxFrameImpl*) override {}
    // Two threads here are what make the test expect two lists.
    int GetNumEncodeThreads() const override { return 2; }
    KVAPI_RESULT BuildOutputActions(IMxFrame&, const KvMxRowConfig&, MxActionLists& lists,
                                    const std::vector<MxDmaData*>& ports, int kind) override
    {
        m_Lists = lists.size();
        m_Ports = ports.size();
        m_Kind = kind;
        return KVAPI_OK;
    }

    size_t m_Lists = 0, m_Ports = 0;
    int m_Kind = -1;
};

class Engine : public IMxFrameEngine
{
public:
    // Without a pre-process the row has no input side, which is why the test expects neither input
    // DMA data nor a decode part.
    IMxPreProcess* GetRowPreProcess(int) const override { return nullptr; }
    // The getters are const but hand out stages that can be changed. The cast is valid because the
    // test's engine object is itself not const.
    IMxOutpEncoder* GetRowEncoder(int) const override { return const_cast<Encoder*>(&m_Encoder); }
    std::vector<IMxOutpDma*> GetRowOutputs(int) const override
    {
        return {const_cast<Port*>(&m_Ports[0]), const_cast<Port*>(&m_Ports[1])};
    }

    Encoder m_Encoder;
    Port m_Ports[2];
};

// Follows a kind 2 collection from the maker out to both ports and the encoder. In 625i50 the row
// has two fields and WSS, so the 625 line buffers must exist and the 525 ones must not.
TEST(MxFrameOutput, AnOutputRowsCollectionBuildsItsPortsTransfersAndEncodePart)
{
    Engine engine;
    MxFrameCollPool pool;
    pool.m_VidStd = KVAPI_VIDSTD_625I50;
    KvMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_PixelFormat = 1;
    row.m_AncEnable = true;
    row.m_Anc.m_LineData625.m_Mode = 0; // the engine writes WSS
    MxRowConfig* config = MxRowConfig::Create(row);
    pool.AddConfig(config, 0);
    // The pool has the configuration by now and uses it in Make, so the test gives up the
    // reference it got from Create.
    config->Release();
    MxEngineCollectionMaker maker(engine);
    MxFrameCollection* coll = maker.Make(pool, 2);
    ASSERT_NE(coll, nullptr);
    MxFrameImpl& frame = *coll->GetFrame(0);

    EXPECT_EQ(frame.m_pInDma, nullptr);
    EXPECT_EQ(frame.m_pDecData, nullptr);
    ASSERT_EQ(frame.m_OutDma.size(), 2u);
    for (const Port& p : engine.m_Ports)
    {
        EXPECT_TRUE(p.m_WholeFrame);
        EXPECT_EQ(p.m_Input, nullptr);
    }
    for (MxDmaData* d : frame.m_OutDma)
    {
        // The port adds one action per call, so a size of one shows that each DMA data was passed
        // to a port once.
        ASSERT_EQ(d->GetActions().size(), 1u);
        EXPECT_EQ(d->GetActions()[0]->GetDataBuf()->GetState(), MX_DATABUF_ATTACHED);
    }
    EXPECT_EQ(engine.m_Encoder.m_Lists, 2u);
    EXPECT_EQ(engine.m_Encoder.m_Ports, 2u);
    EXPECT_EQ(engine.m_Encoder.m_Kind, 2);

    // An output without input has picture buffers of its own over the frame's fields, and the
    // one-line WSS pair in two-plane 8-bit 4:2:2 on active line 1.
    MxFrameEncData* enc = frame.m_pEncData;
    ASSERT_NE(enc, nullptr);
    for (int f = 0; f < 2; ++f)
    {
        ASSERT_NE(enc->m_pVideo[f], nullptr);
        EXPECT_EQ(enc->m_pVideo[f]->GetState(), MX_DATABUF_ATTACHED);
        EXPECT_EQ(enc->m_pVideo[f]->GetVideo(), &frame.m_Video[f]);
        EXPECT_NE(frame.m_Video[f].m_Planes[0].m_pData, nullptr);
        ASSERT_NE(enc->m_pLineData625[f], nullptr);
        const MxVideoBuf& line = *enc->m_pLineData625[f]->GetVideo();
        EXPECT_EQ(line.m_PixelFormat, 11);
        EXPECT_EQ(line.m_Planes[0].m_StartLine, 1);
        EXPECT_EQ(line.m_Height, 1);
        EXPECT_EQ(enc->m_pLineData525[f], nullptr);
    }
    EXPECT_EQ(enc->m_pRaw, nullptr);
    // The collection was not activated, so no frame references are out and it is deleted directly
    // instead of being released.
    delete coll;
}

// Kind 1 has an input, so the encode part must take a reference to the decoded picture instead of
// making a buffer, and must give it back when it is destroyed.
TEST(MxFrameOutput, EncodePartOfAnInputRowSharesTheDecodedPicture)
{
    KvMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_PixelFormat = 1;
    MxTestFrame t(KVAPI_VIDSTD_1080I50, -1, row);
    ASSERT_EQ(t.build, KVAPI_OK);
    MxDataBufVideo* decoded = t.frame->m_pDec->m_pVideo[0];
    ASSERT_NE(decoded, nullptr);
    // The frame's parts may hold several references already, so the test compares against this
    // count and not against a fixed number.
    const int before = decoded->GetRefCount();
    {
        // The inner block ends the encode part's life before the last check, which then sees the
        // count back at its starting value.
        MxHeld<MxFrameEncData> enc(new MxFrameEncData(t.frame.get()));
        ASSERT_EQ(enc->BuildBuffers(*t.frame, *t.frame->Config(), 1, 3), KVAPI_OK);
        EXPECT_EQ(enc->m_pVideo[0], decoded);
        EXPECT_EQ(decoded->GetRefCount(), before + 1);
        EXPECT_EQ(enc->m_pRaw, nullptr); // only an output without input has raw lines of its own
        EXPECT_EQ(enc->m_Lists.size(), 3u);
    }
    EXPECT_EQ(decoded->GetRefCount(), before);
}

} // namespace
