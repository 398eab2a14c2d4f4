#pragma once
// The input side of one input port list of the frame-memory engine: one frame channel per physical
// port, the ports' direction and standard, the check of the rows against them, the input threads
// ("MX Input interrupt", one "MX DMA" per port, the "MX Input Decode" threads), the start of each
// frame's transfers and decode on the control thread's word, and the input's action graph.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "matrix/MxInputGraph.h"
#include "matrix/MxPortList.h"
#include "matrix/MxProfile.h"
#include "matrix/MxStages.h"
#include "matrix/MxThread.h"
#include "video/MxFramePropsSdi.h"

class HdChannel;
class IDevice;

namespace Hlm1_0 {

class MxThreadDma;
class MxThreadInpDecode;
class MxThreadInpInt;

class MxPreProcess : public IMxPreProcess, public IMxDmaOwner, public IMxDecodeOwner
{
public:
    MxPreProcess();
    ~MxPreProcess() override;
    MxPreProcess(const MxPreProcess&) = delete;
    MxPreProcess& operator=(const MxPreProcess&) = delete;

    void SetEngine(MxProcessImpl* engine, int index) override;
    // Where the threads' messages go instead of the engine (tests); the engine's thread groups are
    // then the defaults.
    void SetControlSink(IMxControlSink* sink) { m_pSink = sink; }

    KVAPI_RESULT AttachPorts(const MxPortList& ports, int frameMode) override;
    // One port: direction INPUT through the device (KVAPI_E_NO_SUCH_INPUT when refused), MATRIX2
    // (KVAPI_E_NOT_SUPPORTED), then a channel with exclusive access. frameMode -1: the port's place
    // among the device's MATRIX2 ports.
    KVAPI_RESULT AttachPort(IDevice* device, int port, int frameMode);
    bool IsSamePortList(const MxPortList& ports) const override;
    KVAPI_RESULT DetachPorts() override;
    KVAPI_RESULT SetVidStd(int vidStd) override;
    KVAPI_RESULT ApplyVidStd() override;
    KVAPI_RESULT CheckRowConfig(MxRowConfig& config) override;
    KVAPI_RESULT CreateThreads(int rowsAttached, int numDecodeThreads) override;
    KVAPI_RESULT StopThreads() override;
    int GetVidStd() const override { return m_Ports.m_VidStd; }
    int GetLinkStd() const override { return m_Ports.m_LinkStd; }
    const MxFramePropsSdi& GetFrameProps() const override { return m_Props; }
    int GetPortOffset() const override { return m_Ports.GetMaxPortOffset(); }
    int GetNumFrameBuffers() const override;
    KVAPI_RESULT GetRefClkFreq(int64_t& frequency) override;
    KVAPI_RESULT GetCurrentTime(int64_t& ticks) override;
    std::vector<const MxProfile*> GetDmaProfiles() const override;

    void SetNextFrame(int bufIdx) override;
    void StartDma(int bufIdx, const MxFrameSet& frames) override;
    void StartDecode(const MxFrameSet& frames) override;

    void BuildDmaActions(IMxFrame& frame, const std::vector<MxRowConfig*>& rows, MxDmaData& dma, bool kind1) override;
    KVAPI_RESULT BuildDecodeActions(IMxFrame& frame, const KvMxRowConfig& row, const MxDmaData& dma,
                                    std::vector<std::vector<MxAction*>>& lists) override;
    int GetNumDecodeThreads() const override { return m_NumDecodeThreads; }
    MxAncParseContext* GetParseContext(int link) override;

    void OnDmaDone(int64_t waitUs, bool failed) override;
    void OnDecodeDone(int mark) override;

    int GetNumChannels() const { return static_cast<int>(m_Channels.size()); }
    HdChannel* GetChannel(int i) const { return m_Channels[static_cast<size_t>(i)].get(); }
    const MxPortList& GetPorts() const { return m_Ports; }
    MxThreadInpInt* GetInterruptThread() const { return m_pIntThread.get(); }
    int GetNumDmaThreads() const { return static_cast<int>(m_DmaThreads.size()); }
    // Frames whose transfers (decode) this input reported done since it was made.
    int64_t GetNumDmaDone() const { return m_NumDmaDone.load(std::memory_order_acquire); }
    int64_t GetNumDecodeDone() const { return m_NumDecodeDone.load(std::memory_order_acquire); }
    int64_t GetNumDecodeStarted() const { return m_NumDecodeStarted.load(std::memory_order_acquire); }
    bool HasThreads() const { return m_pIntThread != nullptr || !m_DmaThreads.empty() || !m_DecodeThreads.empty(); }

private:
    MxThreadConfig GroupConfig(int group) const;
    void Post(int code);

    MxProcessImpl* m_pEngine = nullptr;
    IMxControlSink* m_pSink = nullptr;
    int m_Index = 0;
    std::vector<std::unique_ptr<HdChannel>> m_Channels;
    MxPortList m_Ports;
    MxFramePropsSdi m_Props;
    std::unique_ptr<MxThreadInpInt> m_pIntThread;
    std::atomic<int> m_DmaPending{0};
    std::atomic<bool> m_DmaFailed{false};
    MxFrameImpl* m_pDmaFrame = nullptr; // the frame whose transfers run
    std::vector<std::unique_ptr<MxThreadDma>> m_DmaThreads;
    std::vector<MxProfile> m_DmaProfiles;
    std::atomic<int> m_DecodePending{0};
    std::atomic<int> m_DecodeMark{0};
    MxFrameImpl* m_pDecodeFrame = nullptr;
    int m_NumDecodeThreads = 1;
    std::vector<std::unique_ptr<MxThreadInpDecode>> m_DecodeThreads;
    std::unique_ptr<MxInputGraph> m_pGraph;
    std::atomic<int64_t> m_NumDmaDone{0};
    std::atomic<int64_t> m_NumDecodeDone{0};
    std::atomic<int64_t> m_NumDecodeStarted{0};
};

} // namespace Hlm1_0
