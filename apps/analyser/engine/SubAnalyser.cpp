/*
 * Runs a set of worker threads that render the panes of one analysis buffer in parallel.
 * DispatchToGroup waits until the set is free and hands the same slot and buffer to each worker;
 * each renders the pane numbered one above its index and reports done, and CollectFromGroup
 * gathers the reports and frees the set. A worker's own mutex guards its work, done, stop and quit
 * flags, while the set's mutex guards m_Free. Shutdown goes through stop, quit and join, in that
 * order.
 */
#include "engine/SubAnalyser.h"

#include <SDL.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisPool.h"
#include "engine/RenderSwitch.h"
#include "engine/SliceDecoding.h"

namespace {

// Longest single wait for work or for a free set. The waiting loops test their conditions again
// after it, so a missed signal costs at most about this long.
constexpr int kSetWaitMs = 100;
constexpr int kDoneStepMs = 10;
// 100 steps of 10 ms make about one second of waiting for each sub-analyser.
constexpr int kDoneSteps = 100;

int StopOf(SubAnalyser& sub)
{
    SDL_LockMutex(sub.m_Mutex);
    const int stop = sub.m_Stop;
    SDL_UnlockMutex(sub.m_Mutex);
    return stop;
}

// Ends a sub-analyser's thread, if it runs, before the object goes.
void EndThread(SubAnalyser& sub)
{
    if (!sub.m_Thread)
        return;
    SDL_LockMutex(sub.m_Mutex);
    sub.m_Quit = 1;
    SDL_CondSignal(sub.m_WorkCond);
    SDL_UnlockMutex(sub.m_Mutex);
    // Joined with the mutex released, since the thread needs it to see m_Quit and leave.
    SDL_WaitThread(sub.m_Thread, nullptr);
    sub.m_Thread = nullptr;
}

} // namespace

void SubAnalyser::ScalerFree::operator()(SwsContext* context) const { sws_freeContext(context); }

int SubAnalyserSet::Free()
{
    SDL_LockMutex(m_SetMutex);
    const int f = m_Free;
    SDL_UnlockMutex(m_SetMutex);
    return f;
}

void StartSubAnalysers(SubAnalyserSet& set)
{
    if (!set.m_SetMutex || !set.m_SetCond)
        return;
    if (set.m_Count > kSubAnalysersPerSet)
        set.m_Count = kSubAnalysersPerSet;
    int made = 0;
    for (int i = 0; i < set.m_Count; ++i) {
        // On a restart the old thread has to end before its object is freed, because it works on
        // that object by reference.
        if (set.m_Subs[i])
            EndThread(*set.m_Subs[i]);
        set.m_Subs[i].reset();
        auto sub = std::make_unique<SubAnalyser>();
        sub->m_Env = set.m_Env;
        sub->m_Draw.panes_lock = set.m_Env ? &set.m_Env->panes_lock : nullptr;
        sub->m_Mutex = SDL_CreateMutex();
        sub->m_WorkCond = SDL_CreateCond();
        sub->m_DoneCond = SDL_CreateCond();
        if (!sub->m_Mutex || !sub->m_WorkCond || !sub->m_DoneCond)
            break;
        sub->m_Index = i;
        SubAnalyser* raw = sub.get();
        // The set owns the object before the thread starts; moving the unique_ptr does not move
        // the object, so raw stays valid.
        set.m_Subs[i] = std::move(sub);
        raw->m_Thread = SDL_CreateThread(SubAnalyserThread, "sub_analyser", raw);
        if (!raw->m_Thread) {
            set.m_Subs[i].reset();
            break;
        }
        ++made;
    }
    // The count drops to the workers that really started. With none, DispatchToGroup and
    // CollectFromGroup return at once.
    set.m_Count = made;
    SDL_LockMutex(set.m_SetMutex);
    set.m_Free = 1;
    SDL_UnlockMutex(set.m_SetMutex);
}

void StopSubAnalysers(SubAnalyserSet& set)
{
    // Stop wakes the callers waiting for a free set or a finished render, quit lets the threads
    // leave their loops, and only then can the join return.
    StopGroup(set);
    QuitGroup(set);
    JoinGroup(set);
}

