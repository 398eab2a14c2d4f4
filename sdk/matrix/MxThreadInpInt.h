#pragma once
// "MX Input interrupt": waits for the card's frame interrupts on the first port of an input and turns
// each into a control message: 0 a frame arrived (after the period and port-skew checks), 1 the input
// has no signal, 2 it carries another video standard. A lost interrupt (time-out) or a frame period
// that drifts away from the standard's starts a detection of the input's standard, run as a task of
// its own so that the interrupts keep flowing while it runs.

#include <atomic>
#include <cstdint>
#include <future>
#include <utility>
#include <vector>

#include "matrix/MxThread.h"

class HdChannel;

namespace Hlm1_0 {

class MxThreadInpInt : public MxThread
{
public:
    MxThreadInpInt(IMxControlSink* engine, int inputIndex);
    ~MxThreadInpInt() override;

    // Before Start: the input's channels in port order; the first one interrupts.
    void SetChannels(const std::vector<HdChannel*>& channels) { m_Channels = channels; }

    // Reference clock and expected standard from the first port; KVAPI_E_DEVICE for a clock of 0
    // ticks per second, KVAPI_E_INVALID_VIDSTD for a standard without a frame rate.
    KVAPI_RESULT Init() override;
    KVAPI_RESULT Exit() override;
    void RunOnce() override;

    static constexpr int kWindow = 10;
    static constexpr int64_t kMaxPortSkew = 100;      // ticks either way
    static constexpr int64_t kRetrySkew = -880000;    // a port this far behind is asked once more
    static constexpr int kRetrySleepUs = 50;
    static constexpr uint32_t kExitWaitMs = 500;
    static constexpr uint32_t kFailurePauseMs = 10;

    // What the thread has seen; for the profiling report and tests.
    int GetReportedState() const { return m_ReportedState; }
    int64_t GetLastCount() const { return m_LastCount; }
    int64_t GetNominalPeriodUs() const { return m_NominalUs; }
    int GetExpectedVidStd() const { return m_ExpectedVidStd; }
    // Read by tests and profiling while the thread runs.
    int GetNumDetections() const { return m_NumDetections.load(std::memory_order_relaxed); }
    int GetNumPeriodMismatches() const { return m_NumMismatches.load(std::memory_order_relaxed); }
    bool IsDetectionPending() const { return m_Detect.valid(); }
    // Called with every line the thread logs (level, text), also when the level keeps it out of the log.
    using LogObserver = void (*)(void* context, int level, const char* text);
    void SetLogObserver(LogObserver observer, void* context)
    {
        m_pLogObserver = observer;
        m_pLogContext = context;
    }

private:
    // Adds an interval; true when the full window's mean period lies too far from the nominal one.
    bool CheckPeriod(int64_t interval);
    void PauseAfterFailure();
    void Report(int state, int code);
    // False when a detection could not be started.
    bool StartDetection();
    // The offset of a further port's frame in the buffer; false when it cannot be read.
    bool PortOffset(size_t port, int64_t buffer, int64_t firstEnd, int64_t& offset);
    void Log(int level, int line, const char* format, ...);

    std::vector<HdChannel*> m_Channels;
    int m_InputIndex;
    int64_t m_LastCount = -1;
    int m_ReportedState = 0;
    int m_ExpectedVidStd = -1;
    int64_t m_RefClk = 0;
    int64_t m_Window[kWindow] = {};
    int m_WindowCount = 0;
    int m_WindowNext = 0;
    int64_t m_WindowSum = 0;
    int64_t m_NominalUs = 0;
    std::future<std::pair<KVAPI_RESULT, int>> m_Detect;
    std::atomic<int> m_NumDetections{0};
    std::atomic<int> m_NumMismatches{0};
    LogObserver m_pLogObserver = nullptr;
    void* m_pLogContext = nullptr;
};

} // namespace Hlm1_0
