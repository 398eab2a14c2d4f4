/*
 * Carries frames from a producer through two stages, decode and analysis, to the pane lists. A
 * producer thread or an outside caller hands each frame to OnNewRawFrame2Buffer. In each stage a
 * dispatcher gives queued slots to the pane groups in turn, and a collector takes them back in the
 * same turn, so frames keep their order. Slots travel as pool indices in queues guarded by the
 * pool's queue lock, and a slot's state tells which stage holds it. PipelineThreadSet clears the
 * stop flags, starts the threads its source needs and joins them in an order that lets each
 * collector end after its dispatcher.
 */
#include "engine/PipelineThreads.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include <pthread.h>

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvSdi.h>
#include <kvapi/KvVidStd.h>

#include "ParSet.h"
#include "engine/AnalyserPipeline.h"
#include "engine/AnalysisPool.h"
#include "engine/AudioRing.h"
#include "engine/FrameIntake.h"
#include "engine/StackFrame.h"
#include "os/CritSecAutoLock.h"

namespace {

// Stop only stores the stop flags and sets no event, so this timeout is what lets an idle
// dispatcher notice a stop.
constexpr int kEventWaitMs = 200;
constexpr int kConvertBufferBytes = 4194304;

// Text beyond 319 characters is cut, and snprintf still terminates it. The arguments go through C
// varargs, so a std::string has to be passed as its c_str() and 64-bit numbers cast to match %lld,
// as the callers do.
template <class... Args>
std::string Format(const char* fmt, Args... args)
{
    char line[320];
    std::snprintf(line, sizeof line, fmt, args...);
    return line;
}

// Only looks at the front and leaves it queued; -1 stands for an empty queue. Dispatch removes the
// entry later, in the same hold of the lock that marks the slot busy, so a slot is not seen both
// out of the queue and still unmarked.
int FrontOf(AnalysisPool& pool, std::deque<int>& queue)
{
    CritSecAutoLock lock(pool.QueueLock());
    return queue.empty() ? -1 : queue.front();
}

// Takes no lock itself: the caller must hold the queue lock. It searches by value because the
// queue may have changed since FrontOf released the lock, and an index that is gone is simply
// ignored.
void RemoveFrom(std::deque<int>& queue, int index)
{
    auto it = std::find(queue.begin(), queue.end(), index);
    if (it != queue.end())
        queue.erase(it);
}

// A collector ends once its stage is stopping, its dispatcher hands out nothing more and every set of
// the stage is free.
bool StageFinished(AnalyserPipeline& P, bool decode);

bool AllFree(AnalyserPipeline& P, bool decode)
{
    for (int g = 0; g < P.used_groups; ++g) {
        SubAnalyserSet& set = decode ? P.groups[g].m_Decode : P.groups[g].m_Analysis;
        if (set.Free() == 0)
            return false;
    }
    return true;
}

// Picks the decode or the analysis set of group g. A group number outside 0 to kMaxPaneGroups - 1
// gives null, which the callers skip.
SubAnalyserSet* SetOf(AnalyserPipeline& P, int g, bool decode)
{
    if (g < 0 || g >= kMaxPaneGroups)
        return nullptr;
    return decode ? &P.groups[g].m_Decode : &P.groups[g].m_Analysis;
}

// Lets a collector tell a fresh result from a repeated one. The collector moves the state on when
// it takes a slot, so a second report of the same slot no longer matches the busy state. The lock
// is needed because the state is written under it by other threads.
bool HeldBy(AnalysisPool& pool, const AnalysisSlot& slot, int state)
{
    CritSecAutoLock lock(pool.QueueLock());
    return slot.state == state;
}

// A collector ends only once its dispatcher has: a dispatcher that read the stop flag just before it
// was set may still hand a slot to a set, and a collector gone by then would leave that set busy and
// the slot lost to the pool.
bool StageFinished(AnalyserPipeline& P, bool decode)
{
    const bool stopping = decode ? P.pipeline_stop->load() != 0 : P.analysis_stop->load() != 0;
    if (!stopping)
        return false;
    // Read before AllFree on purpose. Once the dispatcher is done it hands out no more slots, so a
    // set found free afterwards stays free; the other way round, a slot could be handed out
    // between the two tests.
    const bool dispatcherDone = decode ? P.decode_dispatch_done.load() : P.analysis_dispatch_done.load();
    return dispatcherDone && AllFree(P, decode);
}

// At least 1, so that the round-robin steps never take a remainder by zero, and at most the number
// of groups that exist.
int UsedGroups(const AnalyserPipeline& P) { return std::clamp(P.used_groups, 1, kMaxPaneGroups); }

// Hands every queued slot of `queue` to the sets of the used groups in turn.
void Dispatch(AnalyserPipeline& P, bool decode)
{
    AnalysisPool& pool = *P.pool;
    std::deque<int>& queue = decode ? pool.m_InputQueue : pool.m_DecodedQueue;
    PipelineEvent& event = decode ? P.frame_event : P.decoded_event;
    std::atomic<uint8_t>& stop = decode ? *P.pipeline_stop : *P.analysis_stop;
    const int busyState = decode ? kSlotDecoding : kSlotAnalysing;
    std::atomic<bool>& dispatchDone = decode ? P.decode_dispatch_done : P.analysis_dispatch_done;
    dispatchDone = false;

    // Goes over all groups and not just the used ones, before the first slot is handed out.
    for (int g = 0; g < kMaxPaneGroups; ++g)
        if (SubAnalyserSet* set = SetOf(P, g, decode))
            ClearGroupWork(*set);
    int g = 0;
    while (!stop.load()) {
        // The result of the wait is not needed: the queue is looked at after a timeout as well.
        // One wake-up drains the whole queue, so several events that merge into one lose no slot.
        // A stop during the drain leaves the remaining slots queued.
        event.Wait(kEventWaitMs);
        int index = FrontOf(pool, queue);
        while (index >= 0 && !stop.load()) {
            AnalysisSlot& slot = pool.Slot(index);
            AnalysisBuffer* buffer = slot.buffer;
            int64_t frameNumber = 0;
            {
                // Marking the slot busy, stamping its start time and taking it out of the queue
                // form one step for other threads that use the lock.
                CritSecAutoLock lock(pool.QueueLock());
                frameNumber = slot.frame_number;
                if (decode) {
                    // A pane must not keep showing a buffer that is about to be overwritten.
                    for (auto& list : pool.m_PaneLists)
                        if (!list.empty() && pool.Slot(list.front()).buffer == buffer)
                            list.pop_front();
                }
                // The state is set before the set takes the slot, so a fast set cannot finish first and
                // have its later states overwritten.
                slot.state = busyState;
                // Stamped under the lock: the collector reads the stamp of a slot it took back.
                if (buffer) {
                    if (decode)
                        buffer->decode_start = P.Ticks();
                    else
                        buffer->analysis_start = P.Ticks();
                }
                RemoveFrom(queue, index);
                if (decode) {
                    // The same frame number twice running is only reported; the slot still goes on
                    // to a set.
                    if (frameNumber == P.last_decode_dispatched)
                        P.Log(Format("Decoding Input DOUBLE (%lld)\n", static_cast<long long>(frameNumber)));
                    P.last_decode_dispatched = frameNumber;
                }
            }
            // Called after the queue lock is released, so collectors and producers can use the
            // queues while the set takes the slot.
            if (SubAnalyserSet* set = SetOf(P, g, decode))
                DispatchToGroup(*set, &slot, buffer);
            // With three used groups the slots go to 0, 1, 2, 0 and so on. The collectors step
            // through the groups by the same rule, and that is what keeps frames in order;
            // changing the step here means changing it there too.
            g = (g + 1) % UsedGroups(P);
            index = FrontOf(pool, queue);
        }
    }
    // Comes after the last DispatchToGroup, since from here on the collector may end as soon as
    // the sets are free.
    dispatchDone = true;
    for (int pass = 0; pass < (decode ? 2 : 1); ++pass) {
        for (int i = 0; i < UsedGroups(P); ++i) {
            if (SubAnalyserSet* set = SetOf(P, i, decode)) {
                StopGroup(*set);
                QuitGroup(*set);
            }
        }
    }
    // Joining starts only after the used groups have all been told to stop and quit, so they wind
    // down side by side and not one after the other.
    for (int i = 0; i < UsedGroups(P); ++i)
        if (SubAnalyserSet* set = SetOf(P, i, decode))
            JoinGroup(*set);
}

} // namespace

