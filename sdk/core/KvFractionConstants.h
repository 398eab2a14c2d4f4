#pragma once
// Process-wide fraction constants.

#include <kvapi/KvFraction.h>

// The bounds of the modulator's sample rate in hertz: 45,000,000 and 4,600,000,000/96
// (= 143,750,000/3).
const KvFraction& KvModSampleRateMin();
const KvFraction& KvModSampleRateMax();
