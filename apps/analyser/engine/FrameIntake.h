#pragma once
// The one entry through which every input frame of an analyser instance enters the analysis.

#include <cstdint>

class KvMxFrame;
class MxAvRecorderDemo;

// 1 when the frame was queued for analysis, else 0. Never throws.
int OnNewRawFrame2Buffer(MxAvRecorderDemo& instance, KvMxFrame* frame, int context, int64_t frameNumber);
