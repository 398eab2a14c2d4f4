#pragma once
// The Matrix engine for cards whose frames pass through on-board frame memory: up to 16 rows, each
// bound to one input port list and/or output port lists; rows with equal input lists share one input
// pre-process, every output list has its own output DMA, and the outputs of a row share one encoder.
// Start checks and prepares everything and starts the stages' threads and the control thread that
// schedules the frames; Stop ends the control thread, which stops the stages as it ends.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "matrix/IMxProcess.h"
#include "matrix/MxControlState.h"
#include "matrix/MxFrameImpl.h"
#include "matrix/MxStages.h"
#include "matrix/MxUserProcess.h"

class IXpCritSec;
class IXpEvent;
class IXpThread;
class IDevice;
class MxPortList;
class MxRowConfig;

namespace Hlm1_0 {

class MxProcessImpl : public IMxProcess, public IMxFrameEngine, public IMxControlSink
{
public:
    static constexpr int kMaxRows = 16;
    static constexpr int kMaxStages = 16;
    static constexpr int kMaxDelay = 10;       // output delay, frames
    static constexpr int64_t kTicksPerSecond = 54000000;
    static constexpr int64_t kLateThreshold = 540000; // 10 ms
    // How long Stop waits for the control thread.
    static constexpr uint32_t kStopTimeoutMs = 5000;
    // Control messages the queue holds without growing.
    static constexpr size_t kMessageSlots = 256;

    // The stages come from the factory (the registered one by default); without one the engine checks
    // configurations but cannot attach rows.
    explicit MxProcessImpl(IMxStageFactory* factory = GetMxStageFactory());
    ~MxProcessImpl() override;

    KVAPI_RESULT AddFrameCallback(KvMxFrameCallback callback, void* context) override;
    KVAPI_RESULT Reset() override;
    KVAPI_RESULT AttachRowToInput(int row, const KvMxPort& ports) override;
    KVAPI_RESULT AttachRowToOutput(int row, const KvMxPort& ports, int delay) override;
    KVAPI_RESULT SetNumPhases(int numPhases) override;
    KVAPI_RESULT SetRowConfig(int row, const KvMxRowConfig& config) override;
    KVAPI_RESULT SetRowVidStd(int row, int vidStd) override;
    KVAPI_RESULT GetMinEndToEndDelay(int& delay, double& numPhases) override;
    KVAPI_RESULT SetEndToEndDelay(int delay) override;
    KVAPI_RESULT Start() override;
    KVAPI_RESULT Stop() override;
    KVAPI_RESULT SetThreadConfig(const MxThreadConfigs& config) override;
    KVAPI_RESULT PrintProfilingInfo() override;

    // Queues a message for the control thread and wakes it; from any thread.
    void PostControlMessage(const MxControlMsg& msg) override;

    // Lookups of a row's stages (null / empty when the row has none).
    IMxPreProcess* GetRowPreProcess(int row) const override;
    IMxOutpEncoder* GetRowEncoder(int row) const override;
    std::vector<IMxOutpDma*> GetRowOutputs(int row) const override;
    // Whether port (1-based) of a device has the MATRIX2 capability.
    static bool PortHasMatrix2(IDevice* device, int port);

    const MxThreadConfigs& GetThreadConfig() const { return m_ThreadConfig; }
    int GetNumPhases() const { return m_NumPhases; }
    int GetEndToEndDelay() const { return m_Delay; }
    int GetCallbackWindow() const { return m_CallbackWindow; }
    int GetRowsInUse() const { return m_RowsInUse; }
    int GetNumInputs() const { return m_NumInputs; }
    int GetNumOutputs() const { return m_NumOutputs; }
    int GetNumEncoders() const { return m_NumEncoders; }
    int GetRowInput(int row) const { return ValidRow(row) ? m_Rows[row].m_Input : -1; }
    const MxRowConfig* GetRowConfig(int row) const { return ValidRow(row) ? m_Rows[row].m_pConfig : nullptr; }
    const MxClockState& GetClockState() const { return m_Clock; }
    MxInputCtrlState& GetInputState(int input) { return m_InState[input]; }
    MxOutputCtrlState& GetOutputState(int output) { return m_OutState[output]; }
    MxEncoderCtrlState& GetEncoderState(int encoder) { return m_EncState[encoder]; }
    MxCallbackBlock& GetCallbackBlock() { return m_Callback; }
    MxUserProcess& GetUserProcess() { return m_User; }
    bool HasControlThread() const { return m_pControlThread != nullptr; }
    // For tests that drive the control loop step by step: Start prepares everything but starts no
    // control thread.
    void SetManualControl(bool manual) { m_ManualControl = manual; }
    // Where the pools' collections come from (the engine's frames unless replaced).
    void SetCollectionMaker(IMxCollectionMaker* maker) { m_pMaker = maker; }

    // Decode or encode threads for a standard with n CPUs in the second thread group (0: no list).
    static int WorkerThreadCount(int vidStd, int numCpus);
    static bool IsLevelB(int vidStd);

private:
    struct Row
    {
        MxRowConfig* m_pConfig = nullptr; // one reference
        int m_Input = -1;
        int m_Encoder = -1;
        std::vector<int> m_Outputs;
        MxFrameCollPool m_Pool;
    };

    static bool ValidRow(int row) { return row >= 0 && row < kMaxRows; }
    KVAPI_RESULT PreparePorts(const KvMxPort& ports, bool input, std::unique_ptr<MxPortList>& expanded);
    KVAPI_RESULT StartSteps();
    KVAPI_RESULT ChooseClockSource();
    void StopStages();
    // Ends the control thread; a stop that times out waits on (logged) when mayWaitLonger.
    KVAPI_RESULT EndControlThread(bool mayWaitLonger);
    void ResetState();

    static void ControlThreadEntry(void* engine);
    void ControlThreadMain();
    // Appends the queued messages to out; false when there were none.
    bool TakeMessages(MxRing<MxControlMsg>& out);

    friend class MxControlThread;

    MxThreadConfigs m_ThreadConfig;
    int m_Reserved = 0;
    int m_NumPhases = 1;
    int m_Delay = -1;
    int m_CallbackWindow = 0;
    int m_RowsInUse = 0;
    Row m_Rows[kMaxRows];
    int m_NumInputs = 0;
    std::unique_ptr<IMxPreProcess> m_Pre[kMaxStages];
    MxInputCtrlState m_InState[kMaxStages];
    MxUserProcess m_User;
    MxCallbackBlock m_Callback;
    int m_NumEncoders = 0;
    std::unique_ptr<IMxOutpEncoder> m_Enc[kMaxStages];
    MxEncoderCtrlState m_EncState[kMaxStages];
    int m_NumOutputs = 0;
    std::unique_ptr<IMxOutpDma> m_Dma[kMaxStages];
    MxOutputCtrlState m_OutState[kMaxStages];
    MxClockState m_Clock;
    MxRing<MxControlMsg> m_Messages;
    bool m_ManualControl = false;
    MxEngineCollectionMaker m_EngineMaker{*this};
    IMxCollectionMaker* m_pMaker = &m_EngineMaker;
    IXpCritSec* m_pLock = nullptr;
    IXpEvent* m_pWakeEvent = nullptr;
    IXpThread* m_pControlThread = nullptr;
};

} // namespace Hlm1_0
