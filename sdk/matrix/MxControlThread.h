#pragma once
// The scheduler of the frame-memory engine, run by "MX Control thread": it takes the stages' control
// messages and decides which on-board buffer each input frame goes to, when frames are copied,
// decoded, shown to the callbacks, encoded and played out, and which buffers are free. It also keeps
// the engine's clock (one accepted clock event per frame), numbers the input frames against it and
// runs the two recoveries.
//
// Everything here is synchronous: one operation per message, one for the idle step of the loop and
// one each for the start and the end of the thread. The reference clock is read through the stages,
// so tests step it and drive the operations one by one; Run adds the waits of the real thread.

#include <cstdint>

#include "matrix/MxControlState.h"
#include "matrix/MxFrameImpl.h"
#include "matrix/MxRing.h"

class IXpCritSec;
class IXpEvent;
class IXpThread;

namespace Hlm1_0 {

class MxProcessImpl;

class MxControlThread
{
public:
    static constexpr int64_t kFirstClockTimeout = 5400000; // 100 ms of reference clock
    static constexpr uint32_t kFirstClockWaitMs = 100;
    // How often a collection is waited for before its frame is dropped.
    static constexpr int kCollectionAttempts = 3;
    static constexpr uint32_t kCollectionWaitMs = 100;
    static constexpr uint32_t kCacheIdleWaitMs = 100;
    // The loop's bounded form of "wait without limit".
    static constexpr uint32_t kLongWaitMs = 50;

    // withCacheThread false: the pools are filled on the calling thread when they run empty.
    MxControlThread(MxProcessImpl& engine, bool withCacheThread = true);
    ~MxControlThread();
    MxControlThread(const MxControlThread&) = delete;
    MxControlThread& operator=(const MxControlThread&) = delete;

    // The whole thread: start, first clock, main loop, end.
    void Run();

    // Start steps up to the wait for the first clock; false when the thread cannot run.
    bool OnThreadStart();
    // One step of the wait for the first clock, after the caller's wait on the wake event:
    // 0 still waiting, 1 clocked, -1 told to stop.
    int FirstClockStep();
    // One pass of the main loop without waiting: the late-threshold step, then every queued message,
    // or the made-up clock when none was queued. False once the loop has ended.
    bool Pump(bool* hadMessages = nullptr, bool* madeClock = nullptr);
    // Handles one message; false when it ends the loop.
    bool HandleMessage(const MxControlMsg& msg);
    // The idle step of the main loop: inputs' clock handling at the late threshold.
    void IdleStep();
    // Made-up clock when an input is the clock source; true when one was made.
    bool TryMadeUpClock();
    void OnThreadEnd();

    // Fills every empty pool kind once; true when something was made.
    bool FillCache();
    // Makes collections until each pool of the engine holds `depth` of every kind it serves (at most
    // its places); the caller holds the pools' lock or runs before any thread does.
    static bool FillPools(MxProcessImpl& e, int depth);

    // Clock state, for tests and the profiling of the engine.
    int64_t GetCurrentFrame() const { return m_CurFrame; }
    int64_t GetLastClockTime() const { return m_LastClock; }
    int64_t GetMissedClocks() const { return m_MissedClocks; }
    bool IsClockSeen() const { return m_ClockSeen; }
    bool InFastRecovery() const { return m_FastRecovery; }
    int64_t GetFirstCheckedFrame() const { return m_FirstChecked; }
    int64_t GetReferenceClock();
    // Collections the loop could not get (their frames were dropped).
    int64_t GetDroppedFrames() const { return m_Dropped; }
    // Sees every line the loop logs at the engine's log level, with the line's level, on the control
    // thread, before the line is queued for the logger.
    using LogObserver = void (*)(void* context, int level, const char* text);
    void SetLogObserver(LogObserver observer, void* context)
    {
        m_pLogObserver = observer;
        m_pLogObserverContext = context;
    }

private:
    void Log(int level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void SetBufState(MxInputCtrlState& in, int buf, int state) { SetBufState(in.m_BufStates, buf, state); }
    void SetBufState(const MxBufStates& states, int buf, int state);
    int GetBufState(const MxBufStates& states, int buf) const;
    bool InputSharesBuffers(int input) const;
    int ChooseInputBuffer(int input);
    MxFrameCollection* TakeCollection(MxFrameCollPool& pool, int kind, int64_t frame, int status);
    int RowInput(int row) const;
    // Drops the frame's reference; freeBuffer: its on-board buffer is free again.
    void ReleaseFrame(MxFrameImpl* frame, bool freeBuffer);

    // Clock and numbering.
    void MeasureClockOffsets();
    void OnHlmClock(int64_t time, int field, uint8_t status);
    void OnInputInterrupt(int input, const MxControlMsg& msg);
    void OnProcHlmClockInputs();
    void QueueRecord(int input, int bufIdx, int64_t time, int64_t frame, int kind, bool timingKnown,
                     double phase, bool skip);
    void QueueEmptyFrames(int input, int64_t frame, int status = KV_FRMSTATUS_LATE);
    void EnterFastRecovery();
    void TryExitFastRecovery();
    void StartPreProcRecovery(int input);

    // Scheduling.
    // The collection kind of a captured frame in the buffer, and whether such a frame keeps its buffer
    // after the input DMA.
    static int CapturedKind(const MxInputCtrlState& in, int buf);
    // Whether the last queued record is a captured frame whose buffer still holds it.
    static bool CanRepeatLastRecord(const MxInputCtrlState& in);
    static bool IsReservedForHardware(const MxInputCtrlState& in, int buf);
    static bool CapturedKeepsBuffer(const MxInputCtrlState& in, int buf);
    void RetireEldestRecord(int input);
    void StartInputDmaAndDecode(int input);
    void OnInputDmaDone(int input);
    void OnDecodeDone(int input);
    void QueueForCallbacks(const std::vector<MxFrameImpl*>& frames);
    void QueueForCallbacks(MxFrameImpl* frame, bool& late);
    void AfterQueueing(bool late);
    void StartCallbacks();
    bool StartOnePhase();
    void OnCallbacksDone(int phase);
    void StartEncodes();
    void OnEncodeDone(int encoder);
    void StartOutputDma(int output);
    void StartAllOutputDmas();
    void OnOutputDmaDone(int output, int64_t waitUs);
    void DropQueuedCallbackFrames(bool keepRecentHeads);

    static void CacheThreadEntry(void* self);
    void CacheThreadMain();
    bool StartCacheThread();
    void StopCacheThread();

    MxProcessImpl& m_E;
    bool m_WithCacheThread;

    int64_t m_CurFrame = 0;
    int64_t m_LastClock = 0;
    int64_t m_MissedClocks = 0;
    bool m_ClockSeen = false;
    bool m_FastRecovery = false;
    int64_t m_FirstChecked = 0;
    int64_t m_FirstClockWaitStart = 0;
    int64_t m_Dropped = 0;
    bool m_Ended = false;

    LogObserver m_pLogObserver = nullptr;
    void* m_pLogObserverContext = nullptr;

    MxRing<MxControlMsg> m_Batch;
    std::vector<MxFrameImpl*> m_Scratch;

    IXpCritSec* m_pCacheLock = nullptr;
    IXpEvent* m_pCacheWake = nullptr;
    IXpEvent* m_pCacheFilled = nullptr;
    IXpEvent* m_pCacheStop = nullptr;
    IXpThread* m_pCacheThread = nullptr;
};

} // namespace Hlm1_0
