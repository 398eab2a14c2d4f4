/*
 * Runs the control loop of the engine: it takes messages from one queue and turns them into the
 * next steps for inputs, callbacks, encoders and outputs. A captured frame goes from interrupt
 * record to input DMA, decode, a callback queue per row, a callback phase, encode and output DMA,
 * and the handler that ends one stage starts the next. Frame numbers follow the clock in
 * OnHlmClock, and the buffer states and m_CurFrame are shared by the handlers. When stages fall
 * behind, one input recovers with empty frames or the whole path drops its queues. A second thread
 * may keep the frame pools filled. OnThreadStart must succeed before the loop runs, and
 * OnThreadEnd settles what is still held.
 */
#include "matrix/MxControlThread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "frame/MxRowConfig.h"
#include "matrix/MxProcessImpl.h"
#include "matrix/MxUtility.h"
#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

namespace Hlm1_0 {

namespace {
const char* const kSource = "Source\\MxControlThread";

// The loop looks at the wake event this often while a clock is due.
constexpr uint32_t kClockDueWaitMs = 1;
// Upper bound of the sleep when the clock does not come from an output; the loop must look at the
// time by itself then, because no message announces a clock that failed to come (see
// TryMadeUpClock).
constexpr uint32_t kMadeUpClockWaitMs = 10;

// Returns null both when no event object is available and when its Create fails; in the second
// case the half-made object is deleted here, so callers test only the pointer.
IXpEvent* NewEvent()
{
    IXpEvent* ev = GetXp()->CreateEvent();
    if (ev != nullptr && KvapiFailed(ev->Create(false)))
    {
        delete ev;
        ev = nullptr;
    }
    return ev;
}

// Takes the pointer by reference and clears it, so a second call does nothing. Null is accepted
// because a start that failed halfway leaves some events unset.
void DeleteEvent(IXpEvent*& ev)
{
    if (ev == nullptr)
        return;
    ev->Close();
    delete ev;
    ev = nullptr;
}
} // namespace

void MxProcessImpl::ControlThreadEntry(void* engine)
{
    static_cast<MxProcessImpl*>(engine)->ControlThreadMain();
}

// The loop object lives on this thread's stack, so its destructor also runs here, after the last
// message was handled.
void MxProcessImpl::ControlThreadMain()
{
    MxControlThread loop(*this);
    loop.Run();
}

MxControlThread::MxControlThread(MxProcessImpl& engine, bool withCacheThread)
    : m_E(engine), m_WithCacheThread(withCacheThread)
{
}

// Covers an object whose Run did not reach the end; after a normal Run m_Ended is set and nothing
// is left to do.
MxControlThread::~MxControlThread()
{
    if (!m_Ended)
        OnThreadEnd();
}

// Formats into a fixed buffer, so text beyond 511 characters is cut. Messages above the current
// log level return before any formatting, which keeps flow logging cheap in frame time.
void MxControlThread::Log(int level, int line, const char* format, ...)
{
    const int logLevel = MxGetLogLevel();
    if (logLevel < level)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (m_pLogObserver != nullptr)
        m_pLogObserver(m_pLogObserverContext, level, text);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format
    // again.
    MxUtility::Instance().Log(logLevel, level, kSource, line, "%s", text);
}

// ---------------------------------------------------------------------------------------------------
// The thread

void MxControlThread::Run()
{
    // OnThreadStart may stop after creating only part of its objects; OnThreadEnd copes with that,
    // so both ways out end in the same cleanup.
    if (!OnThreadStart())
    {
        OnThreadEnd();
        return;
    }
    // FirstClockStep gives 0 for no decision yet, 1 for a clock and -1 for stop; only a clock
    // leads into the main loop.
    int clocked = 0;
    while ((clocked = FirstClockStep()) == 0)
        m_E.m_pWakeEvent->WaitTimeout(kFirstClockWaitMs);
    if (clocked > 0)
    {
        Log(MX_LOG_FLOW, __LINE__, "Start main message loop");
        for (;;)
        {
            bool hadMessages = false;
            bool madeClock = false;
            if (!Pump(&hadMessages, &madeClock))
                break;
            // Handling messages can have started stages that report at once, so the loop looks
            // again before it sleeps.
            if (hadMessages)
                continue;
            // The long wait is enough when the clock comes from an output and no clock work is
            // open. An open clock needs short waits, because IdleStep acts on elapsed time and not
            // on a message.
            uint32_t waitMs = kLongWaitMs;
            if (m_ClockSeen)
                waitMs = kClockDueWaitMs;
            else if (m_E.m_Clock.m_SourceOutput < 0)
                waitMs = madeClock ? kClockDueWaitMs : kMadeUpClockWaitMs;
            m_E.m_pWakeEvent->WaitTimeout(waitMs);
        }
    }
    OnThreadEnd();
}

bool MxControlThread::OnThreadStart()
{
    MxProcessImpl& e = m_E;
    // 1. The first input frame is expected as frame 0.
    m_CurFrame = -e.m_Delay;
    // OnHlmClock does not check the outputs before this frame. With a delay of 3 the count starts
    // at -3, so the clocks that bring it to -2 and -1 may pass without an output buffer.
    m_FirstChecked = 0;
    m_LastClock = 0;
    m_MissedClocks = 0;
    m_ClockSeen = false;
    m_FastRecovery = false;
    m_Ended = false;

    // Everything the loop queues is sized here, so frame times allocate nothing.
    const size_t depth = static_cast<size_t>(2 * (e.m_Delay + MxProcessImpl::kMaxDelay) + 16);
    // Queue capacity grows with the delay: a delay of 2 gives 4 + 2 * kMaxDelay + 16 entries for
    // each of the frame queues below.
    m_Batch.Reserve(MxProcessImpl::kMessageSlots);
    m_Scratch.reserve(MxProcessImpl::kMaxRows);
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        MxInputCtrlState& in = e.m_InState[i];
        in.m_Records.Reserve(depth);
        in.m_DecodeQueue.Reserve(depth);
        for (size_t k = 0; k < depth; ++k)
            in.m_DecodeQueue.Append().reserve(MxProcessImpl::kMaxRows);
        // The entries were appended only to give their vectors capacity; the queue itself has to
        // start empty.
        in.m_DecodeQueue.clear();
        in.m_DmaFrames.reserve(MxProcessImpl::kMaxRows);
        in.m_DecodeFrames.reserve(MxProcessImpl::kMaxRows);
    }
    for (int o = 0; o < e.m_NumOutputs; ++o)
    {
        e.m_OutState[o].m_Frames.Reserve(depth);
        e.m_OutState[o].m_Ready.Reserve(depth);
    }
    for (int n = 0; n < e.m_NumEncoders; ++n)
        e.m_EncState[n].m_Frames.Reserve(depth);
    MxCallbackBlock& cb = e.m_Callback;
    cb.m_Queues.assign(static_cast<size_t>(e.m_RowsInUse), MxRing<MxFrameImpl*>());
    cb.m_Kept.assign(static_cast<size_t>(e.m_RowsInUse), MxRing<MxFrameImpl*>());
    for (int r = 0; r < e.m_RowsInUse; ++r)
    {
        cb.m_Queues[static_cast<size_t>(r)].Reserve(depth);
        const MxRowConfig* cfg = e.m_Rows[r].m_pConfig;
        const int kept = cfg != nullptr ? std::max(1, cfg->m_Config.m_NumFrames) : 1;
        // One entry more than is kept, because StartOnePhase adds the new frame before it drops
        // the oldest: with 3 frames kept, the ring holds 4 for a moment.
        cb.m_Kept[static_cast<size_t>(r)].Reserve(static_cast<size_t>(kept) + 1);
    }
    for (KvMxData& d : cb.m_Data)
    {
        d.m_Rows.assign(static_cast<size_t>(e.m_RowsInUse), KvMxRowData());
        for (int r = 0; r < e.m_RowsInUse; ++r)
        {
            const MxRowConfig* cfg = e.m_Rows[r].m_pConfig;
            d.m_Rows[static_cast<size_t>(r)].m_Hist.reserve(
                static_cast<size_t>(cfg != nullptr ? std::max(1, cfg->m_Config.m_NumFrames) : 1));
        }
    }

    // 2. The pools and the thread that keeps them filled.
    m_pCacheLock = GetXp()->CreateCritSec();
    // One lock serves all pools, since the cache thread fills them while the loop takes
    // collections out.
    if (m_pCacheLock != nullptr)
        m_pCacheLock->Init();
    for (int i = 0; i < e.m_NumInputs; ++i)
        e.m_InState[i].m_Pool.SetLock(m_pCacheLock);
    for (int r = 0; r < e.m_RowsInUse; ++r)
        e.m_Rows[r].m_Pool.SetLock(m_pCacheLock);
    m_pCacheWake = NewEvent();
    m_pCacheFilled = NewEvent();
    m_pCacheStop = NewEvent();
    // Whatever was created up to here stays in the members; OnThreadEnd removes it after the false
    // return.
    if (m_pCacheLock == nullptr || m_pCacheWake == nullptr || m_pCacheFilled == nullptr || m_pCacheStop == nullptr)
        return false;
    if (m_WithCacheThread)
    {
        if (!StartCacheThread())
            return false;
        // 3. The first fill; the cache thread reports after every attempt, so this ends.
        for (int k = 0; k < kCollectionAttempts && KvapiFailed(m_pCacheFilled->WaitTimeout(kCollectionWaitMs)); ++k)
        {
        }
    }
    else
    {
        // Without a cache thread the pools are filled on this thread, here and again in
        // TakeCollection when one runs empty.
        FillCache();
    }
    // Must come before the first message is read: FirstClockStep and HandleMessage add these
    // offsets to the times the inputs report.
    MeasureClockOffsets();

    // 4. Arm every input.
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        MxInputCtrlState& in = e.m_InState[i];
        in.m_NextFrame = 0;
        // Marks that no real frame has come yet. OnHlmClock then does not put the input into
        // recovery, and OnInputInterrupt is tolerant about the first frame's number.
        in.m_FillerMark = true;
        // Buffer 0 stands for "nothing usable". If buffer 4 is chosen below, the first interrupt
        // handled finds 0 as the filled buffer and drops it, and the second one finds 4.
        in.m_PrevBuf = 0;
        in.m_NextBuf = ChooseInputBuffer(i);
        Log(MX_LOG_FLOW, __LINE__, "[%d] Initial in-frame (%lld:%d)", i, 0LL, in.m_NextBuf);
        e.m_Pre[i]->SetNextFrame(in.m_NextBuf);
    }
    // 5.
    for (int n = 0; n < e.m_NumEncoders; ++n)
        e.m_EncState[n].m_NextFrame = m_FirstChecked;
    // Start of the time FirstClockStep allows for a first clock before it goes on without one.
    m_FirstClockWaitStart = GetReferenceClock();
    return true;
}

