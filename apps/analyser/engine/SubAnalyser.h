#pragma once
// The set protocol of the pane groups' sub-analysers. A worker thread hands one analysis slot to a
// whole set, the set's threads render their pane slot each, and the collector takes the slot back
// once every one has finished.
//
// The words a sub-analyser shares with the worker threads (work, done, quit, stop) change only under
// its own mutex; the set's free word only under the set mutex. A slot stays with its set until every
// sub-analyser reported done, so no slot is ever handed to a second set or lost from the pool.

#include <functional>
#include <mutex>

#include "engine/PaneGroup.h"

inline constexpr int kMaxSubAnalysers = kSubAnalysersPerSet;
inline constexpr int kRenderCodeIdle = kSubCommandAnalysisStart;

// What the sub-analysers of one instance share: the panes lock of the drivers, the debugger output
// and the sleep of the idle codes (tests replace it).
struct SubAnalyserEnv
{
    std::mutex panes_lock;
    std::function<void(int ms)> sleep;
    std::function<void(const char* line)> debug;
};

// (Re)creates the set's m_Count sub-analysers and their "sub_analyser" threads; a sub-analyser whose
// mutex, conditions or thread cannot be made is left out (the set then answers for fewer).
void StartSubAnalysers(SubAnalyserSet& set);
// Stops and quits the set's sub-analysers and waits for their threads.
void StopSubAnalysers(SubAnalyserSet& set);
int SubAnalyserThread(void* sub);

// Waits (100 ms at a time) until the set is free, stopping, or has never had work; then hands it the
// slot. 0 when the set is stopping or slot is null, 1 when the work was given.
int DispatchToGroup(SubAnalyserSet& set, AnalysisSlot* slot, AnalysisBuffer* buffer);
// Waits up to 100 x 10 ms for every sub-analyser in turn. done = 1 when all finished. Answers the
// first sub-analyser's slot. The set becomes free only when all finished or it is stopping.
AnalysisSlot* CollectFromGroup(SubAnalyserSet& set, int& done);
int WaitSubAnalyserDone(SubAnalyser& sub);
void QuitGroup(SubAnalyserSet& set);
void StopGroup(SubAnalyserSet& set);
// Forgets the slot and buffer of every sub-analyser (a set that never had a slot takes work at once).
void ClearGroupWork(SubAnalyserSet& set);
// Waits for every thread of the set to end.
void JoinGroup(SubAnalyserSet& set);