// Feeds the decode sets from m_InputQueue, woken by frame_event and ended by pipeline_stop.
// Without a pool it returns at once.
int DecodeDispatchThread(AnalyserPipeline& P)
{
    if (!P.pool)
        return 0;
    Dispatch(P, true);
    return 0;
}

// Feeds the analysis sets from m_DecodedQueue, woken by the decoded_event that the decode
// collector sets, and ended by analysis_stop. Without a pool it returns at once.
int AnalysisDispatchThread(AnalyserPipeline& P)
{
    if (!P.pool)
        return 0;
    Dispatch(P, false);
    return 0;
}

// Stays on one group until that group reports done, then moves to the next, so a faster group
// cannot overtake and m_DecodedQueue receives frames in dispatch order. Each slot taken back is
// marked decoded, queued for analysis and, if a context asks for it, queued for the output as
// well.
int DecodeCollectThread(AnalyserPipeline& P)
{
    if (!P.pool)
        return 0;
    AnalysisPool& pool = *P.pool;
    int g = 0;
    for (;;) {
        if (StageFinished(P, true))
            break;
        SubAnalyserSet* set = SetOf(P, g, true);
        if (!set) {
            P.Sleep(10);
            continue;
        }
        int done = 0;
        AnalysisSlot* slot = CollectFromGroup(*set, done);
        if (slot && done == 1 && !HeldBy(pool, *slot, kSlotDecoding))
            slot = nullptr; // a stopping set reports its last, already collected slot again
        if (slot && done == 1) {
            int64_t frameNumber = 0;
            uint64_t decodeStart = 0;
            bool toOutput = false;
            // One answer for all contexts: a slot is queued for the output once, however many
            // contexts have sdi_out at 2. Other values, such as 1, do not count.
            for (int c = 0; c < kPipelineContexts; ++c)
                toOutput = toOutput || P.contexts[c].sdi_out == 2;
            {
                CritSecAutoLock lock(pool.QueueLock());
                slot->state = kSlotDecoded;
                // The frame number and start time are copied under the lock, because once it is
                // released the analysis stage can take the slot and pass it on for reuse.
                frameNumber = slot->frame_number;
                decodeStart = slot->buffer ? slot->buffer->decode_start : 0;
                // Compares buffers, where the dispatcher compares frame numbers, so this reports
                // the same buffer coming out twice running.
                if (slot->buffer == P.last_decode_collected)
                    P.Log(Format("Decoding Output DOUBLE (%lld)\n", static_cast<long long>(frameNumber)));
                P.last_decode_collected = slot->buffer;
                pool.m_DecodedQueue.push_back(slot->pool_index);
                if (toOutput) {
                    // The output takes the newest frames; one that it never read leaves first.
                    while (!pool.m_SdiOutQueue.empty() &&
                           static_cast<int>(pool.m_SdiOutQueue.size()) >= pool.SlotsInUse())
                        pool.m_SdiOutQueue.pop_front();
                    pool.m_SdiOutQueue.push_back(slot->pool_index);
                }
                std::fill(std::begin(slot->context), std::end(slot->context), kSlotAnalysing);
            }
            // Set after the push, so the woken dispatcher finds the slot, and after the lock is
            // released, so it need not wait for this thread.
            P.decoded_event.Set();
            if (toOutput)
                P.sdi_out_event.Set();
            const int ms = slot->buffer ? static_cast<int>(P.Ticks() - decodeStart) : 0;
            P.Debug(Format("######################### PicDecoding %lld (Thread:%d) time : %d\n",
                           static_cast<long long>(frameNumber), g, ms));
            // Debug gets a line for each frame, the log only for frame numbers divisible by 100.
            if (frameNumber % 100 == 0)
                P.Log(Format("#PicDecoding %lld (Thread:%d) time : %d\n", static_cast<long long>(frameNumber), g, ms));
        }
        if (done == 1)
            g = (g + 1) % UsedGroups(P);
    }
    return 0;
}