int SubAnalyserThread(void* arg)
{
    auto& sub = *static_cast<SubAnalyser*>(arg);
    for (;;) {
        SDL_LockMutex(sub.m_Mutex);
        while (sub.m_Work == 0 && sub.m_Quit == 0)
            SDL_CondWaitTimeout(sub.m_WorkCond, sub.m_Mutex, kSetWaitMs);
        // Work and buffer are taken under the lock, so the render below can run without it and
        // others can still set flags. Quit wins over pending work, which is then not rendered.
        sub.m_Work = 0;
        const int quit = sub.m_Quit;
        AnalysisBuffer* buffer = sub.m_Buffer;
        if (quit) {
            // Lets WaitSubAnalyserDone count a thread that has ended as done once a stop is set.
            sub.m_ExitCode = 1;
            SDL_CondSignal(sub.m_DoneCond);
            SDL_UnlockMutex(sub.m_Mutex);
            return 0;
        }
        SDL_UnlockMutex(sub.m_Mutex);

        if (buffer) {
            const int k = sub.m_Index + 1;
            // Worker 0 renders pane 1, so pane slot 0 is not drawn here. An index beyond the slots
            // gives code 0.
            int code = (k > 0 && k < kPaneSlotEntries) ? buffer->pane_slots[k].code : 0;
            if (sub.m_Command.load(std::memory_order_relaxed) == kRenderCodeDecode)
                code = kRenderCodeDecode;
            const int converted = RenderPane(sub, *buffer, code, k);
            if (converted == 1 && sub.m_OutputMode == 0)
                ConvertPaneToYuv420(sub, *buffer, k);
        }

        SDL_LockMutex(sub.m_Mutex);
        // Reported even when there was no buffer, so that a collector does not wait in vain.
        sub.m_Done = 1;
        ++sub.m_Renders;
        SDL_CondSignal(sub.m_DoneCond);
        SDL_UnlockMutex(sub.m_Mutex);
    }
}

int DispatchToGroup(SubAnalyserSet& set, AnalysisSlot* slot, AnalysisBuffer* buffer)
{
    if (set.m_Count <= 0 || !set.m_Subs[0])
        return 0;
    SubAnalyser& first = *set.m_Subs[0];
    auto firstHasSlot = [&] {
        SDL_LockMutex(first.m_Mutex);
        const bool has = first.m_Slot != nullptr;
        SDL_UnlockMutex(first.m_Mutex);
        return has;
    };
    SDL_LockMutex(set.m_SetMutex);
    // A set whose first sub-analyser never had a slot has nothing to be collected: it takes work at once.
    while (set.m_Free == 0 && StopOf(first) == 0 && firstHasSlot())
        SDL_CondWaitTimeout(set.m_SetCond, set.m_SetMutex, kSetWaitMs);
    set.m_Free = 0;
    SDL_UnlockMutex(set.m_SetMutex);
    if (StopOf(first) != 0 || slot == nullptr)
        return 0;
    for (int i = 0; i < set.m_Count; ++i) {
        if (!set.m_Subs[i])
            continue;
        SubAnalyser& sub = *set.m_Subs[i];
        SDL_LockMutex(sub.m_Mutex);
        sub.m_Slot = slot;
        sub.m_Buffer = buffer;
        // Cleared under the same lock that sets m_Work, so a collector cannot take the previous
        // frame's report for this one.
        sub.m_Done = 0;
        sub.m_Work = 1;
        SDL_CondSignal(sub.m_WorkCond);
        SDL_UnlockMutex(sub.m_Mutex);
    }
    return 1;
}

int WaitSubAnalyserDone(SubAnalyser& sub)
{
    SDL_LockMutex(sub.m_Mutex);
    for (int i = 0; i < kDoneSteps && sub.m_Done == 0 && sub.m_Stop == 0; ++i)
        SDL_CondWaitTimeout(sub.m_DoneCond, sub.m_Mutex, kDoneStepMs);
    if (sub.m_Done == 0 && sub.m_Stop != 0)
        sub.m_Done = sub.m_ExitCode;
    const int done = sub.m_Done != 0 ? 1 : 0;
    SDL_UnlockMutex(sub.m_Mutex);
    return done;
}