// Waits for the clock that sets m_LastClock. Returns 1 when there is one, -1 to end the thread and
// 0 to be called again. Frames seen here only update the signal state; they are not queued as
// records.
int MxControlThread::FirstClockStep()
{
    m_Batch.clear();
    m_E.TakeMessages(m_Batch);
    int result = 0;
    // What comes behind the deciding message stays for the main loop or for the end.
    while (!m_Batch.empty() && result == 0)
    {
        const MxControlMsg msg = m_Batch.front();
        m_Batch.pop_front();
        const bool validInput = msg.m_Index >= 0 && msg.m_Index < m_E.m_NumInputs;
        switch (msg.m_Code)
        {
        case MX_MSG_INPUT_FRAME:
        case MX_MSG_NO_SIGNAL:
        case MX_MSG_WRONG_VIDSTD:
            if (!validInput)
            {
                Log(MX_LOG_ERROR, __LINE__, "Message %d for unknown input %d ignored", msg.m_Code, msg.m_Index);
                break;
            }
            // The sum is used directly as a record kind and frame status. Kinds from 4 up mean a
            // frame without a picture, so the filler frames of this input carry the reason.
            m_E.m_InState[msg.m_Index].m_SignalState = 4 + msg.m_Code;
            if (msg.m_Code == MX_MSG_INPUT_FRAME && msg.m_Index == m_E.m_Clock.m_SourceInput)
            {
                // The input's own time is moved to the reference clock, because later clocks are
                // compared with m_LastClock in that scale.
                m_LastClock = msg.m_Time + m_E.m_InState[msg.m_Index].m_ClockOffset;
                result = 1;
            }
            break;
        case MX_MSG_HLM_CLOCK:
            m_LastClock = msg.m_Time;
            result = 1;
            break;
        case MX_MSG_STOP:
            result = -1;
            break;
        default:
            // Known messages of other stages mean nothing before the first clock and are passed
            // over; a code outside the known range ends the thread, as it does in HandleMessage.
            if (msg.m_Code < MX_MSG_INPUT_FRAME || msg.m_Code > MX_MSG_STOP)
            {
                Log(MX_LOG_ERROR, __LINE__, "Unknown message type: %d", msg.m_Code);
                result = -1;
            }
            break;
        }
    }
    if (result == 0)
    {
        m_Batch.clear();
        const int64_t now = GetReferenceClock();
        // With no clock in this time the current time takes its place, so the loop starts and the
        // inputs can at least deliver empty frames.
        if (now - m_FirstClockWaitStart > kFirstClockTimeout)
        {
            m_LastClock = now;
            result = 1;
        }
    }
    // Leaves the input work of this clock open; IdleStep does it once the late threshold has
    // passed.
    if (result > 0)
        m_ClockSeen = true;
    return result;
}

// One round of the loop: overdue clock work first, then the waiting messages in order. Returns
// false when the thread must end. Both result pointers may be null.
bool MxControlThread::Pump(bool* hadMessages, bool* madeClock)
{
    if (m_Ended)
        return false;
    IdleStep();
    // The first-clock step may have left messages that followed the clock.
    const bool got = m_E.TakeMessages(m_Batch);
    if (hadMessages != nullptr)
        *hadMessages = got;
    if (!got)
    {
        // A clock is made up only if none is waiting for its input work and the clock does not
        // come from an output.
        const bool made = !m_ClockSeen && m_E.m_Clock.m_SourceOutput < 0 && TryMadeUpClock();
        if (madeClock != nullptr)
            *madeClock = made;
        return true;
    }
    while (!m_Batch.empty())
    {
        const MxControlMsg msg = m_Batch.front();
        m_Batch.pop_front();
        // A stop leaves the messages behind it in m_Batch; OnThreadEnd goes through the batch once
        // more to settle finished DMAs and decodes.
        if (!HandleMessage(msg))
            return false;
    }
    return true;
}

// Input work waits until m_LateThreshold after the clock, so that a frame arriving slightly behind
// it still counts. Done at the clock itself, such a frame would already have been replaced by a
// duplicate or a filler.
void MxControlThread::IdleStep()
{
    if (m_ClockSeen && GetReferenceClock() >= m_LastClock + m_E.m_Clock.m_LateThreshold)
        OnProcHlmClockInputs();
}

// Returns false only for a stop or an unknown code. A message with a bad index is logged and
// skipped, and the loop goes on.
bool MxControlThread::HandleMessage(const MxControlMsg& msg)
{
    MxProcessImpl& e = m_E;
    // The index selects array elements in the handlers, so it is checked here against the count
    // that belongs to the message type.
    auto validIndex = [&](int count, const char* what) {
        if (msg.m_Index >= 0 && msg.m_Index < count)
            return true;
        Log(MX_LOG_ERROR, __LINE__, "Message %d names no %s (%d), ignored", msg.m_Code, what, msg.m_Index);
        return false;
    };
    switch (msg.m_Code)
    {
    case MX_MSG_INPUT_FRAME:
    {
        if (!validIndex(e.m_NumInputs, "input"))
            return true;
        const int64_t time = msg.m_Time + e.m_InState[msg.m_Index].m_ClockOffset;
        // If this input is also the clock source, the clock is handled first: OnInputInterrupt
        // numbers the frame against the m_CurFrame and m_LastClock that this clock sets.
        if (msg.m_Index == e.m_Clock.m_SourceInput)
            OnHlmClock(time, msg.m_Field, 1);
        MxControlMsg corrected = msg;
        corrected.m_Time = time;
        OnInputInterrupt(msg.m_Index, corrected);
        return true;
    }
    case MX_MSG_NO_SIGNAL:
    case MX_MSG_WRONG_VIDSTD:
        if (validIndex(e.m_NumInputs, "input"))
            e.m_InState[msg.m_Index].m_SignalState = 4 + msg.m_Code;
        return true;
    case MX_MSG_INP_DMA_DONE:
        if (validIndex(e.m_NumInputs, "input"))
            OnInputDmaDone(msg.m_Index);
        return true;
    case MX_MSG_DECODE_DONE:
        if (validIndex(e.m_NumInputs, "input"))
            OnDecodeDone(msg.m_Index);
        return true;
    case MX_MSG_CALLBACKS_DONE:
        // The same clamp as in StartOnePhase, so the accepted indexes are the phases that can have
        // been started.
        if (validIndex(std::clamp(e.m_NumPhases, 1, MxCallbackBlock::kMaxPhases), "phase"))
            OnCallbacksDone(msg.m_Index);
        return true;
    case MX_MSG_ENCODE_DONE:
        if (validIndex(e.m_NumEncoders, "encoder"))
            OnEncodeDone(msg.m_Index);
        return true;
    case MX_MSG_OUTP_DMA_DONE:
        if (validIndex(e.m_NumOutputs, "output"))
            OnOutputDmaDone(msg.m_Index, msg.m_WaitUs);
        return true;
    case MX_MSG_HLM_CLOCK:
        OnHlmClock(msg.m_Time, msg.m_Field, msg.m_Status);
        return true;
    case MX_MSG_STOP:
        return false;
    default:
        Log(MX_LOG_ERROR, __LINE__, "Unknown message type: %d", msg.m_Code);
        return false;
    }
}

// The time base for all comparisons: the port clock of the clock output, else the time of the
// clock input, else 0 when neither is set.
int64_t MxControlThread::GetReferenceClock()
{
    int64_t t = 0;
    if (m_E.m_Clock.m_SourceOutput >= 0)
        m_E.m_Dma[m_E.m_Clock.m_SourceOutput]->ReadPortClock(t);
    else if (m_E.m_Clock.m_SourceInput >= 0)
        m_E.m_Pre[m_E.m_Clock.m_SourceInput]->GetCurrentTime(t);
    return t;
}

// ---------------------------------------------------------------------------------------------------
// Buffers, frames and collections

void MxControlThread::SetBufState(const MxBufStates& states, int buf, int state)
{
    // States as used here: 0 free, 1 reserved for the hardware or filled and waiting for its DMA,
    // 2 input DMA running, 3 input DMA done, 4 held for an output, 5 output DMA running, 6 waiting
    // to be shown or on show. An index out of range, such as -1 for no buffer, is ignored.
    if (!states || buf < 0 || static_cast<size_t>(buf) >= states->size())
        return;
    int& s = (*states)[static_cast<size_t>(buf)];
    if (s == state)
        return;
    Log(MX_LOG_BUFFERS, __LINE__, "Set buf-idx-used (%d) state (%d=>%d)", buf, s, state);
    s = state;
}

int MxControlThread::GetBufState(const MxBufStates& states, int buf) const
{
    // The -1 matches no real state, so an unknown buffer counts neither as free nor as finished.
    if (!states || buf < 0 || static_cast<size_t>(buf) >= states->size())
        return -1;
    return (*states)[static_cast<size_t>(buf)];
}

// True if a row fed by this input goes to an output that sends straight from the input's buffers;
// such buffers must outlive the input DMA.
bool MxControlThread::InputSharesBuffers(int input) const
{
    for (int r = 0; r < m_E.m_RowsInUse; ++r)
        if (m_E.m_Rows[r].m_Input == input)
            for (int o : m_E.m_Rows[r].m_Outputs)
                if (m_E.m_OutState[o].m_SharesInputBufs)
                    return true;
    return false;
}

// Returns a free buffer and reserves it (state 1). Buffer 0 is left out of the search because it
// is the fallback when nothing is free.
int MxControlThread::ChooseInputBuffer(int input)
{
    MxInputCtrlState& in = m_E.m_InState[input];
    const int n = in.m_NumBufs;
    auto isFree = [&](int b) { return GetBufState(in.m_BufStates, b) == 0; };
    int chosen = -1;
    if (!InputSharesBuffers(input))
    {
        for (int b = 1; b < n && chosen < 0; ++b)
            if (isFree(b))
                chosen = b;
    }
    else
    {
        // The last three buffers are kept for the output.
        for (int b = 4; b <= n - 4 && chosen < 0; ++b)
            if (isFree(b))
                chosen = b;
        // Second choice: frames from these buffers are not kept for an output (see CapturedKind).
        // With 10 buffers the order is 4, 5, 6, then 1, 2, 3, while 7 to 9 stay with the output.
        for (int b = 1; b <= 3 && b < n && chosen < 0; ++b)
            if (isFree(b))
                chosen = b;
    }
    if (chosen < 0)
    {
        Log(MX_LOG_ERROR, __LINE__, "ERROR: No free input buffer, use buf idx 0");
        // The state of buffer 0 is not touched, so it can be handed out repeatedly;
        // OnInputInterrupt discards whatever lands in it.
        return 0;
    }
    SetBufState(in, chosen, 1);
    return chosen;
}

// Gives -1 for a row out of range as well as for a row without input, so callers need only one
// test before they use the result as an index.
int MxControlThread::RowInput(int row) const
{
    return row >= 0 && row < MxProcessImpl::kMaxRows ? m_E.m_Rows[row].m_Input : -1;
}