// Takes analysed slots back in group order and appends each one to the lists of the panes that can
// show it. The queue lock is held from the frame number to the final state, so a reader under the
// lock sees the slot either still analysing or done and listed.
int AnalysisCollectThread(AnalyserPipeline& P)
{
    if (!P.pool || !P.cur)
        return 0;
    AnalysisPool& pool = *P.pool;
    int g = 0;
    for (;;) {
        if (StageFinished(P, false))
            break;
        SubAnalyserSet* set = SetOf(P, g, false);
        if (!set) {
            P.Sleep(10);
            continue;
        }
        int done = 0;
        AnalysisSlot* slot = CollectFromGroup(*set, done);
        if (slot && done == 1 && !HeldBy(pool, *slot, kSlotAnalysing))
            slot = nullptr;
        if (slot && done == 1) {
            const AnalysisBuffer* buffer = slot->buffer;
            CritSecAutoLock lock(pool.QueueLock());
            const int64_t frameNumber = slot->frame_number;
            if (frameNumber == P.last_analysis_collected)
                P.Log(Format("Analysis Output DOUBLE (%lld)\n", static_cast<long long>(frameNumber)));
            P.last_analysis_collected = frameNumber;
            if (buffer)
                P.Debug(Format("AnalysisOutput- Frame (%lld) - time : %d\n", static_cast<long long>(frameNumber),
                               static_cast<int>(P.Ticks() - buffer->analysis_start)));
            const ParSet& C = *P.cur;
            // Upper bound for each pane list. With four slots a list holds up to four entries, or
            // three during file playback. With a single slot during playback the limit is 0 and
            // nothing is listed.
            int limit = pool.SlotsInUse() - (C.Stat().file_playback ? 1 : 0);
            for (int k = 0; k < kPaneLists && buffer; ++k) {
                const int type = C.panes[k].pane_type;
                if (type <= 0)
                    continue;
                // A buffer whose vectorscope was skipped has nothing new for this pane, so it is
                // left out and the older entries stay.
                if (type == 2 && buffer->skip_vectorscope)
                    continue;
                if (type >= 4 && type <= 6) {
                    // Pane types 4, 5 and 6 use graph entries 0, 1 and 2. The two masks split the
                    // eight bits without overlap: 0xB8 goes with skip_rgb and 0x47 with
                    // skip_ycbcr. A graph of 0x08 is therefore left out when skip_rgb is set,
                    // while one of 0x01 is still listed.
                    const int graph = buffer->graph[type - 4];
                    if (((graph & 0xB8) && buffer->skip_rgb) || ((graph & 0x47) && buffer->skip_ycbcr))
                        continue;
                }
                auto& list = pool.m_PaneLists[k];
                if (limit <= 0)
                    continue;
                // Makes room before the push, so the list does not exceed the limit even for a
                // moment: with a limit of 3 and three entries, the oldest goes and the new one
                // makes three again.
                while (!list.empty() && static_cast<int>(list.size()) >= limit)
                    list.pop_front();
                list.push_back(slot->pool_index);
            }
            // Only now may the intake take the slot again.
            slot->state = kSlotDone;
        }
        if (done == 1)
            g = (g + 1) % UsedGroups(P);
    }
    return 0;
}

