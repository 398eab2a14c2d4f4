#pragma once
// The seven worker threads of an analyser instance: the producers (file input, raw read, raw
// convert) and the four stages that carry every queued slot through the decode and analysis sets of
// the pane groups to the pane lists. Each body runs until its stop flag is set, waits at most 200 ms
// at a time and answers 0.

struct AnalyserPipeline;

int DecodeDispatchThread(AnalyserPipeline& pipeline);
int DecodeCollectThread(AnalyserPipeline& pipeline);
int AnalysisDispatchThread(AnalyserPipeline& pipeline);
int AnalysisCollectThread(AnalyserPipeline& pipeline);
int FileInputThread(AnalyserPipeline& pipeline);
int RawReadThread(AnalyserPipeline& pipeline);
int RawConvertThread(AnalyserPipeline& pipeline);

// Receive-mode bits of a raw input and the segment format word made from them.
inline constexpr int kRxModeCompressed = 0x2000;
inline constexpr int kRxMode10Bit = 0x4000;
int RawSegmentFormat(int rxMode, int sdiMode);