// Gives back one reference. With freeBuffer the input buffer the frame carries becomes free too;
// pass false when the buffer is still to be used by an output or was settled elsewhere.
void MxControlThread::ReleaseFrame(MxFrameImpl* frame, bool freeBuffer)
{
    if (frame == nullptr)
        return;
    if (freeBuffer && frame->m_BufIdx >= 0)
    {
        const int input = RowInput(frame->m_Row);
        if (input >= 0)
            SetBufState(m_E.m_InState[input], frame->m_BufIdx, 0);
        // Cleared at once, so that another holder of the same frame cannot free the buffer again
        // after it was reserved anew.
        frame->m_BufIdx = -1;
    }
    frame->Release();
}

// Gets an activated collection for one frame time, or null if the frame has to be dropped. The
// caller takes over the references of its frames.
MxFrameCollection* MxControlThread::TakeCollection(MxFrameCollPool& pool, int kind, int64_t frame, int status)
{
    MxFrameCollection* c = pool.Take(kind);
    // A maker that keeps failing must not hold the loop: after a bounded number of attempts the frame
    // goes without a collection.
    for (int attempt = 0; c == nullptr && attempt < kCollectionAttempts; ++attempt)
    {
        if (m_WithCacheThread && m_pCacheThread != nullptr)
        {
            // The cache thread reports after each attempt, successful or not, so this wait also
            // ends early when making a collection failed; the loop bound then decides.
            m_pCacheWake->Set();
            m_pCacheFilled->WaitTimeout(kCollectionWaitMs);
        }
        else
        {
            FillCache();
        }
        c = pool.Take(kind);
    }
    // Also after a successful Take, so that the cache thread replaces the collection before the
    // next frame needs it.
    if (m_WithCacheThread && m_pCacheWake != nullptr)
        m_pCacheWake->Set();
    if (c == nullptr)
    {
        ++m_Dropped;
        Log(MX_LOG_ERROR, __LINE__, "No frame collection (kind %d), frame %lld dropped", kind,
            static_cast<long long>(frame));
        return nullptr;
    }
    // An activation that yields no frames leaves nothing whose release could bring the collection
    // back, so it is returned to the pool directly.
    if (c->Activate(frame, status) == 0)
    {
        pool.Return(c);
        return nullptr;
    }
    return c;
}

// Runs on the cache thread or on the loop's thread and holds the pools' lock for the whole fill.
// The result tells whether a collection was made.
bool MxControlThread::FillCache()
{
    XpCritSecAutoLock lock(m_pCacheLock);
    return FillPools(m_E, 1);
}

// Tops up the kinds each pool can be asked for until it has "depth" of them. Frame number -1 marks
// the short activation that only serves to put a collection into its pool.
bool MxControlThread::FillPools(MxProcessImpl& e, int depth)
{
    bool made = false;
    auto fill = [&](MxFrameCollPool& pool, int kind) {
        // The count is read once and then advanced per attempt, so collections that fail to
        // activate cannot keep the loop going.
        for (int have = pool.Count(kind); have < depth; ++have)
        {
            MxFrameCollection* c = e.m_pMaker->Make(pool, kind);
            // A maker that fails ends the work for this pool and kind only; the other pools still
            // get their turn.
            if (c == nullptr)
                return;
            made = true;
            // Activated and released at once, which puts it into the pool.
            if (c->Activate(-1, 0) == 0)
            {
                pool.Return(c);
                continue;
            }
            // The number of frames is read once before the first release, since the last release
            // hands the collection over to the pool.
            for (int f = c->GetNumFrames(); f > 0; --f)
                c->Release();
        }
    };
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        MxInputCtrlState& in = e.m_InState[i];
        if (in.m_CapturedKind != 1)
            fill(in.m_Pool, 0);
        // Without level B, duplicates and frames from buffers 0 to 3 use kind 1, whatever kind the
        // input normally captures with.
        if (!in.m_LevelB)
            fill(in.m_Pool, 1);
        // Kind 2 holds the frames without a picture. Any input may need them, for a missing signal
        // or in recovery.
        fill(in.m_Pool, 2);
    }
    for (int r = 0; r < e.m_RowsInUse; ++r)
        if (e.m_Rows[r].m_Input == -1 && e.m_Rows[r].m_Pool.GetNumConfigs() > 0)
            fill(e.m_Rows[r].m_Pool, 2);
    return made;
}

void MxControlThread::CacheThreadEntry(void* self)
{
    static_cast<MxControlThread*>(self)->CacheThreadMain();
}

// Fills until a round makes nothing, then sleeps until TakeCollection wakes it or the idle time is
// over. The stop event is tested once per round.
void MxControlThread::CacheThreadMain()
{
    for (;;)
    {
        if (KvapiSucceeded(m_pCacheStop->WaitTimeout(0)))
            return;
        const bool made = FillCache();
        // Set even if nothing was made, because the loop's thread may be waiting for the outcome
        // of this attempt.
        m_pCacheFilled->Set();
        if (!made)
        {
            m_pCacheWake->WaitTimeout(kCacheIdleWaitMs);
        }
    }
}

bool MxControlThread::StartCacheThread()
{
    m_pCacheThread = GetXp()->CreateThread();
    if (m_pCacheThread == nullptr)
        return false;
    if (KvapiFailed(m_pCacheThread->Start(&MxControlThread::CacheThreadEntry, this)))
    {
        // The pointer is cleared with the object, so StopCacheThread does not wait for a thread
        // that never ran.
        delete m_pCacheThread;
        m_pCacheThread = nullptr;
        return false;
    }
    const MxThreadConfig& group = m_E.m_ThreadConfig.m_Groups[0];
    m_pCacheThread->SetName("MX cache");
    m_pCacheThread->SetPriority(group.m_Policy, group.m_Priority);
    if (!group.m_Cpus.empty())
        m_pCacheThread->SetAffinity(group.m_Cpus);
    return true;
}

// Safe to call without a running thread: then only the events are removed.
void MxControlThread::StopCacheThread()
{
    if (m_pCacheThread != nullptr)
    {
        // Stop is set before wake. In the other order the thread could wake, see no stop yet and
        // go back to its idle wait.
        m_pCacheStop->Set();
        m_pCacheWake->Set();
        m_pCacheThread->WaitForEnd(); // its steps are bounded
        m_pCacheThread->Close();
        delete m_pCacheThread;
        m_pCacheThread = nullptr;
    }
    // Only after the thread has ended, since it waits on these events.
    DeleteEvent(m_pCacheWake);
    DeleteEvent(m_pCacheFilled);
    DeleteEvent(m_pCacheStop);
}

// ---------------------------------------------------------------------------------------------------
// Clock and numbering

void MxControlThread::MeasureClockOffsets()
{
    // The offset turns an input's time into reference time. With the reference at 1000 and the
    // input at 400 the offset is 600, and an interrupt stamped 450 counts as 1050.
    const int64_t ref = GetReferenceClock();
    for (int i = 0; i < m_E.m_NumInputs; ++i)
    {
        int64_t own = 0;
        m_E.m_Pre[i]->GetCurrentTime(own);
        m_E.m_InState[i].m_ClockOffset = ref - own;
    }
}

// Replaces a clock that stayed away, so that numbering and callbacks go on without a signal.
bool MxControlThread::TryMadeUpClock()
{
    const int64_t period = m_E.m_Clock.m_FramePeriod;
    const int64_t ref = GetReferenceClock();
    // Two full periods must have passed, which leaves a late clock one period to arrive. With 40
    // ms per frame the made-up clock comes 80 ms after the last one but is dated 40 ms after it,
    // so the count keeps its regular pace.
    if (ref < m_LastClock + 2 * period)
        return false;
    Log(MX_LOG_RECOVERY, __LINE__, "Insert fake HLM clock. RefClk=%lld", static_cast<long long>(ref));
    OnHlmClock(m_LastClock + period, 2, 1);
    return true;
}

// Advances the frame count by one and moves the outputs on. The input work of the previous clock
// is finished first if it is still open, because it depends on the old m_CurFrame.
void MxControlThread::OnHlmClock(int64_t time, int field, uint8_t status)
{
    MxProcessImpl& e = m_E;
    const int64_t period = e.m_Clock.m_FramePeriod;
    // 1. A level-B clock comes twice a frame; only the half that fits the frame's parity counts.
    if (e.m_Clock.m_LevelB)
    {
        // An odd m_CurFrame takes field 1 and an even one field 2: at frame 4 only field 2 counts
        // and makes it 5, and the other half is dropped.
        const bool odd = (m_CurFrame & 1) != 0;
        if ((field == 1) != odd)
        {
            Log(MX_LOG_ERROR, __LINE__, "Ignoring clock: RefFrame=%lld. %s", static_cast<long long>(m_CurFrame),
                field == 1 ? "top" : "bottom");
            return;
        }
    }
    // 2.
    const int64_t elapsed = time - m_LastClock;
    // Guards against a clock reported twice. Times run at 54000 ticks per millisecond, so at 40 ms
    // per frame a period is 2160000 ticks and a clock within 20 ms of the last is ignored.
    if (period > 0 && elapsed < period / 2)
    {
        Log(MX_LOG_ERROR, __LINE__, "Ignoring HLM clock. Too soon after previous one. Time=%.lf ms",
            static_cast<double>(elapsed) / 54000.0);
        return;
    }
    // 3.
    if (m_ClockSeen)
        OnProcHlmClockInputs();
    // 4.
    if (period > 0 && 2 * elapsed > 3 * period)
        m_MissedClocks += (elapsed - period / 2) / period;
    // 5.
    ++m_CurFrame;
    // The count went up by one however long the gap was; lost clocks are only added to
    // m_MissedClocks. With a 40 ms period and a gap of 120 ms that is (120 - 20) / 40 = 2, which
    // StartOnePhase adds to the number the callbacks see.
    Log(MX_LOG_FLOW, __LINE__, "HLM clock event (frame=%lld, time=%.1lf ms)", static_cast<long long>(m_CurFrame),
        static_cast<double>(elapsed) / 54000.0);
    // 6. An early clock does not pull the pace forward by more than 5 %.
    m_LastClock = std::max(time, m_LastClock + period * 95 / 100);
    // 7.
    if (m_CurFrame % 100 == 0)
        MeasureClockOffsets();
    // 8.
    if (e.m_Clock.m_SourceOutput >= 0)
        e.m_OutState[e.m_Clock.m_SourceOutput].m_LastStatus = status;
    // 9. Inputs whose stages fall behind the callbacks.
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        MxInputCtrlState& in = e.m_InState[i];
        // An input in recovery already delivers empty frames, and one without real frames has
        // nothing that could be late.
        if (in.m_Recovery || in.m_FillerMark)
            continue;
        // Frames up to this number are too late for their callbacks. At frame 10 with a window of
        // 2, an input DMA or decode still busy with frame 12 sends the input into recovery.
        const int64_t due = m_CurFrame + e.m_CallbackWindow;
        const bool dmaDue = in.m_DmaInFlight && !in.m_DmaFrames.empty() && in.m_DmaFrame <= due;
        const bool decDue = in.m_DecodeInFlight && !in.m_DecodeFrames.empty() &&
                            in.m_DecodeFrames.front()->m_FrameNumber <= due;
        if (dmaDue || decDue)
            StartPreProcRecovery(i);
    }
    // 10. Outputs: the pending buffer is shown from now on.
    for (int o = 0; o < e.m_NumOutputs; ++o)
    {
        MxOutputCtrlState& out = e.m_OutState[o];
        const bool hadPending = out.m_PendingBuf >= 0;
        if (hadPending)
        {
            // The buffer shown until now is no longer read by the output, so it can take a new
            // frame.
            if (out.m_CurBuf >= 0)
                SetBufState(out.m_BufStates, out.m_CurBuf, 0);
            out.m_CurBuf = out.m_PendingBuf;
            out.m_PendingBuf = -1;
        }
        // Ready frames whose time has passed are of no use any more.
        while (!out.m_Ready.empty() && out.m_Ready.front().second <= m_CurFrame)
        {
            SetBufState(out.m_BufStates, out.m_Ready.front().first, 0);
            out.m_Ready.pop_front();
        }
        // The slot for the next clock is empty at this point, so a finished frame for exactly that
        // clock can be handed to the hardware. Later frames stay in the ready list.
        if (!out.m_Ready.empty() && out.m_Ready.front().second == m_CurFrame + 1)
        {
            out.m_PendingBuf = out.m_Ready.front().first;
            out.m_Ready.pop_front();
            Log(MX_LOG_FLOW, __LINE__, "[%d] SetNextOutputFrame from HLM clk(%lld:%d)", o,
                static_cast<long long>(m_CurFrame + 1), out.m_PendingBuf);
            e.m_Dma[o]->SetNextFrame(out.m_PendingBuf);
        }
        // An output DMA for a later frame means the output is already past this clock; that is not
        // counted as too slow.
        const bool dmaAhead = out.m_DmaInFlight && out.m_pDmaFrame != nullptr &&
                              out.m_pDmaFrame->m_FrameNumber > m_CurFrame;
        // No buffer was pending for the frame that starts now, so the output has nothing new to
        // show. The check is off before m_FirstChecked and during a fast recovery, where this is
        // expected.
        if (!hadPending && m_CurFrame >= m_FirstChecked && !m_FastRecovery && !dmaAhead)
        {
            const long long cur =
                out.m_DmaInFlight && out.m_pDmaFrame != nullptr ? static_cast<long long>(out.m_pDmaFrame->m_FrameNumber) : -1;
            Log(MX_LOG_ERROR, __LINE__, "[%d] Output DMA too slow (Ref=%lld, cur=%lld)", o,
                static_cast<long long>(m_CurFrame), cur);
            EnterFastRecovery();
        }
    }
    // 11.
    m_ClockSeen = true;
    // Buffers freed above may be what a waiting frame needed for its output DMA.
    StartAllOutputDmas();
}

