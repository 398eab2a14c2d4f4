#pragma once
// What moves on a simulated card: its clock (real time with a ticker thread, or stepped by tests), the
// register page's reference counter, the input frame buffers at the standard's pace, detection and
// port status, transfers between the card's buffers and the caller's memory, the output port's clock
// and next-frame latch, and the faults a test or the configuration injects.
//
// Input model per port: 16 buffers; W the buffer being written, X the next buffer (unset after start),
// F the newest completed frame. At each boundary of the port's source, while started and the signal
// carries the port's IO standard: buffer W gets the frame, F += 1, waiters wake, then W := X when set,
// else W + 1. Capture begins at the first boundary after the start (nothing completes there), and a
// frame in progress when the signal goes or changes is dropped.
//
// Requests run concurrently: every state change happens under the port's lock, and no lock is held
// across a wait. Time-outs of blocking requests run in real time in both clock modes.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "hw/SimClock.h"
#include "hw/SimKvaFixture.h"
#include "signal/FrameSource.h"
#include "signal/SdiFramePacker.h"
#include "signal/SdiSignalGenerator.h"

class SimKvaCard;

inline constexpr int kSimKvaFrameBuffers = 16;

// Faults of one port; a test changes them through SimKvaFrames::Inject.
struct SimKvaPortFaults {
    bool m_SignalLost = false;
    int m_MissedInterrupts = 0;   // the next n completions wake nobody
    int m_LateInterruptMs = 0;    // each reply to a frame wait comes this late (stamps unchanged)
    bool m_WrongBufferOnce = false;
    int64_t m_SkewTicks = 0;      // added to the port's stamps
    int m_DmaDelayMs = 0;         // each transfer sleeps this long first
    bool m_DmaStall = false;      // transfers end with TIMEOUT after their time-out
    int m_DmaErrors = 0;          // the next n transfers fail with m_DmaErrorStatus
    uint32_t m_DmaErrorStatus = 0;
    int m_ShortTransfers = 0;     // the next n transfers move only m_ShortBytes ...
    int64_t m_ShortBytes = 0;
    uint32_t m_ShortStatus = 0;   // ... or, when set, fail with this status when above m_ShortAbove bytes
    int64_t m_ShortAbove = -1;
    uint32_t m_DetectStatus = 0;  // when set, detection fails with this status (the receiver does not answer)
};

// Counters of one port for tests.
struct SimKvaPortCounters {
    int64_t m_Interrupts = 0;       // completions that woke waiters
    int64_t m_Completions = 0;
    int64_t m_Dropped = 0;          // boundaries without a completion while started (no signal, other standard)
    int64_t m_NextFrameCalls = 0;
    int64_t m_DmaCount[8] = {};     // by driver kind
    int64_t m_DmaBytes[8] = {};
    int64_t m_UnwrittenReads = 0;
    int64_t m_CaptureReads = 0;     // reads of the buffer being written
    int64_t m_Truncated = 0;        // transfers the caller's buffer cut short
    int64_t m_OutputFrames = 0;
    int64_t m_Repeats = 0;
    int64_t m_Tearing = 0;          // writes into the buffer being shown
    int64_t m_UnwrittenShown = 0;
    int64_t m_WaitRequests = 0;     // frame waits received while started (a stepping test paces by them)
    int64_t m_Detections = 0;       // standard detections asked of the port's receiver
};

// One frame an output sent.
struct SimKvaTxRecord {
    int m_Buffer = 0;
    int64_t m_Frame = 0;            // output frame number G
    int64_t m_Start = 0, m_End = 0;
    uint64_t m_Hash = 0;            // of the buffer's words when sent
};

struct SimKvaWaitReply {
    int64_t m_Buffer = 0, m_Start = 0, m_End = 0, m_Frame = 0;
    int32_t m_Field = 1;
};

class SimKvaFrames {
public:
    SimKvaFrames(SimKvaCard& card, bool stepped, int64_t clockStart);
    ~SimKvaFrames();
    SimKvaFrames(const SimKvaFrames&) = delete;
    SimKvaFrames& operator=(const SimKvaFrames&) = delete;

    SimClock& Clock() { return m_Clock; }
    void SetStepped(int64_t start = -1);
    void SetReal();
    // Stepped time: fires every event up to the new time, refreshes the registers.
    void Advance(int64_t ticks);
    // Up to the n-th next boundary of the port (its source's for an input, its clock's for an output).
    bool AdvanceFrames(int port, int n);
    // Fires what is due and refreshes the register page (each request and each ticker pass).
    void Refresh();

