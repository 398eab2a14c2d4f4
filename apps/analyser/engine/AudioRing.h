#pragma once
// The audio display buffers of the first analyser instance: a small ring of frame-sized slots that the
// intakes fill with the listened channel pair and the SDL audio output drains. A slot whose frame
// number is -1 is free.

#include <cstdint>
#include <vector>

#include "engine/AnalysisBuffer.h"

struct AudioRingSlot
{
    int64_t frame_number = -1;
    int32_t counts[2] = {0, 0};
    int16_t samples[2][kAudioCapacitySamples] = {};
};

struct AnalyserPipeline;

// Makes the ring of the first instance: one slot per analysis slot it has in use (at least one).
void AllocateAudioDisplayBuffers(AnalyserPipeline& first, int slots);
// Free ring slots of the first instance, read under its audio lock.
int CountFreeAudioSlots(AnalyserPipeline& first);