// Takes over the buffer the hardware has filled, gives it a new one, numbers the frame and queues
// a record for the input DMA. The time in the message is already in reference time.
void MxControlThread::OnInputInterrupt(int i, const MxControlMsg& msg)
{
    MxProcessImpl& e = m_E;
    MxInputCtrlState& in = e.m_InState[i];
    const int64_t period = e.m_Clock.m_FramePeriod;
    const int64_t time = msg.m_Time;
    const int count = std::max(1, msg.m_Count);

    // 1. The hardware filled the buffer reserved two interrupts ago.
    Log(MX_LOG_FLOW, __LINE__, "[%d] Input interrupt, frame-index=%d (=%d). NextFrame=%lld", i, in.m_PrevBuf,
        msg.m_BufIdx, static_cast<long long>(in.m_NextFrame));
    if (in.m_LastIntTime != 0)
        Log(MX_LOG_FLOW, __LINE__, "Input frame time=%.1lf ms", static_cast<double>(time - in.m_LastIntTime) / 54000.0);
    in.m_LastIntTime = time;
    // Two buffers are with the hardware at any time. With 4 in m_PrevBuf and 5 in m_NextBuf, this
    // interrupt yields 4, moves 5 up and reserves a new one behind it.
    const int filled = in.m_PrevBuf;
    in.m_PrevBuf = in.m_NextBuf;
    in.m_NextBuf = ChooseInputBuffer(i);
    // Done before any of the early returns below, since the hardware needs its next buffer even if
    // this frame is thrown away.
    e.m_Pre[i]->SetNextFrame(in.m_NextBuf);

    // 2.
    if (count > 1)
    {
        // After a lost interrupt it is no longer certain which frame the buffer holds, so it is
        // freed and the input starts afresh through recovery.
        Log(MX_LOG_ERROR, __LINE__, "[%d] Missed %d interrupts", i, count - 1);
        if (filled > 0)
            SetBufState(in, filled, 0);
        RetireEldestRecord(i);
        StartPreProcRecovery(i);
        return;
    }
    // 3.
    if (filled <= 0)
    {
        // Nothing usable was captured, either just after the start or because no buffer was free.
        // The missing number is filled in later by OnProcHlmClockInputs.
        RetireEldestRecord(i);
        return;
    }
    // 4.
    if (in.m_Recovery && !in.m_DmaInFlight && !in.m_DecodeInFlight)
    {
        // Recovery ends only here and only when both stages are idle; their done handlers must
        // still see the flag to throw away the old frames.
        Log(MX_LOG_RECOVERY, __LINE__, "[%d] Stop PreProcRecovery", i);
        in.m_Recovery = false;
    }
    // 5. The card's index is only compared with ours.
    if (in.m_Recovery || filled != msg.m_BufIdx || (in.m_LevelB && msg.m_Field == 2))
    {
        // Reached in recovery, when the card reports a different buffer than expected, or for
        // field 2 of a level-B input. The picture is not used and its buffer becomes free at once.
        Log(MX_LOG_ERROR, __LINE__, "[%d] Clear buf idx %d", i, filled);
        SetBufState(in, filled, 0);
        RetireEldestRecord(i);
        return;
    }
    // 6. Number the frame from its arrival against the clock.
    int64_t expected = e.m_Delay + m_CurFrame;
    // "next" is the number the input would continue with, "expected" the number the clock asks
    // for. The cases below bring the two together.
    int64_t next = in.m_NextFrame;
    // Arrival in periods, measured from one period after the last clock: -1 is at the last clock,
    // 0 at the coming one. With a 40 ms period, 10 ms after the clock gives (10 - 40) / 40 =
    // -0.75.
    double phase = period > 0 ? static_cast<double>(time - m_LastClock - period) / static_cast<double>(period) : 0.0;
    Log(MX_LOG_FLOW, __LINE__, "%lld / %lld.  Phase=%lf. Hlm clock=%lld. refclk=%lld", static_cast<long long>(expected),
        static_cast<long long>(next), phase, static_cast<long long>(m_LastClock), static_cast<long long>(time));
    // After a duplicate, a filler or a skipped frame the numbering may be one off, so an early
    // frame may then be moved back instead of being forced into the next number.
    const bool tolerant = in.m_Recovery || in.m_DuplicateMark || in.m_FillerMark;
    bool skip = false;
    // Queues the frame under an earlier number with its skip flag set, and the sequence does not
    // advance. With next and expected both 8 it is queued as 7, and m_NextFrame is 8 again
    // afterwards.
    auto makeSkip = [&] {
        skip = true;
        --next;
        --expected;
    };
    bool behind = false;
    if (next == expected)
    {
        // The frame arrived at the clock or before it, so it rather belongs to the previous frame
        // time.
        if (tolerant && phase <= -0.998)
            makeSkip();
    }
    else if (next == expected + 1 && (phase >= -0.25 || (in.m_LevelB && phase >= -1.25)))
    {
        // The frame came late in the period and counts for the coming clock. Example: next 8,
        // expected 7, 35 ms into a 40 ms period is phase -0.125; it becomes frame 8 with phase
        // -1.125.
        expected += 1;
        phase -= 1.0;
    }
    else if (in.m_LevelB && next == expected + 2 && phase >= -1.25)
    {
        expected += 2;
        phase -= 2.0;
    }
    else if (next == expected - 1 && tolerant && phase < -1.0)
    {
        makeSkip();
    }
    else if (next == expected - 1 && time < m_LastClock + e.m_Clock.m_TwentyLineTime)
    {
        // The frame came just after the clock, within m_TwentyLineTime, and still belongs to the
        // frame time before it.
        expected -= 1;
        phase += 1.0;
    }
    else if (next > expected)
    {
        // The input is further ahead than the cases above allow, so this frame does not use up a
        // number.
        makeSkip();
    }
    else
    {
        behind = true;
    }
    if (behind)
    {
        // The input has fallen behind: one frame time is filled in.
        const bool lastCaptured = CanRepeatLastRecord(in);
        if (lastCaptured)
        {
            Log(MX_LOG_RECOVERY, __LINE__, "Insert duplicate: Frame=%lld", static_cast<long long>(next));
            // Kind 3 makes a second DMA from the buffer of the last captured frame. With next 6
            // and expected 7, frame 6 becomes the duplicate and the new picture is queued as 7.
            QueueRecord(i, in.m_Records.back().m_BufIdx, 0, next, 3, false, 0.0, false);
            in.m_DuplicateMark = true;
        }
        else if (in.m_Recovery)
        {
            QueueEmptyFrames(i, next);
        }
        else
        {
            QueueRecord(i, -1, 0, next, in.m_SignalState, false, 0.0, false);
            in.m_DuplicateMark = false;
        }
        ++next;
    }
    // 7.
    ++next;
    in.m_FillerMark = false;
    // A picture has arrived, so an earlier no-signal or wrong-standard state is over.
    in.m_SignalState = 4;
    // 8. A level-B frame must come with the field of its parity.
    if (in.m_LevelB && !skip)
    {
        const int wantField = (expected & 1) == 0 ? 1 : 2;
        if (msg.m_Field != wantField)
        {
            Log(MX_LOG_ERROR, __LINE__, "Frame=%lld. %s. Phase=%lf", static_cast<long long>(expected),
                msg.m_Field == 1 ? "top" : "bottom", phase);
            if (phase < -1.0)
            {
                skip = true;
                --next;
            }
            else
            {
                // The number without its matching field gets an empty frame and the picture moves
                // on by one: with a mismatch at 7, frame 7 is empty and the picture becomes frame
                // 8.
                QueueRecord(i, -1, time, expected, 4, true, phase, false);
                ++next;
                ++expected;
                phase -= 1.0;
            }
        }
    }
    in.m_NextFrame = next;
    // 9.
    Log(MX_LOG_FLOW, __LINE__, "Frame=%lld. Phase=%lf. Skip=%d", static_cast<long long>(expected), phase, skip ? 1 : 0);
    QueueRecord(i, filled, time, expected, 0, true, phase, skip);
    // A skipped frame makes the numbering of the next one tolerant again.
    in.m_DuplicateMark = skip;
    RetireEldestRecord(i);
    StartInputDmaAndDecode(i);
}

