#pragma once
// What the instance tests wait for between card frames.

#include "engine/AnalysisPool.h"
#include "os/CritSecAutoLock.h"

// No slot queued or on its way through the decode and analysis sets.
inline bool PipelineIdle(AnalysisPool& pool)
{
    CritSecAutoLock lock(pool.QueueLock());
    for (int i = 0; i < pool.SlotsInUse(); ++i)
        if (pool.Slot(i).InPipeline())
            return false;
    return pool.m_InputQueue.empty();
}
