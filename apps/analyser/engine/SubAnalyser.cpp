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

constexpr int kSetWaitMs = 100;
constexpr int kDoneStepMs = 10;
constexpr int kDoneSteps = 100;

} // namespace

SubAnalyser::SubAnalyser() = default;

SubAnalyser::~SubAnalyser()
{
    if (thread) {
        if (mutex)
            SDL_LockMutex(mutex);
        quit = 1;
        if (work_condition)
            SDL_CondSignal(work_condition);
        if (mutex)
            SDL_UnlockMutex(mutex);
        SDL_WaitThread(thread, nullptr);
        thread = nullptr;
    }
    if (scaler)
        sws_freeContext(scaler);
    if (mutex)
        SDL_DestroyMutex(mutex);
    if (work_condition)
        SDL_DestroyCond(work_condition);
    if (done_condition)
        SDL_DestroyCond(done_condition);
}

SubAnalyserSet::SubAnalyserSet()
{
    mutex = SDL_CreateMutex();
    condition = SDL_CreateCond();
}

SubAnalyserSet::~SubAnalyserSet()
{
    for (auto& sub : subs)
        sub.reset();
    if (mutex)
        SDL_DestroyMutex(mutex);
    if (condition)
        SDL_DestroyCond(condition);
}

int SubAnalyserSet::Free()
{
    SDL_LockMutex(mutex);
    const int f = free;
    SDL_UnlockMutex(mutex);
    return f;
}

bool StartSubAnalysers(SubAnalyserSet& set)
{
    if (!set.mutex || !set.condition)
        return false;
    if (set.count > kMaxSubAnalysers)
        set.count = kMaxSubAnalysers;
    for (int i = 0; i < set.count; ++i) {
        set.subs[i].reset();
        auto sub = std::make_unique<SubAnalyser>();
        sub->env = set.env;
        sub->draw.panes_lock = set.env ? &set.env->panes_lock : nullptr;
        sub->mutex = SDL_CreateMutex();
        sub->work_condition = SDL_CreateCond();
        sub->done_condition = SDL_CreateCond();
        if (!sub->mutex || !sub->work_condition || !sub->done_condition)
            return false;
        sub->index = i;
        SubAnalyser* raw = sub.get();
        set.subs[i] = std::move(sub);
        raw->thread = SDL_CreateThread(SubAnalyserThread, "sub_analyser", raw);
        if (!raw->thread)
            return false;
    }
    SDL_LockMutex(set.mutex);
    set.free = 1;
    SDL_UnlockMutex(set.mutex);
    return true;
}

int SubAnalyserThread(void* arg)
{
    auto& sub = *static_cast<SubAnalyser*>(arg);
    for (;;) {
        SDL_LockMutex(sub.mutex);
        while (sub.work == 0 && sub.quit == 0)
            SDL_CondWaitTimeout(sub.work_condition, sub.mutex, kSetWaitMs);
        sub.work = 0;
        const int quit = sub.quit;
        AnalysisBuffer* buffer = sub.buffer;
        SDL_UnlockMutex(sub.mutex);
        if (quit) {
            SDL_LockMutex(sub.mutex);
            sub.exit_code = 1;
            SDL_CondSignal(sub.done_condition);
            SDL_UnlockMutex(sub.mutex);
            return 0;
        }

        if (buffer) {
            const int k = sub.index + 1;
            int code = (k > 0 && k < kPaneSlotEntries) ? buffer->pane_slots[k].code : 0;
            if (sub.command.load(std::memory_order_relaxed) == kRenderCodeDecode)
                code = kRenderCodeDecode;
            const int converted = RenderPane(sub, *buffer, code, k);
            if (converted == 1 && sub.output_mode == 0)
                ConvertPaneToYuv420(sub, *buffer, k);
        }

        SDL_LockMutex(sub.mutex);
        sub.done = 1;
        ++sub.renders;
        SDL_CondSignal(sub.done_condition);
        SDL_UnlockMutex(sub.mutex);
    }
}