// Plays a recording into context 0. Each pass picks up a changed path, decides whether to play on
// or show one chosen frame, reads it, wraps it as a raw frame and queues it, then sleeps for the
// rest of the frame period. It needs both parameter sets and returns at once without them.
int FileInputThread(AnalyserPipeline& P)
{
    if (!P.cur || !P.prev)
        return 0;
    StackFrame frame;
    while (!P.file_stop->load()) {
        const int active = P.scan_contexts ? P.scan_contexts() : 1;
        // Only source indices from 1000 up are played here. Otherwise the thread idles, and
        // file_stop is looked at again only after the sleep.
        if (active == 0 || P.contexts[0].source_index < 1000) {
            P.Sleep(500);
            continue;
        }
        // Taken before the path check and the read, so that their time is deducted from the sleep
        // at the end of the pass.
        const uint64_t t0 = P.Ticks();
        StatInfo_& I = P.cur->Stat();
        P.reader->m_PathChanged = 0;
        {
            std::lock_guard<std::mutex> lock(P.path_mutex);
            if (P.file_path_source) {
                size_t n = 0;
                // Stops at the terminator or at the capacity, so a source text that fills its
                // whole buffer is not read past the end.
                while (n < static_cast<size_t>(P.file_path_capacity) && P.file_path_source[n] != 0)
                    ++n;
                P.file_path.assign(P.file_path_source, n);
            }
            // Shortened before the comparison and before SetPath, so both work on the same 259
            // code units; comparing the full text would make a longer path look changed on each
            // pass and close the reader again and again.
            std::u16string path = P.file_path.substr(0, 259);
            if (path != P.reader->Path()) {
                P.reader->SetPath(path);
                P.reader->m_PathChanged = 1;
                P.reader->Close();
            }
        }
        I.file_playback = 1;

        // -1 asks the reader for the next frame; a number from 0 up asks for that frame.
        int64_t index = -1;
        const ParSet& S = *P.prev;
        if (S.frame_buffer_pos > 0 && S.frame_buffer_pos < 0xFFFF && S.freeze_copy)
            index = S.frame_buffer_pos;
        // A freeze request overrides the buffer position chosen above. With freeze_frame at 120, a
        // logging mode other than 0 and freeze_first not -2, index becomes 120. With logging mode
        // 0, freeze_first is set to -2, the request is withdrawn by storing -1, and index keeps
        // its earlier value.
        if (P.freeze_frame.load() >= 0) {
            if (P.cur->logging_mode == 0)
                I.freeze_first = -2;
            if (I.freeze_first == -2)
                P.freeze_frame = -1;
            else
                index = P.freeze_frame.load();
        }

        int bytes = 0;
        int delivered = 0;
        uint8_t* data = P.reader->ReadFrame(bytes, delivered, index);
        // When playing on, the reader already stands one past the frame it returned: with
        // Current() at 8, the frame in hand is number 7. A frame asked for by number keeps that
        // number.
        const int64_t own = index >= 0 ? index : P.reader->Current() - 1;
        // Read by the event loop's publication on its own thread while the file plays.
        std::atomic_ref<int64_t>(I.file_frame_index).store(P.reader->Current(), std::memory_order_relaxed);
        std::atomic_ref<int64_t>(I.file_frame_count).store(P.reader->Count(), std::memory_order_relaxed);
        if (P.reader->Current() % 90 == 0)
            P.Log(Format("KVSDI File:  [Frame %lld]\n", static_cast<long long>(P.reader->Current())));

        int queued = 0;
        if (data) {
            const int std = P.reader->Standard();
            P.input_vid_std = std;
            KvVidStdInfo info{};
            KvapiGetVidStdInfo(std, info);
            P.contexts[0].raw = 1;
            frame.m_Status = 0;
            frame.m_VidStd = std;
            frame.m_RawValid = true;
            // The frame points at the reader's memory and nothing is copied here, so the data must
            // stay valid until the intake call below returns.
            frame.m_Raw.m_pData = data;
            frame.m_Raw.m_Size = bytes;
            // Two symbols make one pixel.
            frame.m_Raw.m_PixelsPerLine = info.m_NumSymsPerLine / 2;
            frame.m_Raw.m_NumLines = info.m_NumLines;
            const int flags = P.reader->Format();
            // 2 stands for 16-bit words, 1 for 10-bit and 0 for 8-bit. The 8-bit test comes last,
            // so it wins if both flags are set.
            int format = 2;
            if (flags & KVAPI_SDIFMT_10BIT)
                format = 1;
            if (flags & KVAPI_SDIFMT_8BIT)
                format = 0;
            frame.m_Raw.m_SymbolFormat = format;
            frame.m_RawFormat = format;
            // Holds the file back while the first instance's audio ring is full, for up to 21
            // sleeps of 5 ms, or 105 ms. After that the frame is queued anyway, so a stalled audio
            // output cannot stop playback for good.
            if (P.audio_active.load() == 1) {
                AnalyserPipeline& first = P.first ? *P.first : P;
                for (int i = 0; i < 21 && CountFreeAudioSlots(first) == 0; ++i)
                    P.Sleep(5);
            }
            if (P.assigned_pane >= 0 && P.assigned_pane < ParSetImage::kPanes)
                P.cur->panes[P.assigned_pane].source.input_format = std;
            queued = OnNewRawFrame2Buffer(P, frame, 0, own);
        } else if (!P.reader->LastError().empty()) {
            const std::string line = P.file_error_log.Take("KVSDI File: " + P.reader->LastError() + "\n", P.Ticks());
            if (!line.empty())
                P.Log(line);
        }

        // With audio active, the wait for a free ring slot above slows the loop, so a short pause
        // is enough here and the frame period is not used.
        if (P.audio_active.load() == 1) {
            P.Sleep(2);
        } else if (!queued) {
            const std::string line = P.not_queued_log.Take("XXXXXXXXXX KVSDI Frame was not queued XXXXXXXXX\n", P.Ticks());
            if (!line.empty())
                P.Log(line);
            P.Sleep(2);
        } else {
            const double elapsed = static_cast<double>(P.Ticks() - t0);
            // With a period of 40 ms and 12 ms spent, it sleeps 40 - 13 = 27 ms. At 39 ms spent
            // the result is 0, and the branch below takes a 1 ms sleep so the thread still yields.
            const int wait = static_cast<int>(P.reader->FramePeriod() - (elapsed + 1.0));
            if (wait > 0) {
                P.Sleep(wait);
            } else {
                P.Log("KVSDI File: NO SLEEP !!!!!!!\n");
                P.Sleep(1);
            }
        }
    }
    P.reader->Close();
    // Gives the pane lists their full length again, since the analysis collector shortens them
    // while this flag is set.
    P.cur->Stat().file_playback = 0;
    return 0;
}

