#pragma once
// Steps the simulated card's input port 0 one frame at a time under an instance's Matrix process, as
// a live input would pace it: a frame comes only once the engine waits for it and has moved and
// decoded the frames before. The engine's waits are real time, so a card stepped regardless of the
// engine (a loaded machine, a sanitizer build) makes it fill frame times in as late frames.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <kvapi/KvMxProcess.h>

#include "hw/SimHardware.h"
#include "hw/SimKvaCard.h"
#include "hw/SimKvaFrames.h"
#include "matrix/MxPreProcess.h"
#include "matrix/MxProcessImpl.h"

class SteppedCard
{
public:
    // Before the process starts: the interrupt thread's first wait comes after the counts taken here.
    SteppedCard() : m_Base(Frames().Counters(0)), m_WaitsAtStep(m_Base.m_WaitRequests) {}

    // Steps one frame once the engine took the one before; after a few seconds without that (the
    // engine's wait ran out just before the step and the frame went unseen) it steps on anyway.
    bool Step(KvMxProcess& process)
    {
        const auto nudge = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        SimKvaPortCounters c = Frames().Counters(0);
        while (!Taken(process, c) && std::chrono::steady_clock::now() < nudge)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            c = Frames().Counters(0);
        }
        if (!SimHardware::AdvanceFrames(0, 0, 1))
            return false;
        const SimKvaPortCounters after = Frames().Counters(0);
        // Without a completion the waiting thread still waits: nothing new to wait for.
        m_WaitsAtStep = after.m_Completions > c.m_Completions ? after.m_WaitRequests : -1;
        return true;
    }

private:
    static SimKvaFrames& Frames() { return SimHardware::Card(0)->Card().Frames(); }

    bool Taken(KvMxProcess& process, const SimKvaPortCounters& c) const
    {
        const bool waiting = c.m_WaitRequests > m_WaitsAtStep;
        // The arming call, then one per interrupt after the first, which only gives the engine its clock.
        const int64_t completions = c.m_Completions - m_Base.m_Completions;
        const bool latched = c.m_NextFrameCalls - m_Base.m_NextFrameCalls >= std::max<int64_t>(1, completions);
        auto* engine = dynamic_cast<Hlm1_0::MxProcessImpl*>(process.GetEngine());
        auto* pre = engine ? dynamic_cast<Hlm1_0::MxPreProcess*>(engine->GetRowPreProcess(0)) : nullptr;
        // Every frame the engine took is in host memory and decoded (the first two interrupts give the
        // clock and the first buffer state).
        const bool moved = pre == nullptr || (pre->GetNumDmaDone() >= completions - 2 &&
                                              pre->GetNumDecodeStarted() >= pre->GetNumDmaDone() &&
                                              pre->GetNumDecodeDone() >= pre->GetNumDecodeStarted());
        return waiting && latched && moved;
    }

    SimKvaPortCounters m_Base;
    int64_t m_WaitsAtStep;
};
