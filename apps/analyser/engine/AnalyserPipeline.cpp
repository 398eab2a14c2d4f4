/*
 * Starts and stops the sub-analyser sets of the pane groups and supplies what the worker threads
 * share: events, throttled log lines, time and output. Time and output go through replaceable
 * hooks; without one, time falls back to the standard clock and sleep, and text is dropped. The
 * audio ring is reached only under the audio lock of the pipeline passed in.
 */
#include "engine/AnalyserPipeline.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/AudioRing.h"
#include "engine/SliceDecoding.h"

// Signals do not add up: several calls before a Wait release it once.
void PipelineEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Signalled = true;
    }
    m_Cv.notify_one();
}

bool PipelineEvent::Wait(int ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The flag is tested under the lock, so a signal given before the wait is not lost and a
    // spurious wake-up does not count.
    if (!m_Cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_Signalled; }))
        return false;
    m_Signalled = false;
    return true;
}

std::string ThrottledLog::Take(const std::string& line, uint64_t nowMs)
{
    // Text is not compared, and the second runs from the last written line: calls at 0, 300, 600
    // and 1000 ms write the first, hold back two and write the last with "repeated 2 times".
    if (m_Any && nowMs - m_LastMs < 1000) {
        ++m_Suppressed;
        return {};
    }
    std::string out = line;
    if (m_Suppressed > 0) {
        char count[64];
        std::snprintf(count, sizeof count, " (repeated %d times)\n", m_Suppressed);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        out += count;
    }
    m_Any = true;
    m_LastMs = nowMs;
    m_Suppressed = 0;
    return out;
}

AnalyserPipeline::AnalyserPipeline() = default;

AnalyserPipeline::~AnalyserPipeline()
{
    // Stops only the pipeline's own groups, even when the groups pointer was set to others.
    for (auto& group : own_groups) {
        StopSubAnalysers(group.m_Decode);
        StopSubAnalysers(group.m_Analysis);
    }
}

uint64_t AnalyserPipeline::Ticks() const
{
    if (ticks)
        return ticks();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void AnalyserPipeline::Sleep(int ms) const
{
    if (sleep)
        sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void AnalyserPipeline::Log(const std::string& line) const
{
    if (log)
        log(line);
}

void AnalyserPipeline::Debug(const std::string& line) const
{
    if (debug)
        debug(line);
}

bool AnalyserPipeline::StartGroups(int count)
{
    if (count < 1)
        count = 1;
    if (count > kMaxPaneGroups)
        count = kMaxPaneGroups;
    // Hooks already set are kept; these defaults capture this pipeline, so it must outlive the
    // sub-analysers that use them.
    if (!env.sleep)
        env.sleep = [this](int ms) { Sleep(ms); };
    if (!env.debug)
        env.debug = [this](const char* line) { Debug(line); };
    used_groups = count;
    bool ok = true;
    for (int g = 0; g < count; ++g) {
        PaneGroup& group = groups[g];
        group.m_Decode.m_Count = kDecodeSetSize;
        group.m_Decode.m_Env = &env;
        group.m_Analysis.m_Count = kAnalysisSetSize;
        group.m_Analysis.m_Env = &env;
        StartSubAnalysers(group.m_Decode);
        StartSubAnalysers(group.m_Analysis);
        // The counts are compared again after the start, and a short set does not end the loop:
        // the remaining groups still start.
        ok = ok && group.m_Decode.m_Count == kDecodeSetSize && group.m_Analysis.m_Count == kAnalysisSetSize;
        for (auto& sub : group.m_Decode.m_Subs)
            if (sub)
                sub->m_Command = kRenderCodeDecode;
        for (auto& sub : group.m_Analysis.m_Subs)
            if (sub)
                sub->m_Command = kRenderCodeIdle;
    }
    return ok;
}

std::atomic<int>& IntakeDropRun()
{
    static std::atomic<int> dropRun{0};
    return dropRun;
}

std::atomic<int64_t>& IntakeQueuedCount()
{
    static std::atomic<int64_t> queued{0};
    return queued;
}

void AllocateAudioDisplayBuffers(AnalyserPipeline& first, int slots)
{
    std::lock_guard<std::mutex> lock(*first.audio_lock);
    // Replaces every slot, dropping queued audio, and keeps at least one.
    first.audio_ring.assign(static_cast<size_t>(slots > 0 ? slots : 1), AudioRingSlot());
}

int CountFreeAudioSlots(AnalyserPipeline& first)
{
    std::lock_guard<std::mutex> lock(*first.audio_lock);
    int n = 0;
    // Frame number -1 marks a free slot; the total may be outdated once the lock is released.
    for (const auto& slot : first.audio_ring)
        n += slot.frame_number == -1 ? 1 : 0;
    return n;
}
