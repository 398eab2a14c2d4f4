#pragma once
// The stages this SDK's frame-memory engine runs with: the input pre-process and the callback
// threads. Output rows stay refused until the output stages exist (the factory makes none).

#include "matrix/MxStages.h"

namespace Hlm1_0 {

IMxStageFactory& MxLiveStageFactory();

} // namespace Hlm1_0