    // Sources: a schedule (phase, drift) per source; every port a source feeds sees the same boundaries.
    int AddSource(std::shared_ptr<FrameSource> source, int64_t phase = 0, double ppm = 0.0);
    void FeedPort(int port, int source, int link = 0);
    std::shared_ptr<FrameSource> Source(int source) const;
    int PortSource(int port) const;
    // A standard change of a source on the wire; the schedule continues at the new rate.
    bool ChangeStandard(int source, int vidStd);
    void SetDrift(int source, double ppm);
    // An input looped back from an output port (one new source).
    int Loopback(int input, int output);

    void Inject(int port, const std::function<void(SimKvaPortFaults&)>& change);
    // A fault that takes effect later: at a card time (ticks), or at frame boundary `atFrame` of the
    // port (its source's frame index for an input, its output frame number for an output), before
    // that boundary completes anything. A removal takes the whole card away (see SetRemovalHandler).
    struct Scheduled {
        int64_t m_AtTime = -1;
        int64_t m_AtFrame = -1;
        int m_Port = -1;
        bool m_Removal = false;
        std::function<void(SimKvaPortFaults&)> m_Change;
    };
    void Schedule(Scheduled fault);
    size_t PendingScheduled() const;
    // What a scheduled removal calls (the driver's removal); run outside the event routine.
    void SetRemovalHandler(std::function<void()> handler);
    // Where the port events go (type 4: {4, port, 1 signal lost / 2 back / 3 other standard}).
    void SetEventSink(std::function<void(int32_t type, int32_t a, int32_t b)> sink);
    SimKvaPortCounters Counters(int port) const;
    std::vector<SimKvaTxRecord> Transmitted(int port) const;
    // The output's newest frame as serialised (timing references, line CRCs, ANC checksums), or null.
    std::shared_ptr<const SdiFrame> LastTransmitted(int port) const;
    // The start values of the port's last start request {lo, hi, flags, f, g, e}.
    std::array<int32_t, 6> StartValues(int port) const;

    // --- requests (status words of the driver) ---------------------------------------------------------
    using Cancelled = std::function<bool()>;
    uint32_t Start(int port, const std::array<int32_t, 6>& values);
    uint32_t Stop(int port);
    uint32_t SetNextFrame(int port, int64_t buffer, int32_t sign);
    uint32_t SetFrameMode(int port, int mode);
    uint32_t Wait(int port, int64_t from, int timeoutMs, const Cancelled& cancelled, SimKvaWaitReply& reply);
    uint32_t LastFrame(int port, int timeoutMs, const Cancelled& cancelled, int64_t& frame);
    uint32_t CurrentFrame(int port, int64_t& value) const;
    uint32_t Stamps(int port, int64_t buffer, int64_t& start, int64_t& end) const;
    uint32_t BufferInfo(int port, int32_t& drvCode, int32_t& buffers) const;
    uint32_t TransferSize(int port, const SdiTransferForm& form, int64_t& size) const;
    uint32_t Transfer(int port, bool write, const SdiTransferForm& form, uint8_t* memory, size_t room,
                      int timeoutMs, const Cancelled& cancelled, size_t& moved);
    uint32_t Detect(int port, std::array<int32_t, 4>& record) const;
    uint32_t PortStatus(int port, uint8_t (&record)[24]);