// Adds the record that StartInputDmaAndDecode works from. Kind 0 is a captured frame, 3 a repeat
// of an earlier buffer, and 4 or more a frame without a picture, which has -1 as its buffer.
void MxControlThread::QueueRecord(int input, int bufIdx, int64_t time, int64_t frame, int kind, bool timingKnown,
                                  double phase, bool skip)
{
    MxFrameRecord& r = m_E.m_InState[input].m_Records.Append();
    r.m_BufIdx = bufIdx;
    r.m_IntTime = time;
    r.m_Frame = frame;
    r.m_Kind = kind;
    r.m_Taken = false;
    r.m_TimingKnown = timingKnown;
    r.m_Phase = phase;
    r.m_Skip = skip;
}

// Sends frames without a picture straight to the callback queues, past DMA and decode. It
// overwrites m_Scratch, so a caller must not keep frames there across the call.
void MxControlThread::QueueEmptyFrames(int input, int64_t frame, int status)
{
    MxFrameCollection* c = TakeCollection(m_E.m_InState[input].m_Pool, 2, frame, status);
    if (c == nullptr)
        return;
    m_Scratch.clear();
    for (int f = 0; f < c->GetNumFrames(); ++f)
        m_Scratch.push_back(c->GetFrame(f));
    QueueForCallbacks(m_Scratch);
}

// The input half of a clock, run after the late threshold or at the next clock. It gives a frame
// to each input that did not deliver in time, and to rows that have no input.
void MxControlThread::OnProcHlmClockInputs()
{
    MxProcessImpl& e = m_E;
    Log(MX_LOG_FLOW, __LINE__, "Handle HLM clock for inputs (Ref=%lld)", static_cast<long long>(m_CurFrame));
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        MxInputCtrlState& in = e.m_InState[i];
        const int64_t expected = m_CurFrame + e.m_Delay;
        // At frame 10 with a delay of 3 the input should have used up to 12, so m_NextFrame should
        // be 13. If it is still 12, frame 12 did not come and is replaced below.
        if (in.m_NextFrame >= expected)
            continue;
        if (in.m_Recovery)
        {
            Log(MX_LOG_FLOW, __LINE__, "[%d] Generate empty frame for inp, Recovery in OnProcHlmClockInputs, frame=%lld",
                i, static_cast<long long>(in.m_NextFrame));
            // Recovery ends only at an interrupt: an input that lost its signal (or changed its
            // standard) while recovering would otherwise be reported late for as long as it stays away.
            QueueEmptyFrames(i, in.m_NextFrame, in.m_SignalState);
            ++in.m_NextFrame;
            continue;
        }
        // A repeat of the last picture is preferred; a filler is used when there is no captured
        // record whose buffer may still be read.
        if (CanRepeatLastRecord(in))
        {
            QueueRecord(i, in.m_Records.back().m_BufIdx, 0, in.m_NextFrame, 3, false, 0.0, false);
            ++in.m_NextFrame;
            in.m_DuplicateMark = true;
            StartInputDmaAndDecode(i);
        }
        else
        {
            // Stays set until a real frame arrives. Until then OnHlmClock leaves the input alone,
            // as nothing from it can be late.
            in.m_FillerMark = true;
        }
        if (in.m_FillerMark && in.m_NextFrame < expected)
        {
            QueueRecord(i, -1, 0, in.m_NextFrame, in.m_SignalState, false, 0.0, false);
            ++in.m_NextFrame;
            in.m_DuplicateMark = true;
            StartInputDmaAndDecode(i);
        }
    }
    // 3. Rows without input get a frame of their own.
    for (int r = 0; r < e.m_RowsInUse; ++r)
    {
        MxProcessImpl::Row& row = e.m_Rows[r];
        // Only rows that go to an encoder and have a frame layout need frames of their own.
        if (row.m_Input != -1 || row.m_Encoder == -1 || row.m_Pool.GetNumConfigs() == 0)
            continue;
        MxEncoderCtrlState& enc = e.m_EncState[row.m_Encoder];
        MxFrameCollection* c = TakeCollection(row.m_Pool, 2, enc.m_NextFrame, 0);
        // Advances even if no collection was available, so the row's numbers stay in step with the
        // clock.
        ++enc.m_NextFrame;
        if (c == nullptr)
            continue;
        m_Scratch.clear();
        for (int f = 0; f < c->GetNumFrames(); ++f)
            m_Scratch.push_back(c->GetFrame(f));
        QueueForCallbacks(m_Scratch);
    }
    // 4.
    m_ClockSeen = false;
    // The frames queued above may complete a set over all rows.
    StartCallbacks();
}

// ---------------------------------------------------------------------------------------------------
// Recoveries

void MxControlThread::EnterFastRecovery()
{
    // Clears the way for newer frames by dropping what waits for callbacks, encoders and outputs.
    // Stages already running are not stopped; their frames are released when they report, and no
    // new callbacks, encodes or output DMAs start while the flag is set.
    Log(MX_LOG_ERROR, __LINE__, "EnterFastRecovery. Frame %lld", static_cast<long long>(m_CurFrame));
    m_FastRecovery = true;
    DropQueuedCallbackFrames(false);
    for (int n = 0; n < m_E.m_NumEncoders; ++n)
    {
        MxEncoderCtrlState& enc = m_E.m_EncState[n];
        while (!enc.m_Frames.empty())
        {
            ReleaseFrame(enc.m_Frames.front(), true);
            enc.m_Frames.pop_front();
        }
    }
    for (int o = 0; o < m_E.m_NumOutputs; ++o)
    {
        MxOutputCtrlState& out = m_E.m_OutState[o];
        while (!out.m_Frames.empty())
        {
            ReleaseFrame(out.m_Frames.front(), true);
            out.m_Frames.pop_front();
        }
    }
}

// Empties the callback queues. With keepRecentHeads the first frame of a queue may stay, so that a
// row that delivered early can wait for the others.
void MxControlThread::DropQueuedCallbackFrames(bool keepRecentHeads)
{
    MxCallbackBlock& cb = m_E.m_Callback;
    for (auto& q : cb.m_Queues)
    {
        MxFrameImpl* keep = nullptr;
        // Only a head that is not too old is kept: at frame 20 with a window of 2, that is frame
        // 18 or later.
        if (keepRecentHeads && !q.empty() && q.front()->m_FrameNumber >= m_CurFrame - m_E.m_CallbackWindow)
        {
            keep = q.front();
            q.pop_front();
        }
        while (!q.empty())
        {
            ReleaseFrame(q.front(), true);
            q.pop_front();
        }
        if (keep != nullptr)
            q.push_back(keep);
    }
}

// Called after frames were queued during a fast recovery. It ends the recovery once callbacks,
// encoders and outputs are idle and all rows can start with the same frame number.
void MxControlThread::TryExitFastRecovery()
{
    MxProcessImpl& e = m_E;
    MxCallbackBlock& cb = e.m_Callback;
    bool busy = false;
    for (int p = 0; p < MxCallbackBlock::kMaxPhases; ++p)
        busy = busy || cb.m_Busy[p];
    for (int n = 0; n < e.m_NumEncoders; ++n)
        busy = busy || e.m_EncState[n].m_EncodeInFlight;
    for (int o = 0; o < e.m_NumOutputs; ++o)
        busy = busy || e.m_OutState[o].m_DmaInFlight;
    if (busy)
    {
        // What arrives while old work is still running would be too old by the time that work
        // ends.
        DropQueuedCallbackFrames(false);
        return;
    }
    for (auto& q : cb.m_Queues)
        if (q.empty())
        {
            DropQueuedCallbackFrames(true);
            return;
        }
    // The newest head decides. With heads 12, 12 and 13 the first two rows drop frame 12; if one
    // of them has no 13 yet, recovery goes on until it comes.
    int64_t maxFrame = INT64_MIN;
    for (auto& q : cb.m_Queues)
        maxFrame = std::max(maxFrame, q.front()->m_FrameNumber);
    for (auto& q : cb.m_Queues)
    {
        while (!q.empty() && q.front()->m_FrameNumber < maxFrame)
        {
            ReleaseFrame(q.front(), true);
            q.pop_front();
        }
        if (q.empty())
            return;
    }
    // Outputs are not checked for lateness until this frame, the first one that passes through the
    // stages again.
    m_FirstChecked = maxFrame;
    Log(MX_LOG_RECOVERY, __LINE__, "ExitFastRecovery. RefFrame %lld, MaxFrame=%lld", static_cast<long long>(m_CurFrame),
        static_cast<long long>(maxFrame));
    m_FastRecovery = false;
}

// Gives up all frames the input has under way and replaces them by empty ones with the same
// numbers. Frames inside a running DMA or decode are left to OnInputDmaDone and OnDecodeDone,
// which see the flag and release them.
void MxControlThread::StartPreProcRecovery(int i)
{
    MxInputCtrlState& in = m_E.m_InState[i];
    if (in.m_Recovery)
        return;
    Log(MX_LOG_RECOVERY, __LINE__, "[%d] StartPreProcRecovery", i);
    in.m_Recovery = true;
    // The callbacks keep their pace with empty frames for everything the input still had on its way.
    if (in.m_DecodeInFlight && !in.m_DecodeFrames.empty())
    {
        // Decode comes first, then the decode queue, the DMA and the waiting records. That is
        // oldest to newest, so the callback queues get ascending numbers.
        const int64_t n = in.m_DecodeFrames.front()->m_FrameNumber;
        Log(MX_LOG_FLOW, __LINE__, "Empty dropped frame from decode: %lld", static_cast<long long>(n));
        QueueEmptyFrames(i, n);
    }
    while (!in.m_DecodeQueue.empty())
    {
        std::vector<MxFrameImpl*>& set = in.m_DecodeQueue.front();
        if (!set.empty())
        {
            // Read before the release, after which the frame may already be back in its pool.
            const int64_t n = set.front()->m_FrameNumber;
            Log(MX_LOG_FLOW, __LINE__, "Empty dropped frame from decode queue: %lld", static_cast<long long>(n));
            for (MxFrameImpl* f : set)
                ReleaseFrame(f, true);
            set.clear();
            QueueEmptyFrames(i, n);
        }
        in.m_DecodeQueue.pop_front();
    }
    if (in.m_DmaInFlight)
    {
        Log(MX_LOG_FLOW, __LINE__, "Empty dropped frame from DMA: %lld", static_cast<long long>(in.m_DmaFrame));
        QueueEmptyFrames(i, in.m_DmaFrame);
    }
    size_t k = 0;
    while (k < in.m_Records.size())
    {
        MxFrameRecord& r = in.m_Records[k];
        // A record already taken has its frames in one of the stages handled above, so it needs no
        // second empty frame.
        if (r.m_Taken)
        {
            ++k;
            continue;
        }
        // A duplicate only borrows its buffer, so just a captured record frees one.
        if (r.m_Kind == 0 && r.m_BufIdx > 0)
            SetBufState(in, r.m_BufIdx, 0);
        // Copied first because the reference is no longer valid after the erase. The index stays
        // where it is, as the next record moves into this place.
        const int64_t n = r.m_Frame;
        in.m_Records.erase(k);
        Log(MX_LOG_FLOW, __LINE__, "Empty dropped frame from DMA queue: %lld", static_cast<long long>(n));
        QueueEmptyFrames(i, n);
    }
}