AnalysisSlot* CollectFromGroup(SubAnalyserSet& set, int& done)
{
    done = 0;
    if (set.m_Count <= 0 || !set.m_Subs[0])
        return nullptr;
    int finished = 0;
    int present = 0;
    for (int i = 0; i < set.m_Count; ++i) {
        if (!set.m_Subs[i])
            continue;
        ++present;
        // The waits follow one another, so three workers that do not finish take about three
        // seconds.
        finished += WaitSubAnalyserDone(*set.m_Subs[i]);
    }
    const bool all = finished == present;
    // The reports are cleared only when complete; after a partial collect, the workers that did
    // finish still count next time.
    if (all) {
        for (int i = 0; i < set.m_Count; ++i) {
            if (!set.m_Subs[i])
                continue;
            SubAnalyser& sub = *set.m_Subs[i];
            SDL_LockMutex(sub.m_Mutex);
            sub.m_Done = 0;
            SDL_UnlockMutex(sub.m_Mutex);
        }
        done = 1;
    }
    SubAnalyser& first = *set.m_Subs[0];
    SDL_LockMutex(first.m_Mutex);
    // The slot is returned even when done is 0, so the caller must look at done before reusing it.
    AnalysisSlot* slot = first.m_Slot;
    const int stopping = first.m_Stop;
    SDL_UnlockMutex(first.m_Mutex);
    SDL_LockMutex(set.m_SetMutex);
    // A set still rendering keeps its slot: handing it new work would lose the old slot in the pool.
    if (all || stopping != 0)
        set.m_Free = 1;
    SDL_CondSignal(set.m_SetCond);
    SDL_UnlockMutex(set.m_SetMutex);
    return slot;
}

void QuitGroup(SubAnalyserSet& set)
{
    for (int i = 0; i < set.m_Count; ++i) {
        if (!set.m_Subs[i])
            continue;
        SubAnalyser& sub = *set.m_Subs[i];
        SDL_LockMutex(sub.m_Mutex);
        sub.m_Quit = 1;
        SDL_CondSignal(sub.m_WorkCond);
        SDL_UnlockMutex(sub.m_Mutex);
    }
}

// A worker that wakes to a null buffer skips the render but still reports done. One that has
// already taken its pointer goes on rendering, so clearing does not release the buffer. A null
// first slot also keeps DispatchToGroup from waiting.
void ClearGroupWork(SubAnalyserSet& set)
{
    for (int i = 0; i < set.m_Count; ++i) {
        if (!set.m_Subs[i])
            continue;
        SubAnalyser& sub = *set.m_Subs[i];
        SDL_LockMutex(sub.m_Mutex);
        sub.m_Slot = nullptr;
        sub.m_Buffer = nullptr;
        SDL_UnlockMutex(sub.m_Mutex);
    }
}

void StopGroup(SubAnalyserSet& set)
{
    for (int i = 0; i < set.m_Count; ++i) {
        if (!set.m_Subs[i])
            continue;
        SubAnalyser& sub = *set.m_Subs[i];
        SDL_LockMutex(sub.m_Mutex);
        sub.m_Stop = 1;
        // Wakes whoever waits for the result, not the worker: a stop does not end the thread,
        // m_Quit does.
        SDL_CondSignal(sub.m_DoneCond);
        SDL_UnlockMutex(sub.m_Mutex);
    }
    // DispatchToGroup tests for a stop with this mutex held, so taking it here keeps the broadcast
    // from falling between that test and the wait.
    SDL_LockMutex(set.m_SetMutex);
    SDL_CondBroadcast(set.m_SetCond);
    SDL_UnlockMutex(set.m_SetMutex);
}

void JoinGroup(SubAnalyserSet& set)
{
    for (int i = 0; i < set.m_Count; ++i) {
        // Needs QuitGroup first, or the wait would not end. Clearing m_Thread makes a second join
        // or a later EndThread do nothing.
        if (set.m_Subs[i] && set.m_Subs[i]->m_Thread) {
            SDL_WaitThread(set.m_Subs[i]->m_Thread, nullptr);
            set.m_Subs[i]->m_Thread = nullptr;
        }
    }
}
