#pragma once
// The per-field geometry of an analysis buffer, and the analyser's video-format index.

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisBuffer.h"

// 86 and 1 -> 1; 87 and 2 -> 2; 720p 78..85 -> 3..10; 1080p 68..72 -> 11..15; 1080i 65..67 -> 16..18;
// 1080psf 73..77 -> 19..23; 1080p 50..60 (A and B) 54..59 -> 24..29; any other code unchanged.
int VidStd2FormatIndex(int vidStd);

// Fills both field records and the slice summary: from the full SDI frame (raw = 1) or from the
// active picture (raw = 0).
void SetAnalysisGeometry(AnalysisBuffer& buffer, const KvVidStdInfo& info, int raw);