// ---------------------------------------------------------------------------------------------------
// Scheduling

void MxControlThread::RetireEldestRecord(int i)
{
    MxInputCtrlState& in = m_E.m_InState[i];
    if (in.m_Records.empty() || !in.m_Records.front().m_Taken)
        return;
    const MxFrameRecord& r = in.m_Records.front();
    // Only a buffer whose input DMA is done and which is not settled yet (state 3) is dealt with
    // here.
    if (GetBufState(in.m_BufStates, r.m_BufIdx) != 3)
        return;
    // The next record repeats this buffer, so it has to stay until that DMA has read it.
    if (in.m_Records.size() > 1 && in.m_Records[1].m_Kind == 3)
        return;
    // Held (4) only while a captured frame still carries the buffer to an output; a buffer nobody
    // carries would never be freed.
    const bool kept = InputSharesBuffers(i) && CapturedKeepsBuffer(in, r.m_BufIdx) && !in.m_Recovery;
    SetBufState(in, r.m_BufIdx, kept ? 4 : 0);
    in.m_Records.pop_front();
}

// The newest record must be a captured one; a waiting duplicate or a filler has no picture of its
// own to repeat.
bool MxControlThread::CanRepeatLastRecord(const MxInputCtrlState& in)
{
    // A buffer that is reserved again is being overwritten by the hardware: no copy of the old frame
    // can come from it.
    return !in.m_Records.empty() && in.m_Records.back().m_Kind == 0 && !IsReservedForHardware(in, in.m_Records.back().m_BufIdx);
}

// The hardware holds two buffers at once, the one being filled and the one after it.
bool MxControlThread::IsReservedForHardware(const MxInputCtrlState& in, int buf)
{
    return buf == in.m_NextBuf || buf == in.m_PrevBuf;
}

int MxControlThread::CapturedKind(const MxInputCtrlState& in, int buf)
{
    // Buffers 0 to 3 are not kept for an output: the output's own frames may need them.
    return (buf >= 0 && buf <= 3 && !in.m_LevelB) ? 1 : in.m_CapturedKind;
}

// Tells whether a captured frame carries its buffer on to the output. It must agree with notKept
// in StartInputDmaAndDecode, otherwise a buffer is held that nobody frees, or freed while it is
// still needed.
bool MxControlThread::CapturedKeepsBuffer(const MxInputCtrlState& in, int buf)
{
    return !in.m_LevelB && CapturedKind(in, buf) != 1;
}

// Starts the input DMA for the oldest waiting record, then a decode if none is running. Only one
// of each runs per input, and fillers are passed to the decode queue only while no DMA is in
// flight, so that queue stays in frame order.
void MxControlThread::StartInputDmaAndDecode(int i)
{
    MxProcessImpl& e = m_E;
    MxInputCtrlState& in = e.m_InState[i];
    while (!in.m_DmaInFlight)
    {
        // 1.
        while (in.m_Records.size() > 1 && in.m_Records.front().m_Taken)
            in.m_Records.pop_front();
        // At most one taken record is left in front, kept as the source for a possible repeat; the
        // search goes past it.
        size_t k = 0;
        while (k < in.m_Records.size() && in.m_Records[k].m_Taken)
            ++k;
        if (k == in.m_Records.size())
            break;
        MxFrameRecord& rec = in.m_Records[k];
        rec.m_Taken = true;
        if (rec.m_Kind == 3 && IsReservedForHardware(in, rec.m_BufIdx))
        {
            // Its buffer was handed to the hardware while the duplicate waited: an empty frame instead.
            rec.m_Kind = KV_FRMSTATUS_LATE;
            rec.m_BufIdx = -1;
        }
        // 2.
        const bool filler = rec.m_Kind >= 4;
        int kind = CapturedKind(in, rec.m_BufIdx);
        if (filler)
            kind = 2;
        else if (rec.m_Kind == 3)
            kind = in.m_LevelB ? in.m_CapturedKind : 1;
        // These frames do not carry the buffer, so it can be freed as soon as the DMA is done,
        // without waiting for an output.
        const bool notKept = in.m_LevelB || kind == 1;
        MxFrameCollection* c = TakeCollection(in.m_Pool, kind, rec.m_Frame, rec.m_Kind);
        if (c == nullptr)
        {
            // The frame is lost; the callbacks see it as skipped.
            if (!filler && rec.m_Kind != 3 && rec.m_BufIdx > 0 && in.m_Records.size() > 1)
                SetBufState(in, rec.m_BufIdx, 0);
            // A captured record that is the only one stays in the list as taken. It is not tried
            // again, but its picture can still be repeated.
            if (filler || rec.m_Kind == 3 || in.m_Records.size() > 1)
                in.m_Records.erase(k);
            continue;
        }
        m_Scratch.clear();
        for (int f = 0; f < c->GetNumFrames(); ++f)
        {
            MxFrameImpl* fr = c->GetFrame(f);
            fr->m_IntTime = rec.m_IntTime;
            fr->m_TimingKnown = rec.m_TimingKnown;
            fr->m_Phase = rec.m_Phase;
            fr->m_Skip = rec.m_Skip;
            // Only a captured frame that keeps its buffer gets the index; for the others -1 makes
            // sure that releasing them frees nothing.
            fr->m_BufIdx = (rec.m_Kind == 0 && !notKept) ? rec.m_BufIdx : -1;
            fr->m_Copied = filler;
            m_Scratch.push_back(fr);
        }
        // 3.
        if (filler)
        {
            // There is nothing to copy, so the frames skip the DMA and the loop goes on with the
            // next record.
            in.m_Records.erase(k);
            std::vector<MxFrameImpl*>& set = in.m_DecodeQueue.Append();
            set.assign(m_Scratch.begin(), m_Scratch.end());
            continue;
        }
        SetBufState(in, rec.m_BufIdx, 2);
        Log(MX_LOG_FLOW, __LINE__, "Start Input DMA (buf idx %d)", rec.m_BufIdx);
        in.m_DmaProfile.Start();
        in.m_DmaFrames.assign(m_Scratch.begin(), m_Scratch.end());
        in.m_DmaBuf = rec.m_BufIdx;
        in.m_DmaFrame = rec.m_Frame;
        in.m_DmaIsDuplicate = rec.m_Kind == 3;
        // Remembered for OnInputDmaDone, because the record may be erased before the DMA reports.
        in.m_DmaBufNotKept = notKept;
        in.m_DmaInFlight = true;
        // Copied because rec refers into the list that the next lines may change.
        const int buf = rec.m_BufIdx;
        // A finished duplicate is of no more use, while the last captured record stays so that it
        // can be repeated.
        if (rec.m_Kind == 3 || in.m_Records.size() > 1)
            in.m_Records.erase(k);
        e.m_Pre[i]->StartDma(buf, in.m_DmaFrames);
    }
    // 4.
    if (!in.m_DecodeInFlight && !in.m_DecodeQueue.empty())
    {
        // The set moves out of the queue before the decode starts, so m_DecodeFrames alone tells
        // what the decoder is working on.
        in.m_DecodeFrames.assign(in.m_DecodeQueue.front().begin(), in.m_DecodeQueue.front().end());
        in.m_DecodeQueue.front().clear();
        in.m_DecodeQueue.pop_front();
        in.m_DecodeProfile.Start();
        in.m_DecodeInFlight = true;
        e.m_Pre[i]->StartDecode(in.m_DecodeFrames);
    }
}

void MxControlThread::OnInputDmaDone(int i)
{
    MxInputCtrlState& in = m_E.m_InState[i];
    if (!in.m_DmaInFlight)
    {
        Log(MX_LOG_ERROR, __LINE__, "[%d] Input DMA done without a DMA, ignored", i);
        return;
    }
    Log(MX_LOG_FLOW, __LINE__, "[%d] Input DMA done (frame=%lld)", i, static_cast<long long>(in.m_DmaFrame));
    in.m_DmaProfile.Stop();
    const int buf = in.m_DmaBuf;
    SetBufState(in, buf, 3);
    // A waiting duplicate of the same buffer still has to read it, so the buffer stays in state 3
    // until the duplicate's own DMA is done.
    bool dupFollows = false;
    for (size_t k = 0; k < in.m_Records.size(); ++k)
        dupFollows = dupFollows || (!in.m_Records[k].m_Taken && in.m_Records[k].m_Kind == 3 && in.m_Records[k].m_BufIdx == buf);
    if (!dupFollows && buf > 0)
    {
        // A duplicate's own frames never carry the buffer, but the captured frame it repeats may still
        // hold it for the output: that frame decides.
        const bool holderNotKept = in.m_DmaIsDuplicate ? !CapturedKeepsBuffer(in, buf) : in.m_DmaBufNotKept;
        const bool notKept = holderNotKept || !InputSharesBuffers(i) || in.m_Recovery;
        // Free at once if no output will use it, else held (4) until the output DMA takes it over.
        SetBufState(in, buf, notKept ? 0 : 4);
    }
    for (MxFrameImpl* f : in.m_DmaFrames)
        f->m_Copied = true;
    // Must run while m_DmaInFlight is still set, as that is how StartPreProcRecovery knows that
    // this frame number needs an empty frame.
    if (in.m_DmaFrame <= m_CurFrame + m_E.m_CallbackWindow)
        StartPreProcRecovery(i);
    in.m_DmaInFlight = false;
    if (in.m_Recovery)
    {
        for (MxFrameImpl* f : in.m_DmaFrames)
        {
            f->m_BufIdx = -1;
            ReleaseFrame(f, false);
        }
        in.m_DmaFrames.clear();
        return;
    }
    // Copied before the start below, which may fill m_DmaFrames again for the next record.
    std::vector<MxFrameImpl*>& set = in.m_DecodeQueue.Append();
    set.assign(in.m_DmaFrames.begin(), in.m_DmaFrames.end());
    in.m_DmaFrames.clear();
    StartInputDmaAndDecode(i);
}

void MxControlThread::OnDecodeDone(int i)
{
    MxInputCtrlState& in = m_E.m_InState[i];
    if (!in.m_DecodeInFlight)
    {
        Log(MX_LOG_ERROR, __LINE__, "[%d] Decode done without a decode, ignored", i);
        return;
    }
    Log(MX_LOG_FLOW, __LINE__, "[%d] Decode done", i);
    in.m_DecodeProfile.Stop();
    // As with the DMA, the in-flight flag must still be set here, so that the late frame is
    // replaced by an empty one.
    if (!in.m_DecodeFrames.empty() && in.m_DecodeFrames.front()->m_FrameNumber <= m_CurFrame + m_E.m_CallbackWindow)
        StartPreProcRecovery(i);
    in.m_DecodeInFlight = false;
    if (in.m_Recovery)
    {
        // The buffer is freed only if it is held for an output; in another state it is already in
        // different use.
        for (MxFrameImpl* f : in.m_DecodeFrames)
            ReleaseFrame(f, GetBufState(in.m_BufStates, f->m_BufIdx) == 4);
        in.m_DecodeFrames.clear();
        return;
    }
    // m_DecodeFrames has to be empty before StartInputDmaAndDecode puts the next set into it.
    m_Scratch.assign(in.m_DecodeFrames.begin(), in.m_DecodeFrames.end());
    in.m_DecodeFrames.clear();
    QueueForCallbacks(m_Scratch);
    StartInputDmaAndDecode(i);
    StartCallbacks();
}