int DispatchToGroup(SubAnalyserSet& set, AnalysisSlot* slot, AnalysisBuffer* buffer)
{
    if (set.count <= 0 || !set.subs[0])
        return 0;
    SubAnalyser& first = *set.subs[0];
    SDL_LockMutex(set.mutex);
    // A set whose first sub-analyser never had a slot has nothing to be collected: it takes work at once.
    while (set.free == 0 && first.stop.load() == 0 && first.slot != nullptr)
        SDL_CondWaitTimeout(set.condition, set.mutex, kSetWaitMs);
    set.free = 0;
    SDL_UnlockMutex(set.mutex);
    if (first.stop.load() != 0 || slot == nullptr)
        return 0;
    for (int i = 0; i < set.count; ++i) {
        SubAnalyser& sub = *set.subs[i];
        SDL_LockMutex(sub.mutex);
        sub.slot = slot;
        sub.buffer = buffer;
        sub.done = 0;
        sub.work = 1;
        SDL_CondSignal(sub.work_condition);
        SDL_UnlockMutex(sub.mutex);
    }
    return 1;
}

int WaitSubAnalyserDone(SubAnalyser& sub)
{
    SDL_LockMutex(sub.mutex);
    for (int i = 0; i < kDoneSteps && sub.done == 0 && sub.stop.load() == 0; ++i)
        SDL_CondWaitTimeout(sub.done_condition, sub.mutex, kDoneStepMs);
    if (sub.done == 0 && sub.stop.load() != 0)
        sub.done = sub.exit_code;
    const int done = sub.done != 0 ? 1 : 0;
    SDL_UnlockMutex(sub.mutex);
    return done;
}

AnalysisSlot* CollectFromGroup(SubAnalyserSet& set, int& done)
{
    done = 0;
    if (set.count <= 0 || !set.subs[0])
        return nullptr;
    int finished = 0;
    for (int i = 0; i < set.count; ++i)
        finished += WaitSubAnalyserDone(*set.subs[i]);
    const bool all = finished == set.count;
    if (all) {
        for (int i = 0; i < set.count; ++i) {
            SubAnalyser& sub = *set.subs[i];
            SDL_LockMutex(sub.mutex);
            sub.done = 0;
            SDL_UnlockMutex(sub.mutex);
        }
        done = 1;
    }
    SubAnalyser& first = *set.subs[0];
    SDL_LockMutex(first.mutex);
    AnalysisSlot* slot = first.slot;
    SDL_UnlockMutex(first.mutex);
    SDL_LockMutex(set.mutex);
    // A set still rendering keeps its slot: handing it new work would lose the old slot in the pool.
    if (all || first.stop.load() != 0)
        set.free = 1;
    SDL_CondSignal(set.condition);
    SDL_UnlockMutex(set.mutex);
    return slot;
}

void QuitGroup(SubAnalyserSet& set)
{
    for (int i = 0; i < set.count; ++i) {
        if (!set.subs[i])
            continue;
        SubAnalyser& sub = *set.subs[i];
        SDL_LockMutex(sub.mutex);
        sub.quit = 1;
        SDL_CondSignal(sub.work_condition);
        SDL_UnlockMutex(sub.mutex);
    }
}

void ClearGroupWork(SubAnalyserSet& set)
{
    for (int i = 0; i < set.count; ++i) {
        if (!set.subs[i])
            continue;
        SubAnalyser& sub = *set.subs[i];
        SDL_LockMutex(sub.mutex);
        sub.slot = nullptr;
        sub.buffer = nullptr;
        SDL_UnlockMutex(sub.mutex);
    }
}

void StopGroup(SubAnalyserSet& set)
{
    for (int i = 0; i < set.count; ++i) {
        if (!set.subs[i])
            continue;
        SubAnalyser& sub = *set.subs[i];
        SDL_LockMutex(sub.mutex);
        sub.stop = 1;
        SDL_CondSignal(sub.done_condition);
        SDL_UnlockMutex(sub.mutex);
    }
    SDL_LockMutex(set.mutex);
    SDL_CondBroadcast(set.condition);
    SDL_UnlockMutex(set.mutex);
}

void JoinGroup(SubAnalyserSet& set)
{
    for (int i = 0; i < set.count; ++i) {
        if (set.subs[i] && set.subs[i]->thread) {
            SDL_WaitThread(set.subs[i]->thread, nullptr);
            set.subs[i]->thread = nullptr;
        }
    }
}