// Builds the format word from the receive bits and the line standard. An rxMode of 0x6000 with
// sdiMode 86 gives full, compressed, 10-bit and 525 lines. An sdiMode other than 1 or 86 counts as
// 625 lines, and a missing 10-bit bit means 8-bit.
int RawSegmentFormat(int rxMode, int sdiMode)
{
    int format = (rxMode & kRxModeCompressed) ? (KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_COMPRESSED) : KVAPI_SDIFMT_FULL;
    format |= (rxMode & kRxMode10Bit) ? KVAPI_SDIFMT_10BIT : KVAPI_SDIFMT_8BIT;
    format |= (sdiMode == 1 || sdiMode == 86) ? KVAPI_SDIFMT_525 : KVAPI_SDIFMT_625;
    return format;
}

// Moves data from the raw input's FIFO into the segment ring, from which RawConvertThread takes
// it. Conversion runs on the other thread so that a slow one does not hold up the reading. The
// input's flags are checked on each pass, including those where no segment was free or the read
// failed.
int RawReadThread(AnalyserPipeline& P)
{
    IRawFrameInput* input = P.raw_input;
    if (!input)
        return 0;
    // The thread set makes the ring before either raw thread runs; a reader started alone makes it here.
    if (!P.segments->Initialised())
        P.segments->Init();
    const int sourceIndex = P.contexts[0].source_index;
    PipelineSource source;
    if (sourceIndex >= 0 && sourceIndex < static_cast<int>(P.sources.size()))
        source = P.sources[static_cast<size_t>(sourceIndex)];
    P.Log(Format("----------- STARTED: read_KvInputChannel_thread :: Index/Card/Port (%d/%d/%d)\n", sourceIndex,
                 source.card, source.port_code));
    int maxFifo = 0;
    input->GetMaxFifoSize(maxFifo);
    int64_t frames = 0;
    while (!P.read_stop->load()) {
        uint8_t* ptr = nullptr;
        int capacity = 0;
        const int seg = P.segments->GetEmptySegment(ptr, capacity);
        if (seg < 0) {
            P.Sleep(4);
        } else {
            int load = 0;
            input->GetFifoLoad(load);
            if (P.scan_contexts)
                P.scan_contexts();
            // Waits until the FIFO holds more than one segment's worth before reading.
            if (load <= capacity) {
                P.Sleep(2);
            } else {
                int size = capacity - (capacity % 64) + 64;
                // A bounded wait, so that a stop is seen while the input delivers nothing.
                const int r = input->ReadFrame(ptr, size, P.raw_read_timeout_ms);
                // The segment is neither stamped nor put after a failed read, so the converter
                // does not get its contents.
                if (r != 0) {
                    P.Sleep(2);
                    const std::string line = P.read_error_log.Take(
                        Format("Error: read_KvInputChannel_thread:  KvInpCh->ReadFrame  (%s)  - Index/Card/Port (%d/%d/%d)\n",
                               KvapiResult2Str(r), sourceIndex, source.card, source.port_code),
                        P.Ticks());
                    if (!line.empty())
                        P.Log(line);
                } else if (size > 0 && size <= capacity + 64) {
                    if (++frames % 30 == 0)
                        P.Log(Format("ReadFrameCounter :  %lld\n", static_cast<long long>(frames)));
                    // Starts at 2, so if GetSdiMode leaves it alone the segment is marked as 625
                    // lines.
                    int mode = 2;
                    input->GetSdiMode(mode);
                    const int format = RawSegmentFormat(source.rx_mode, mode);
                    // The stamp has to come before PutFullSegment, because from then on the
                    // converter may take the segment and rely on its size and format.
                    P.segments->StampSegment(seg, std::min(size, capacity), format);
                    P.segments->PutFullSegment(seg);
                }
            }
        }
        int status = 0;
        int latched = 0;
        if (input->GetFlags(status, latched) == 0) {
            if (latched & 2) {
                P.Log(Format("KvInpCh->GetFlags(Status:%d, Latched:%d) => KvInpCh->ClearFifo()\n", status, latched));
                input->ClearFifo();
                input->SetRxControl(1);
            }
            input->ClearFlags(latched);
        }
    }
    // Stop joins the converter before it sets read_stop, so in a thread set the converter no
    // longer uses a segment when the ring is reset.
    P.segments->Reset();
    P.Log(Format("----------- EXITING: read_KvInputChannel_thread => KvInpCh->Detach(KVAPI_INSTANT_DETACH) :: "
                 "Index/Card/Port (%d/%d/%d)\n",
                 sourceIndex, source.card, source.port_code));
    input->Detach();
    P.Log("----------- EXITING: DONE\n");
    return 0;
}