// Puts a frame into the queue of its row, which takes over the reference. "late" is only set, not
// reset, so one result can cover a whole set.
void MxControlThread::QueueForCallbacks(MxFrameImpl* frame, bool& late)
{
    MxCallbackBlock& cb = m_E.m_Callback;
    const int row = frame->m_Row;
    if (row < 0 || row >= static_cast<int>(cb.m_Queues.size()))
    {
        ReleaseFrame(frame, true);
        return;
    }
    cb.m_Queues[static_cast<size_t>(row)].push_back(frame);
    if (frame->m_FrameNumber <= m_CurFrame)
    {
        Log(MX_LOG_ERROR, __LINE__, "[%d] callback too late", row);
        late = true;
    }
}

// All frames of the set are queued before lateness is acted on; otherwise the rest of the set
// would land in queues that a fast recovery had just emptied.
void MxControlThread::QueueForCallbacks(const std::vector<MxFrameImpl*>& frames)
{
    bool late = false;
    for (MxFrameImpl* f : frames)
        QueueForCallbacks(f, late);
    AfterQueueing(late);
}

void MxControlThread::AfterQueueing(bool late)
{
    // During a recovery newly queued frames may be the ones that end it, so being late does not
    // matter then.
    if (m_FastRecovery)
        TryExitFastRecovery();
    else if (late)
        EnterFastRecovery();
}

void MxControlThread::StartCallbacks()
{
    while (StartOnePhase())
    {
    }
}

// Starts one callback phase with one frame per row, or returns false if something is missing.
// Phases are used in turn, so a busy next phase holds the callbacks back even if another one is
// idle, which keeps the frames in order.
bool MxControlThread::StartOnePhase()
{
    MxProcessImpl& e = m_E;
    MxCallbackBlock& cb = e.m_Callback;
    if (m_FastRecovery || e.m_RowsInUse <= 0 || cb.m_Busy[cb.m_NextPhase])
        return false;
    // 1. A skipped frame gives way to a newer one, which keeps it alive.
    for (auto& q : cb.m_Queues)
    {
        while (!q.empty() && q.front()->m_Skip)
        {
            // Nothing newer has come yet, so the skipped frame stays at the head and the callbacks
            // wait.
            if (q.size() == 1)
                return false;
            MxFrameImpl* old = q.front();
            q.pop_front();
            // The skipped picture will not reach an output, so its buffer is freed here, before
            // the newer frame takes hold of the old one.
            if (old->m_BufIdx >= 0)
            {
                const int input = RowInput(old->m_Row);
                if (input >= 0)
                    SetBufState(e.m_InState[input], old->m_BufIdx, 0);
                old->m_BufIdx = -1;
            }
            q.front()->HoldFrame(old);
        }
    }
    // 2.
    for (auto& q : cb.m_Queues)
        if (q.empty())
            return false;
    // Row 0 stands for all rows, as the queues are filled with the same frame numbers.
    const int64_t frame = cb.m_Queues[0].front()->m_FrameNumber;
    // 3.
    const int slot = cb.m_NextPhase;
    KvMxData& data = cb.m_Data[slot];
    data.m_Frame = frame + m_MissedClocks;
    data.m_Phase = slot;
    // Frames left out since the last phase: after frame 10, frame 13 gives 13 - 10 - 1 = 2.
    data.m_NumSkipped = static_cast<int>(frame - cb.m_LastFrame - 1);
    cb.m_LastFrame = frame;
    for (int r = 0; r < e.m_RowsInUse; ++r)
    {
        auto& q = cb.m_Queues[static_cast<size_t>(r)];
        auto& kept = cb.m_Kept[static_cast<size_t>(r)];
        KvMxRowData& entry = data.m_Rows[static_cast<size_t>(r)];
        MxFrameImpl* f = q.front();
        q.pop_front();
        // The status is 1 unless the row feeds the output that gives the clock and that output
        // last reported 0.
        f->m_OutputStatus = 1;
        const int enc = e.m_Rows[r].m_Encoder;
        if (enc >= 0)
            for (int o : e.m_EncState[enc].m_Outputs)
                if (o == e.m_Clock.m_SourceOutput && e.m_OutState[o].m_LastStatus == 0)
                    f->m_OutputStatus = 0;
        f->AddRef(); // for the callbacks
        entry.m_CurFrame = f;
        kept.push_back(f); // the queue's reference
        const MxRowConfig* cfg = e.m_Rows[r].m_pConfig;
        // Current frame plus history, at least one, and the same rule that sized the ring in
        // OnThreadStart.
        const size_t keep = static_cast<size_t>(cfg != nullptr ? std::max(1, cfg->m_Config.m_NumFrames) : 1);
        while (kept.size() > keep)
        {
            // Only the reference goes: a buffer the frame still carries is the output's to free.
            ReleaseFrame(kept.front(), false);
            kept.pop_front();
        }
        // Newest first and without the current frame: with 8, 9 and 10 kept, the history is 9, 8.
        // Each entry has its own reference, which OnCallbacksDone gives back.
        entry.m_Hist.clear();
        for (size_t k = kept.size() - 1; k-- > 0;)
        {
            kept[k]->AddRef();
            entry.m_Hist.push_back(kept[k]);
        }
    }
    // 4.
    cb.m_Busy[slot] = true;
    // The clamp keeps the index within the block's arrays, whatever number of phases is set.
    cb.m_NextPhase = (slot + 1) % std::clamp(e.m_NumPhases, 1, MxCallbackBlock::kMaxPhases);
    Log(MX_LOG_FLOW, __LINE__, "Start user callback phase %d. frame %lld", slot, static_cast<long long>(data.m_Frame));
    cb.m_Profiles[slot].Start();
    e.m_User.StartPhase(data);
    return true;
}

void MxControlThread::OnCallbacksDone(int phase)
{
    MxProcessImpl& e = m_E;
    MxCallbackBlock& cb = e.m_Callback;
    // The entries of an idle phase hold no references, so handling such a message would release or
    // queue frames twice.
    if (!cb.m_Busy[phase])
    {
        Log(MX_LOG_ERROR, __LINE__, "Callbacks done for idle phase %d, ignored", phase);
        return;
    }
    cb.m_Busy[phase] = false;
    cb.m_Profiles[phase].Stop();
    KvMxData& data = cb.m_Data[phase];
    Log(MX_LOG_FLOW, __LINE__, "[%d] User callback done, frame=%lld", phase, static_cast<long long>(data.m_Frame));
    for (int r = 0; r < static_cast<int>(data.m_Rows.size()); ++r)
    {
        KvMxRowData& entry = data.m_Rows[static_cast<size_t>(r)];
        for (KvMxFrame* h : entry.m_Hist)
            static_cast<MxFrameImpl*>(h)->Release();
        entry.m_Hist.clear();
        // The reference taken for the callbacks moves on to the encoder queue, or is released if
        // the row has no encoder.
        auto* f = static_cast<MxFrameImpl*>(entry.m_CurFrame);
        entry.m_CurFrame = nullptr;
        if (f == nullptr)
            continue;
        const int enc = r < e.m_RowsInUse ? e.m_Rows[r].m_Encoder : -1;
        if (enc < 0)
            f->Release();
        else
            e.m_EncState[enc].m_Frames.push_back(f);
    }
    // The free phase may take the next set, the new encoder frames may start, and outputs with
    // waiting frames are tried again.
    StartCallbacks();
    StartEncodes();
    StartAllOutputDmas();
}

// Encoders start together: if one is busy or has no frame, none starts, which keeps their frame
// numbers in step.
void MxControlThread::StartEncodes()
{
    MxProcessImpl& e = m_E;
    if (m_FastRecovery || e.m_NumEncoders == 0)
        return;
    for (int n = 0; n < e.m_NumEncoders; ++n)
        if (e.m_EncState[n].m_EncodeInFlight || e.m_EncState[n].m_Frames.empty())
            return;
    for (int n = 0; n < e.m_NumEncoders; ++n)
    {
        MxEncoderCtrlState& enc = e.m_EncState[n];
        MxFrameImpl* f = enc.m_Frames.front();
        // Too late to be shown. The frame is still in the queue at this point, so
        // EnterFastRecovery releases it together with the rest.
        if (f->m_FrameNumber <= m_CurFrame)
        {
            Log(MX_LOG_ERROR, __LINE__, "[%d] DMA start too late", n);
            EnterFastRecovery();
            return;
        }
        enc.m_Frames.pop_front();
        Log(MX_LOG_FLOW, __LINE__, "Start encode frame %lld", static_cast<long long>(f->m_FrameNumber));
        enc.m_Profile.Start();
        enc.m_pEncodeFrame = f;
        enc.m_EncodeInFlight = true;
        // Each output gets its own reference, while the encoder keeps the one from its queue until
        // OnEncodeDone.
        for (int o : enc.m_Outputs)
        {
            f->AddRef();
            e.m_OutState[o].m_Frames.push_back(f);
        }
        e.m_Enc[n]->StartEncode(f);
    }
}

void MxControlThread::OnEncodeDone(int n)
{
    MxEncoderCtrlState& enc = m_E.m_EncState[n];
    if (!enc.m_EncodeInFlight)
    {
        Log(MX_LOG_ERROR, __LINE__, "[%d] Encode done without an encode, ignored", n);
        return;
    }
    enc.m_Profile.Stop();
    Log(MX_LOG_FLOW, __LINE__, "[%d] Encode done, frame=%lld", n,
        static_cast<long long>(enc.m_pEncodeFrame != nullptr ? enc.m_pEncodeFrame->m_FrameNumber : -1));
    // The buffer is not freed here, because an output may still have to send from it.
    ReleaseFrame(enc.m_pEncodeFrame, false);
    enc.m_pEncodeFrame = nullptr;
    enc.m_EncodeInFlight = false;
    StartEncodes();
    StartAllOutputDmas();
}

void MxControlThread::StartAllOutputDmas()
{
    for (int o = 0; o < m_E.m_NumOutputs; ++o)
        StartOutputDma(o);
}