    // A cancelled request: wakes its wait, and returns only once no transfer touches its memory.
    void CancelRequest();
    // The card is gone: every wait ends, the ticker stops.
    void Shutdown();

private:
    struct Buffer {
        std::shared_ptr<FrameSource> m_Source;
        int m_Link = 0;
        int64_t m_Index = -1;
        std::shared_ptr<const SdiFrame> m_Fixed;        // a live source's frame, or an output's raster
        std::shared_ptr<std::vector<uint16_t>> m_Raster;  // an output buffer's words
        int64_t m_Start = 0, m_End = 0, m_FrameNo = -1;
        bool m_Written = false;
    };
    struct Port {
        mutable std::mutex m_Mutex;
        std::condition_variable m_Cond;
        bool m_Started = false;
        bool m_Output = false;
        bool m_Armed = false;
        int m_W = 0, m_X = -1, m_S = -1, m_LastBuffer = 0, m_Shown = -1;
        int64_t m_F = -1;
        uint64_t m_WakeSeq = 0;
        int m_VidStd = -1;           // of the IO standard at start
        int m_Source = -1, m_Link = 0;
        int m_FrameMode = 0;
        std::array<int32_t, 6> m_StartValues{};
        std::array<Buffer, kSimKvaFrameBuffers> m_Buffers;
        int64_t m_OutNext = 0;       // output: index k of the next boundary
        std::shared_ptr<const std::vector<uint16_t>> m_LastTxRaster;  // what the output sent last
        int64_t m_LastTxFrame = -1;
        mutable std::shared_ptr<const SdiFrame> m_LastTx;             // its serialised form, once asked for
        int64_t m_LastEdhFrame = -1;                                  // SD: field-2 CRCs of that output frame
        SdiEdhCrcs m_LastEdhField2{};
        std::vector<SimKvaTxRecord> m_TxLog;
        SimKvaPortFaults m_Faults;
        SimKvaPortCounters m_Counters;
        mutable int64_t m_Detections = 0;  // counted by a const request
        int64_t m_LastDmaUs = 0;
        bool m_LostSinceRead = false;
        int32_t m_FramesLost = 0;
    };
    struct Feed {
        std::shared_ptr<FrameSource> m_Source;
        int64_t m_AnchorTime = 0, m_AnchorIndex = 0, m_Period = 0;
        double m_Ppm = 0.0;
        int64_t m_Next = 1;          // index of the next boundary
        int m_VidStd = -1;
        int64_t Time(int64_t i) const;
    };

    Port& P(int port) const { return *m_Ports[static_cast<size_t>(port)]; }
    bool IsPort(int port) const { return port >= 0 && static_cast<size_t>(port) < m_Ports.size(); }
    void ApplyFixture(const SimKvaFixture& fixture);
    // A transfer against the port's IO standard.
    uint32_t Plan(int port, const SdiTransferForm& form, int& vidStd, KvVidStdInfo& info, SdiTransferPlan& plan) const;
    int IoVidStd(int port) const;
    bool IsOutputPort(int port) const;
    void RunUntil(int64_t now);
    void InputBoundary(int port, const Feed& feed, int64_t i);
    void OutputBoundary(int port, int64_t tPrev, int64_t t);
    void WriteRegisters(int64_t now);
    void Reanchor(Feed& f, int64_t period, double ppm);
    void TickerLoop();
    void StartTicker();
    void StopTicker();
    bool SleepCancellable(int ms, const Cancelled& cancelled);
    // Waits under the port's lock until ready(): NOT_STARTED when the port stops, the card goes or the
    // request is cancelled; TIMEOUT after timeoutMs in real time (-1: no limit).
    uint32_t WaitOn(Port& p, std::unique_lock<std::mutex>& lock, int timeoutMs, const Cancelled& cancelled,
                    const std::function<bool()>& ready);

    // Fires the scheduled faults due by `best` (or before); false when none was due.
    bool FireScheduled(int64_t now, int64_t best);
    void Emit(int32_t type, int32_t a, int32_t b);
    bool ChangeStandardLocked(int source, int vidStd);
    // Sends the queued events and runs a due removal; never called with a card lock held.
    void FlushDeferred();

    SimKvaCard& m_Card;
    SimClock m_Clock;
    std::vector<Scheduled> m_Scheduled;   // under m_FeedMutex
    mutable std::mutex m_DeferredMutex;
    std::vector<std::array<int32_t, 3>> m_Events;
    bool m_RemovalDue = false;
    std::function<void()> m_RemovalHandler;
    std::function<void(int32_t, int32_t, int32_t)> m_EventSink;
    std::thread m_RemovalThread;          // a removal the ticker found due runs here
    std::vector<std::unique_ptr<Port>> m_Ports;
    mutable std::mutex m_FeedMutex;      // feeds and the event routine
    std::vector<Feed> m_Feeds;
    std::shared_mutex m_TransferLock;    // held shared while a transfer touches caller memory
    std::atomic<bool> m_Shutdown{false};
    std::mutex m_TickerMutex;
    std::condition_variable m_TickerCond;
    bool m_TickerStop = false;
    std::thread m_Ticker;
};