// Turns full segments into 16-bit frames and queues them for context 0. When no segment arrives
// for more than a second, it queues a frame with an error status instead, so the display learns
// that the input has gone quiet.
int RawConvertThread(AnalyserPipeline& P)
{
    StackFrame frame;
    KvSdi converter;
    // A failed allocation ends the thread quietly; an exception leaving a thread's body would
    // terminate the process.
    std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[kConvertBufferBytes]);
    if (!output)
        return 0;
    P.Log("----------- STARTED: read_KvInputChannel_thread (GetFrames from other Thresd and convert from Huffman to 16Bit) \n");
    int waited = 0;
    // Kept across passes, so a status frame queued without a segment can continue from the last
    // number.
    int64_t sequence = 0;
    uint64_t lastFrame = P.Ticks();
    while (!P.convert_stop->load()) {
        if (P.scan_contexts)
            P.scan_contexts();
        uint8_t* data = nullptr;
        int size = 0;
        int format = 0;
        const int seg = P.segments->GetFullSegment(data, size, sequence, format);
        if (seg >= 0) {
            // Drops the compression and width bits, sets 16-bit and keeps the rest. A compressed
            // 10-bit 525-line segment is thus converted to plain 16-bit with 525 lines, and the
            // standard can be read from outFormat below.
            const int outFormat = (format & ~(KVAPI_SDIFMT_COMPRESSED | KVAPI_SDIFMT_WIDTH_MASK)) | KVAPI_SDIFMT_16BIT;
            int inSize = size;
            int outSize = kConvertBufferBytes;
            const KVAPI_RESULT r = converter.ConvertFrame(data, inSize, format, output.get(), outSize, outFormat);
            if (KvapiSucceeded(r)) {
                frame.m_Status = 0;
                if (outFormat & KVAPI_SDIFMT_525)
                    frame.m_VidStd = 86;
                else if (outFormat & KVAPI_SDIFMT_625)
                    frame.m_VidStd = 87;
                KvVidStdInfo info{};
                KvapiGetVidStdInfo(frame.m_VidStd, info);
                frame.m_RawValid = true;
                // Points into the one output buffer, which the next conversion overwrites.
                frame.m_Raw.m_pData = output.get();
                frame.m_Raw.m_Size = outSize;
                frame.m_Raw.m_PixelsPerLine = info.m_NumSymsPerLine / 2;
                frame.m_Raw.m_NumLines = info.m_NumLines;
                frame.m_Raw.m_SymbolFormat = 2;
                P.contexts[0].raw = 1;
                if (P.cur && P.assigned_pane >= 0 && P.assigned_pane < ParSetImage::kPanes)
                    P.cur->panes[P.assigned_pane].source.input_format = frame.m_VidStd;
                OnNewRawFrame2Buffer(P, frame, 0, sequence);
                waited = 0;
                lastFrame = P.Ticks();
            } else {
                const std::string line =
                    P.convert_error_log.Take(Format("Error: FrameConvert.ConvertFrame  (%s)\n", KvapiResult2Str(r)), P.Ticks());
                if (!line.empty())
                    P.Log(line);
            }
            // Runs after a failed conversion too, otherwise the ring would lose a segment each
            // time. It must follow the conversion, which reads straight from the segment.
            P.segments->ReleaseFullSegment(seg);
        } else {
            P.Sleep(2);
            waited += 2;
            // 500 itself is excluded, so the first count that passes is 1000.
            if (waited > 500 && waited % 500 == 0)
                P.Log("Error: GetFullSegment failed - waiting for Input Data\n");
            // The time restarts after each status frame, so one goes out about every second while
            // nothing arrives. Each takes the next sequence number, so the intake does not get the
            // same number twice.
            if (P.Ticks() - lastFrame > 1000) {
                P.Log("Error: read_KvInputChannel_thread: SET:  pTheFrame->m_Status = KV_FRMSTATUS_NO_SIGNAL - "
                      "Index/Card/Port (0/0/0)\n");
                frame.m_Status = 5;
                ++sequence;
                OnNewRawFrame2Buffer(P, frame, 0, sequence);
                waited = 0;
                lastFrame = P.Ticks();
            }
        }
    }
    P.Log("----------- EXITING: read_KvInputChannel_thread");
    return 0;
}

