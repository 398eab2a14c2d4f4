#pragma once
// What the control thread of the frame-memory engine works on: its messages, the per-input,
// per-output and per-encoder control states, the callback block and the frame-collection pools.
// The engine's Start prepares them and its Reset clears them; the control loop runs on them.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <kvapi/KvMxData.h>

#include "matrix/MxProfile.h"
#include "matrix/MxRing.h"

class IMxFrameCollection;
class IXpCritSec;
class MxRowConfig;

namespace Hlm1_0 {

class MxFrameCollection;
class MxFrameImpl;

// Control message codes.
enum MxControlCode : int32_t
{
    MX_MSG_INPUT_FRAME = 0,    // an input frame has arrived in a buffer
    MX_MSG_NO_SIGNAL = 1,      // the input has no signal
    MX_MSG_WRONG_VIDSTD = 2,   // the input carries another video standard
    MX_MSG_INP_DMA_DONE = 3,
    MX_MSG_DECODE_DONE = 4,
    MX_MSG_CALLBACKS_DONE = 5, // the callbacks of a phase are done
    MX_MSG_ENCODE_DONE = 6,
    MX_MSG_OUTP_DMA_DONE = 7,
    MX_MSG_HLM_CLOCK = 8,
    MX_MSG_STOP = 9,
};

// One control message, copied by value into the engine's queue.
struct MxControlMsg
{
    int32_t m_Code = 0;
    int32_t m_Index = 0;     // the input, output, encoder or phase concerned
    int32_t m_BufIdx = -1;   // the on-board buffer an input interrupt reports
    int32_t m_Reserved = 0;
    int64_t m_Time = 0;      // reference-clock ticks (54 MHz) of the event
    int32_t m_Count = 1;     // interrupts since the previous message of this input (1: none missed)
    int32_t m_Field = 0;     // 1 top, 2 bottom half of a level-B frame
    int64_t m_WaitUs = 0;    // output DMA done: the DMA's wait time
    uint8_t m_Status = 0;    // HLM clock: status byte of the clock-source output
};

// Where the engine's worker threads post their control messages (the engine; a double in tests).
class IMxControlSink
{
public:
    virtual void PostControlMessage(const MxControlMsg& msg) = 0;

protected:
    ~IMxControlSink() = default;
};

// One state per on-board frame buffer (0 free ... 6 ready); an output that plays from its input's
// buffers shares the input's array.
using MxBufStates = std::shared_ptr<std::vector<int>>;

// Ready-made frame collections of one input or output-only row: three kinds, five places each.
class MxFrameCollPool
{
public:
    static constexpr int kNumKinds = 3;
    static constexpr int kPlaces = 5;

    MxFrameCollPool() = default;
    MxFrameCollPool(const MxFrameCollPool&) = delete;
    MxFrameCollPool& operator=(const MxFrameCollPool&) = delete;
    ~MxFrameCollPool() { Clear(); }

    // Takes one reference on the configuration of a row the pool serves.
    void AddConfig(MxRowConfig* config, int row);
    // Deletes the collections in the pool.
    void Empty();
    // Empty, and releases the configurations; standards -1.
    void Clear();
    int GetNumConfigs() const { return static_cast<int>(m_Configs.size()); }
    const std::vector<MxRowConfig*>& GetConfigs() const { return m_Configs; }
    const std::vector<int>& GetRows() const { return m_Rows; }

    // The lock shared with whoever fills the pool and with the threads that release frames.
    void SetLock(IXpCritSec* lock) { m_pLock = lock; }
    // The first ready collection of the kind, null when there is none.
    MxFrameCollection* Take(int kind);
    bool IsEmpty(int kind);
    // Ready collections of the kind.
    int Count(int kind);
    // The last release of a collection: back into a free place of its kind while the pool still has
    // the standard it was made for, else deleted.
    void Return(MxFrameCollection* collection);

