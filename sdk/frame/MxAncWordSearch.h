#pragma once
// The search that finds where ancillary packets and timing references may start: the next word whose
// bits 2-9 are all zero or all one. Blanking, picture and user words never are (user words carry
// parity in bits 8-9), so the parser looks at words one by one only around the few hits. Several
// forms give the same answers; the widest one that the processor allows (and KVAPI_SIMD_LEVEL leaves)
// serves.

#include <cstdint>

#include "core/CpuFeatures.h"

// The first index in [from, end) whose word is 0x000 or 0x3FF on bits 2-9; end when there is none.
using MxAncFindFixedFn = int (*)(const uint16_t* words, int from, int end);

int MxAncFindFixedGeneric(const uint16_t* words, int from, int end);
int MxAncFindFixedSse2(const uint16_t* words, int from, int end);
int MxAncFindFixedAvx2(const uint16_t* words, int from, int end);

// The widest form the features allow.
MxAncFindFixedFn MxAncChooseFindFixed(const CpuFeatures& cpu);