namespace {

// Linux limits a thread name to 15 characters, and a longer one is refused. "analysis_dispatch"
// has 17, so Start passes "analysis_disp" while Stop reports the full name to on_join. The
// pipeline is captured by reference and must outlive the thread.
std::thread NamedThread(const char* name, int (*body)(AnalyserPipeline&), AnalyserPipeline& P)
{
    return std::thread([name, body, &P] {
        pthread_setname_np(pthread_self(), name);
        body(P);
    });
}

} // namespace

// Destroying a std::thread that is still joinable terminates the process, so the threads are
// joined first.
PipelineThreadSet::~PipelineThreadSet() { Stop(); }

bool PipelineThreadSet::Start(AnalyserPipeline& P, Source source)
{
    if (m_Pipeline)
        return false;
    // Set before the first thread starts, because the Stop call in the handler below does nothing
    // without it.
    m_Pipeline = &P;
    // A flag left at 1 by an earlier Stop would end the new thread at once.
    for (auto* flag : {P.pipeline_stop, P.analysis_stop, P.file_stop, P.read_stop, P.convert_stop})
        flag->store(0);
    // Until a dispatcher runs there is nothing for its collector to wait for; a dispatcher clears its
    // flag before it reads the stop flag, so a stop that comes first finds no slot handed out.
    P.decode_dispatch_done = true;
    P.analysis_dispatch_done = true;
    try {
        if (source == Source::Raw) {
            P.segments->Init();
            m_RawConvert = NamedThread("raw_convert", RawConvertThread, P);
            m_RawRead = NamedThread("raw_read", RawReadThread, P);
        }
        if (source == Source::File)
            m_FileInput = NamedThread("file_input", FileInputThread, P);
        // These four run for all sources. Source::Matrix starts no producer here, so its frames
        // have to come from a caller of the intake.
        m_DecodeDispatch = NamedThread("decode_dispatch", DecodeDispatchThread, P);
        m_DecodeCollect = NamedThread("decode_collect", DecodeCollectThread, P);
        m_AnalysisDispatch = NamedThread("analysis_disp", AnalysisDispatchThread, P);
        m_AnalysisCollect = NamedThread("analysis_coll", AnalysisCollectThread, P);
    } catch (const std::system_error&) {
        // Ends the threads that did start; those that did not are not joinable, and Join passes
        // over them.
        Stop();
        return false;
    }
    return true;
}

