#pragma once
// The frame intake: the one entry through which every frame of an analyser instance (Matrix
// callback, recorded file, raw input channel) enters the analysis pipeline.

#include <cstdint>

#include <kvapi/KvMxFrame.h>

struct AnalyserPipeline;
class MxAvRecorderDemo;
struct AnalysisBuffer;

inline constexpr int kBadRunBlank = 200;      // from this bad frame of a run on, a blank frame is queued
inline constexpr int kDropRunReconnect = 60;  // more consecutive drops than this request reconnection
inline constexpr int kUsbCardType = 372;
inline constexpr int kUsbRunReconnect = 500;
inline constexpr int kRealignCarrySamples = 5148; // three 525-line lines of 1,716 samples
inline constexpr int kRealignFirstCarry = 447876;
inline constexpr int kRealignScratchBytes = 8388608;
inline constexpr int kOsdTextChars = 63;

// 1 when the frame was queued for analysis, 0 otherwise. Never throws.
int OnNewRawFrame2Buffer(AnalyserPipeline& pipeline, KvMxFrame& frame, int context, int64_t frameNumber);

// The instance's form: the frame goes to the instance's pipeline (frames the Matrix callback hands on).
int OnNewRawFrame2Buffer(MxAvRecorderDemo& instance, KvMxFrame* frame, int context, int64_t frameNumber);

// The listened channel pair into the first instance's audio ring.
void FeedAudioRing(AnalyserPipeline& pipeline, AnalysisBuffer& buffer);
// Group and first channel (0 based, inside the group of four) of a channel pair.
void AudioPairChannels(int pair, int& group, int& offset);
