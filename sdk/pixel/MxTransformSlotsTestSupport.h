#pragma once
// An independent model of the scaling, quad-link and field slots, written sample by sample from the
// rules, and the runner that puts any slot 40-87 through it on random pictures of a given geometry.

#include <string>
#include <vector>

#include "pixel/MxTransform.h"
#include "pixel/TransformTestSupport.h"

namespace kvtest {

// Runs slot `slot` of `t` on random pictures `width` pixels wide and `lines` lines high (pieces and
// fields of the matching size) in `layout`, and compares every destination sample with the model
// and every byte outside the lines with the canary. Returns an empty text, or what differed.
std::string CheckSlotAgainstModel(Hlm1_0::MxTransform& t, int slot, int width, int lines, Layout layout,
                                  unsigned seed);

// Compares slot `slot` of `t` with the generic object's on random pictures whose destination lines
// start `offset` bytes after a 64-byte boundary. Returns an empty text, or what differed. Slots 33,
// 35 and 37 may differ by one where the exact value lies within 1e-3 of a half.
std::string CheckSlotAgainstGeneric(Hlm1_0::MxTransform& t, int slot, int width, int lines, int offset,
                                    unsigned seed);

} // namespace kvtest