// A thread that was not started is skipped and not reported, so on_join hears only of threads that
// really ran.
void PipelineThreadSet::Join(std::thread& thread, const char* name)
{
    if (!thread.joinable())
        return;
    thread.join();
    if (on_join)
        on_join(name);
}

// Sets each flag just before joining the threads that read it, so later stages keep running while
// earlier ones end. A second call does nothing. The pipeline has to exist until this returns.
void PipelineThreadSet::Stop()
{
    if (!m_Pipeline)
        return;
    AnalyserPipeline& P = *m_Pipeline;
    *P.file_stop = 1;
    Join(m_FileInput, "file_input");
    *P.convert_stop = 1;
    Join(m_RawConvert, "raw_convert");
    *P.read_stop = 1;
    Join(m_RawRead, "raw_read");
    *P.analysis_stop = 1;
    Join(m_AnalysisDispatch, "analysis_dispatch");
    // The collector can end only after its dispatcher has reported done, so it is joined second.
    Join(m_AnalysisCollect, "analysis_collect");
    *P.pipeline_stop = 1;
    Join(m_DecodeDispatch, "decode_dispatch");
    Join(m_DecodeCollect, "decode_collect");
    // Cleared last; from here Running() is false and Start may be called again.
    m_Pipeline = nullptr;
}
