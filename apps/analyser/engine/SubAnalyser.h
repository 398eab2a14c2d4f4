#pragma once
// The sub-analysers of an analyser instance's pane groups. Every used pane group owns two sets: the
// decode set (slice decoding of the frame into the pane pictures) and the analysis set (every pane
// rendered by its type). A worker thread hands one analysis slot to a whole set, the set's threads
// render their pane slot each, and the collector takes the slot back once every one has finished.
//
// The words a sub-analyser shares with the worker threads (work, done, quit, stop) change only under
// its own mutex; the set's free word only under the set mutex. A slot stays with its set until every
// sub-analyser reported done, so no slot is ever handed to a second set or lost from the pool.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "panes/PaneDrawing.h"

struct SDL_mutex;
struct SDL_cond;
struct SDL_Thread;
struct SwsContext;
struct AnalysisBuffer;
struct AnalysisSlot;

inline constexpr int kMaxSubAnalysers = 8;
inline constexpr int kRenderCodeIdle = -2;

// What the sub-analysers of one instance share: the panes lock of the drivers, the debugger output
// and the sleep of the idle codes (tests replace it to step time).
struct SubAnalyserEnv
{
    std::mutex panes_lock;
    std::function<void(int ms)> sleep;
    std::function<void(const char* line)> debug;
};

struct SubAnalyser
{
    SubAnalyser();
    ~SubAnalyser();
    SubAnalyser(const SubAnalyser&) = delete;
    SubAnalyser& operator=(const SubAnalyser&) = delete;

    // The render context of the drivers.
    PaneDrawState draw;
    SubAnalyserEnv* env = nullptr;

    SDL_mutex* mutex = nullptr;
    SDL_cond* work_condition = nullptr;
    SDL_cond* done_condition = nullptr;
    // -100 decode set, -2 analysis set before its first pane; the intake writes the pane's code.
    std::atomic<int> command{0};
    int index = -1;
    int done = 0;
    int work = 0;
    int quit = 0;
    std::atomic<int> stop{0};
    int exit_code = 0;
    int output_mode = 0;
    AnalysisSlot* slot = nullptr;
    AnalysisBuffer* buffer = nullptr;
    SDL_Thread* thread = nullptr;

    // The scaler of the pane picture's YUV 4:2:0 set, remade when the sizes change.
    SwsContext* scaler = nullptr;
    int scaler_size[4] = {0, 0, 0, 0};
    int64_t renders = 0; // work items finished
};

// One set of a pane group: up to eight sub-analysers, the free word and the set's mutex and condition.
struct SubAnalyserSet
{
    SubAnalyserSet();
    ~SubAnalyserSet();
    SubAnalyserSet(const SubAnalyserSet&) = delete;
    SubAnalyserSet& operator=(const SubAnalyserSet&) = delete;

    int count = 0;
    std::unique_ptr<SubAnalyser> subs[kMaxSubAnalysers];
    int free = 1;
    SDL_mutex* mutex = nullptr;
    SDL_cond* condition = nullptr;
    SubAnalyserEnv* env = nullptr;

    int Free();
};

// (Re)creates the set's count sub-analysers and their "sub_analyser" threads. False when a mutex,
// condition or thread could not be made (the sub-analysers made so far are kept and quit normally).
bool StartSubAnalysers(SubAnalyserSet& set);
int SubAnalyserThread(void* sub);

// Waits (100 ms at a time) until the set is free, stopping, or has never had work; then hands it the
// slot. 0 when the set is stopping or slot is null, 1 when the work was given.
int DispatchToGroup(SubAnalyserSet& set, AnalysisSlot* slot, AnalysisBuffer* buffer);
// Waits up to 100 x 10 ms for every sub-analyser in turn. done = 1 when all finished. Answers the
// first sub-analyser's slot. The set becomes free only when all finished or it is stopping.
AnalysisSlot* CollectFromGroup(SubAnalyserSet& set, int& done);
int WaitSubAnalyserDone(SubAnalyser& sub);
void QuitGroup(SubAnalyserSet& set);
// Forgets the slot and buffer of every sub-analyser (a set that never had a slot takes work at once).
void ClearGroupWork(SubAnalyserSet& set);
void StopGroup(SubAnalyserSet& set);
// Waits for every thread of the set to end.
void JoinGroup(SubAnalyserSet& set);