// Starts the next output DMA if the output is idle and has a frame and a buffer. Returning without
// a start is normal; the method is called again after each clock, encode or output DMA.
void MxControlThread::StartOutputDma(int o)
{
    MxOutputCtrlState& out = m_E.m_OutState[o];
    if (m_FastRecovery || out.m_DmaInFlight || out.m_Frames.empty())
        return;
    MxFrameImpl* f = out.m_Frames.front();
    const int n = out.m_NumBufs;
    auto isFree = [&](int b) { return GetBufState(out.m_BufStates, b) == 0; };
    int buf = -1;
    // Here the captured buffer can be sent as it is. A frame without one needs a buffer from the
    // end of the list, which ChooseInputBuffer leaves alone: with 10 buffers 8, then 7.
    if (out.m_SharesInputBufs)
    {
        if (f->m_BufIdx >= 0)
        {
            const int s = GetBufState(out.m_BufStates, f->m_BufIdx);
            // The input DMA still has to read the buffer, or a duplicate may need it, so the
            // output waits.
            if (s == 2 || s == 3)
                return;
            buf = f->m_BufIdx;
            f->m_BufIdx = -1; // the output owns it now
        }
        else if (isFree(n - 2))
            buf = n - 2;
        else if (isFree(n - 3))
            buf = n - 3;
        else
            return;
    }
    else
    {
        // The last buffer holds the black start frame.
        for (int b = 0; b <= n - 2 && buf < 0; ++b)
            if (isFree(b))
                buf = b;
        // All buffers are waiting or on show; the next clock frees one.
        if (buf < 0)
            return;
    }
    SetBufState(out.m_BufStates, buf, 5);
    out.m_Profile.Start();
    Log(MX_LOG_FLOW, __LINE__, "Start output DMA frame %lld:%d", static_cast<long long>(f->m_FrameNumber), buf);
    out.m_DmaBuf = buf;
    out.m_pDmaFrame = f;
    out.m_DmaInFlight = true;
    // The queue's reference now belongs to m_pDmaFrame and is released in OnOutputDmaDone.
    out.m_Frames.pop_front();
    m_E.m_Dma[o]->StartDma(buf, f);
}

void MxControlThread::OnOutputDmaDone(int o, int64_t waitUs)
{
    MxOutputCtrlState& out = m_E.m_OutState[o];
    if (!out.m_DmaInFlight || out.m_pDmaFrame == nullptr)
    {
        Log(MX_LOG_ERROR, __LINE__, "[%d] Output DMA done without a DMA, ignored", o);
        return;
    }
    // A negative wait would turn into a huge unsigned number, so it counts as 0.
    out.m_Profile.Stop(static_cast<uint64_t>(std::max<int64_t>(0, waitUs)));
    MxFrameImpl* f = out.m_pDmaFrame;
    const int buf = out.m_DmaBuf;
    const int64_t frame = f->m_FrameNumber;
    Log(MX_LOG_FLOW, __LINE__, "[%d] Output DMA done (frame=%lld:%d, ref=%lld). %.1lf ms", o,
        static_cast<long long>(frame), buf, static_cast<long long>(m_CurFrame), static_cast<double>(waitUs) / 1000.0);
    // In a fast recovery the result is thrown away; clearing the in-flight flag below is what lets
    // TryExitFastRecovery go on.
    if (m_FastRecovery)
    {
        SetBufState(out.m_BufStates, buf, 0);
    }
    else if (frame > m_CurFrame)
    {
        // At frame 10, a finished frame 11 goes to the hardware now, while frame 12 waits in the
        // ready list until the clock for 11 has come.
        if (frame == m_CurFrame + 1 && out.m_PendingBuf < 0)
        {
            out.m_PendingBuf = buf;
            Log(MX_LOG_FLOW, __LINE__, "[%d] SetNextOutputFrame(%lld:%d)", o, static_cast<long long>(frame), buf);
            m_E.m_Dma[o]->SetNextFrame(buf);
        }
        else
        {
            out.m_Ready.push_back({buf, frame});
        }
        SetBufState(out.m_BufStates, buf, 6);
    }
    else
    {
        // The clock for this frame has already passed, so the output has missed it and the buffer
        // is of no use.
        SetBufState(out.m_BufStates, buf, 0);
        Log(MX_LOG_ERROR, __LINE__, "[%d] DMA done too late (Frame %lld)", o, static_cast<long long>(frame));
        EnterFastRecovery();
    }
    ReleaseFrame(f, false);
    out.m_pDmaFrame = nullptr;
    out.m_DmaBuf = -1;
    out.m_DmaInFlight = false;
    StartOutputDma(o);
}

// ---------------------------------------------------------------------------------------------------
// The end

void MxControlThread::OnThreadEnd()
{
    // Called from Run and possibly again from the destructor; the flag makes the second call do
    // nothing.
    if (m_Ended)
        return;
    m_Ended = true;
    MxProcessImpl& e = m_E;
    // 1.
    e.StopStages();
    // 2. What the messages still queued report is settled.
    e.TakeMessages(m_Batch);
    // Only input DMAs and decodes are settled from messages. The other stages are recognised by
    // their in-flight flags further down.
    while (!m_Batch.empty())
    {
        const MxControlMsg msg = m_Batch.front();
        m_Batch.pop_front();
        const int idx = msg.m_Index;
        switch (msg.m_Code)
        {
        case MX_MSG_INP_DMA_DONE:
            if (idx >= 0 && idx < e.m_NumInputs && e.m_InState[idx].m_DmaInFlight)
            {
                MxInputCtrlState& in = e.m_InState[idx];
                // State 3 is what RetireEldestRecord looks for, so the buffer can be freed through
                // the normal way.
                SetBufState(in, in.m_DmaBuf, 3);
                for (MxFrameImpl* f : in.m_DmaFrames)
                    ReleaseFrame(f, false);
                in.m_DmaFrames.clear();
                in.m_DmaInFlight = false;
                RetireEldestRecord(idx);
            }
            break;
        case MX_MSG_DECODE_DONE:
            if (idx >= 0 && idx < e.m_NumInputs && e.m_InState[idx].m_DecodeInFlight)
            {
                MxInputCtrlState& in = e.m_InState[idx];
                for (MxFrameImpl* f : in.m_DecodeFrames)
                    ReleaseFrame(f, true);
                in.m_DecodeFrames.clear();
                in.m_DecodeInFlight = false;
            }
            break;
        default:
            break;
        }
    }
    // Whatever the stopped stages still held is settled as if they had reported it.
    for (int p = 0; p < MxCallbackBlock::kMaxPhases; ++p)
        if (e.m_Callback.m_Busy[p])
        {
            // The callbacks will not report any more, so the references they held for the current
            // frame and its history are given back here.
            KvMxData& data = e.m_Callback.m_Data[p];
            for (KvMxRowData& entry : data.m_Rows)
            {
                for (KvMxFrame* h : entry.m_Hist)
                    static_cast<MxFrameImpl*>(h)->Release();
                entry.m_Hist.clear();
                if (entry.m_CurFrame != nullptr)
                    ReleaseFrame(static_cast<MxFrameImpl*>(entry.m_CurFrame), true);
                entry.m_CurFrame = nullptr;
            }
            e.m_Callback.m_Busy[p] = false;
        }
    for (int n = 0; n < e.m_NumEncoders; ++n)
    {
        MxEncoderCtrlState& enc = e.m_EncState[n];
        if (enc.m_EncodeInFlight)
            ReleaseFrame(enc.m_pEncodeFrame, true);
        enc.m_pEncodeFrame = nullptr;
        enc.m_EncodeInFlight = false;
        // Frames waiting for an encoder hold a reference each and may still carry an input buffer.
        while (!enc.m_Frames.empty())
        {
            ReleaseFrame(enc.m_Frames.front(), true);
            enc.m_Frames.pop_front();
        }
    }
    for (int o = 0; o < e.m_NumOutputs; ++o)
    {
        MxOutputCtrlState& out = e.m_OutState[o];
        if (out.m_DmaInFlight)
        {
            SetBufState(out.m_BufStates, out.m_DmaBuf, 0);
            ReleaseFrame(out.m_pDmaFrame, true);
        }
        out.m_pDmaFrame = nullptr;
        out.m_DmaInFlight = false;
        while (!out.m_Frames.empty())
        {
            ReleaseFrame(out.m_Frames.front(), true);
            out.m_Frames.pop_front();
        }
    }
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        MxInputCtrlState& in = e.m_InState[i];
        if (in.m_DmaInFlight)
        {
            // Freed by index, as the frames of a duplicate or of an input that keeps no buffer do
            // not carry it.
            SetBufState(in, in.m_DmaBuf, 0);
            for (MxFrameImpl* f : in.m_DmaFrames)
                ReleaseFrame(f, true);
        }
        in.m_DmaFrames.clear();
        in.m_DmaInFlight = false;
        if (in.m_DecodeInFlight)
            for (MxFrameImpl* f : in.m_DecodeFrames)
                ReleaseFrame(f, true);
        in.m_DecodeFrames.clear();
        in.m_DecodeInFlight = false;
        while (!in.m_DecodeQueue.empty())
        {
            for (MxFrameImpl* f : in.m_DecodeQueue.front())
                ReleaseFrame(f, true);
            in.m_DecodeQueue.front().clear();
            in.m_DecodeQueue.pop_front();
        }
    }
    // 3.
    StopCacheThread();
    // 4.
    for (auto& q : e.m_Callback.m_Queues)
        while (!q.empty())
        {
            ReleaseFrame(q.front(), true);
            q.pop_front();
        }
    for (auto& kept : e.m_Callback.m_Kept)
        while (!kept.empty())
        {
            ReleaseFrame(kept.front(), true);
            kept.pop_front();
        }
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        MxInputCtrlState& in = e.m_InState[i];
        while (!in.m_Records.empty())
        {
            const MxFrameRecord& r = in.m_Records.front();
            // State 1 is left alone: such a buffer may be reserved for the hardware again since
            // the record was made.
            if (r.m_Kind == 0 && r.m_BufIdx > 0 && GetBufState(in.m_BufStates, r.m_BufIdx) != 1)
                SetBufState(in, r.m_BufIdx, 0);
            in.m_Records.pop_front();
        }
    }
    // 5.
    for (int i = 0; i < e.m_NumInputs; ++i)
    {
        const MxBufStates& st = e.m_InState[i].m_BufStates;
        if (!st)
            continue;
        bool bad = false;
        // With all work settled, a buffer can only be free, reserved, held for an output or on
        // show. Another state is logged for the whole list and not changed.
        for (int s : *st)
            bad = bad || !(s == 0 || s == 1 || s == 4 || s == 6);
        if (bad)
            for (size_t b = 0; b < st->size(); ++b)
                Log(MX_LOG_ERROR, __LINE__, "m_pBufIdxUsed[%d] => %d", static_cast<int>(b), (*st)[b]);
    }
    for (int i = 0; i < e.m_NumInputs; ++i)
        e.m_InState[i].m_Pool.Empty();
    // Goes over all possible rows, not only those in use; this comes after the frames were
    // released, as their release puts collections back into the pools.
    for (int r = 0; r < MxProcessImpl::kMaxRows; ++r)
        e.m_Rows[r].m_Pool.Empty();
    for (int i = 0; i < e.m_NumInputs; ++i)
        e.m_InState[i].m_Pool.SetLock(nullptr);
    for (int r = 0; r < MxProcessImpl::kMaxRows; ++r)
        e.m_Rows[r].m_Pool.SetLock(nullptr);
    if (m_pCacheLock != nullptr)
    {
        // The pools have let go of the lock and the cache thread has ended, so nobody uses it any
        // more.
        m_pCacheLock->Close();
        delete m_pCacheLock;
        m_pCacheLock = nullptr;
    }
}

} // namespace Hlm1_0
