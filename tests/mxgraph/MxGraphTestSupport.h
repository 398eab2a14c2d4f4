#pragma once
// A stand-in for the input pre-process that owns the input graph over a real channel, the engine
// that hands it to every row, and a runner that does on one thread what the worker threads do for a
// frame time.

#include <memory>
#include <string>
#include <vector>

#include "frame/MxAncParser.h"
#include "video/MxFramePropsSdi.h"
#include "matrix/MxFrameImpl.h"
#include "matrix/MxInputGraph.h"
#include "matrix/MxStages.h"

class HdChannel;
class IDevice;
struct SimKvaSourceFixture;

class GraphPreProcess : public Hlm1_0::IMxPreProcess
{
public:
    GraphPreProcess(HdChannel& channel, int numDecodeThreads) : m_Graph(channel, numDecodeThreads) {}

    void SetEngine(Hlm1_0::MxProcessImpl*, int) override {}
    KVAPI_RESULT AttachPorts(const MxPortList&, int) override { return KVAPI_OK; }
    bool IsSamePortList(const MxPortList&) const override { return false; }
    KVAPI_RESULT DetachPorts() override { return KVAPI_OK; }
    KVAPI_RESULT SetVidStd(int) override { return KVAPI_OK; }
    KVAPI_RESULT ApplyVidStd() override { return KVAPI_OK; }
    KVAPI_RESULT CheckRowConfig(MxRowConfig&) override { return KVAPI_OK; }
    KVAPI_RESULT CreateThreads(int, int) override { return KVAPI_OK; }
    KVAPI_RESULT StopThreads() override { return KVAPI_OK; }
    int GetVidStd() const override { return -1; }
    int GetLinkStd() const override { return -1; }
    const MxFramePropsSdi& GetFrameProps() const override { return m_Props; }
    int GetPortOffset() const override { return 0; }
    int GetNumFrameBuffers() const override { return 4; }
    KVAPI_RESULT GetRefClkFreq(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetCurrentTime(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    std::vector<const MxProfile*> GetDmaProfiles() const override { return {}; }
    void SetNextFrame(int) override {}
    void StartDma(int, const Hlm1_0::MxFrameSet&) override {}
    void StartDecode(const Hlm1_0::MxFrameSet&) override {}

    void BuildDmaActions(IMxFrame& frame, const std::vector<MxRowConfig*>& rows, Hlm1_0::MxDmaData& dma,
                         bool kind1) override
    {
        m_Graph.BuildDmaActions(frame, rows, dma, kind1);
    }
    KVAPI_RESULT BuildDecodeActions(IMxFrame& frame, const KvMxRowConfig& row, const Hlm1_0::MxDmaData& dma,
                                    std::vector<std::vector<Hlm1_0::MxAction*>>& lists) override
    {
        return m_Graph.BuildDecodeActions(frame, row, dma, lists);
    }
    int GetNumDecodeThreads() const override { return m_Graph.GetNumDecodeThreads(); }
    MxAncParseContext* GetParseContext(int link) override
    {
        return link >= 0 && link < 4 ? &m_Parse[link] : nullptr;
    }

private:
    Hlm1_0::MxInputGraph m_Graph;
    MxFramePropsSdi m_Props;
    MxAncParseContext m_Parse[4];
};

class GraphEngine : public Hlm1_0::IMxFrameEngine
{
public:
    explicit GraphEngine(Hlm1_0::IMxPreProcess* pre) : m_pPre(pre) {}
    Hlm1_0::IMxPreProcess* GetRowPreProcess(int) const override { return m_pPre; }
    Hlm1_0::IMxOutpEncoder* GetRowEncoder(int) const override { return nullptr; }
    std::vector<Hlm1_0::IMxOutpDma*> GetRowOutputs(int) const override { return {}; }

private:
    Hlm1_0::IMxPreProcess* m_pPre;
};

// The DMA of the frame's input list from card buffer `bufIdx` through the channel; the first failure.
KVAPI_RESULT RunDma(Hlm1_0::MxFrameImpl& frame, int bufIdx, HdChannel& channel);
// The same with each transfer through the channel of its port (index into `ports`).
KVAPI_RESULT RunDma(Hlm1_0::MxFrameImpl& frame, int bufIdx, const std::vector<HdChannel*>& ports);
// Every decode list of the frame in order, as one thread; the first failure.
KVAPI_RESULT RunDecode(Hlm1_0::MxFrameImpl& frame);
// One list, as a decode thread runs it.
void RunList(Hlm1_0::MxFrameImpl& frame, const std::vector<Hlm1_0::MxAction*>& list);
// The lists as text: per list "[...]", per action its letter (D transfer, T transform with v for a
// view, A ANC decode, P audio post-processing, W WSS decode, L line-21 decode, C picture combine,
// R raw combine) and its prerequisites' letters in <>.
std::string DescribeLists(const Hlm1_0::MxActionLists& lists);

// Installs the default card with a stepped clock and the one source, and finds it: the device (one
// reference, the caller's), or null when either fails.
IDevice* InstallSteppedCard(const SimKvaSourceFixture& source);