    IMxFrameCollection* m_Free[kNumKinds][kPlaces] = {};
    int m_VidStd = -1;
    int m_LinkStd = -1;

private:
    std::vector<MxRowConfig*> m_Configs;
    std::vector<int> m_Rows;
    IXpCritSec* m_pLock = nullptr;
};

// A frame waiting for input DMA (queued by the input-interrupt handling).
struct MxFrameRecord
{
    int m_BufIdx = -1;
    int64_t m_IntTime = 0;
    int64_t m_Frame = 0;
    int m_Kind = 0; // 0 captured, 3 duplicate, 4..6 empty filler with the input's signal state
    bool m_Taken = false;
    bool m_TimingKnown = false;
    double m_Phase = 0.0;
    bool m_Skip = false;
};

struct MxInputCtrlState
{
    MxBufStates m_BufStates;
    int m_NumBufs = 0;
    int m_NextBuf = -1;      // given to the hardware for the next frame
    int m_PrevBuf = -1;      // filled at the next interrupt
    int64_t m_LastIntTime = 0;
    int64_t m_ClockOffset = 0;
    int64_t m_NextFrame = 0;
    int m_SignalState = 4;
    MxRing<MxFrameRecord> m_Records;
    std::vector<MxFrameImpl*> m_DmaFrames;
    bool m_DmaInFlight = false;
    int m_DmaBuf = -1;
    int64_t m_DmaFrame = 0;
    MxRing<std::vector<MxFrameImpl*>> m_DecodeQueue;
    std::vector<MxFrameImpl*> m_DecodeFrames;
    bool m_DecodeInFlight = false;
    bool m_Recovery = false;
    bool m_DuplicateMark = false;
    bool m_FillerMark = false;
    bool m_LevelB = false;
    bool m_DmaIsDuplicate = false;
    bool m_DmaBufNotKept = false;
    int m_CapturedKind = 0;  // frame-collection kind of captured frames: 0 keeps the buffer, 1 not
    MxFrameCollPool m_Pool;
    MxProfile m_DmaProfile;
    MxProfile m_DecodeProfile;

    void Reset();
};

struct MxOutputCtrlState
{
    bool m_SharesInputBufs = false;
    MxBufStates m_BufStates;
    int m_NumBufs = 0;
    int m_CurBuf = -1;
    int m_PendingBuf = -1;
    MxRing<MxFrameImpl*> m_Frames;        // to copy out
    int m_DmaBuf = -1;
    MxFrameImpl* m_pDmaFrame = nullptr;
    bool m_DmaInFlight = false;
    MxRing<std::pair<int, int64_t>> m_Ready; // (buffer, frame number) whose DMA is done
    int m_Delay = 0;                           // 0..10 frames
    uint8_t m_LastStatus = 1;                  // status byte of the last clock (clock-source output)
    MxProfile m_Profile;

    void Reset();
};

struct MxEncoderCtrlState
{
    MxRing<MxFrameImpl*> m_Frames;
    MxFrameImpl* m_pEncodeFrame = nullptr;
    bool m_EncodeInFlight = false;
    int64_t m_NextFrame = 0;   // of output-only rows
    std::vector<int> m_Outputs; // the output DMAs it feeds
    MxProfile m_Profile;

    void Reset();
};

// The callbacks' side of the control loop: one KvMxData and one profile per phase.
struct MxCallbackBlock
{
    static constexpr int kMaxPhases = 8;

    MxFrameImpl* m_pCurFrame = nullptr;
    KvMxData m_Data[kMaxPhases];
    MxProfile m_Profiles[kMaxPhases];
    std::vector<MxRing<MxFrameImpl*>> m_Queues; // per row in use
    std::vector<MxRing<MxFrameImpl*>> m_Kept;   // per row in use: the frames callbacks still see
    int m_NextPhase = 0;
    bool m_Busy[kMaxPhases] = {};
    int64_t m_LastFrame = -1;

    // The phase slot, busy flags and last frame as a start needs them.
    void PrepareStart();
    void Reset();
};

// Where the engine's clock comes from and its pace.
struct MxClockState
{
    int m_SourceOutput = -1;
    int m_SourceInput = -1;
    bool m_LevelB = false;
    int64_t m_FramePeriod = 0;   // ticks
    int64_t m_TwentyLineTime = 0;
    int64_t m_LateThreshold = 0;

    void Reset() { *this = MxClockState(); }
};

} // namespace Hlm1_0
