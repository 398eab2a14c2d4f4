#pragma once
// When several Matrix rows read one input, the engine transfers the union of what they ask for once
// and lets each row take its share: these merge two rows' raw or video requests into one that covers
// both.

#include <kvapi/KvMxRowConfig.h>

// Raw request covering a and b: the symbol format both share (else defaultSymbolFormat), from the
// earlier first line to the later last line (-1 lines, to the frame's end, when either asks for it),
// the larger line alignment.
void MxMergeDataConfig(KvMxRawConfig& out, const KvMxRawConfig& a, const KvMxRawConfig& b,
                       int defaultSymbolFormat = 1);

// Video request covering a and b: per field the earlier first line and a count that reaches the later
// last line (-1 when either count is -1); the larger picture of the two scalings; the larger
// alignments; the pixel format both share (else defaultPixelFormat); the flag cleared.
void MxMergeVideoConfig(KvMxVideoConfig& out, const KvMxVideoConfig& a, const KvMxVideoConfig& b,
                        int defaultPixelFormat);
