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

#include <functional>
#include <thread>

// The worker threads of one running instance: started in the order producers first, then the decode
// and analysis stages; stopped stage by stage so that no stage waits on one already gone (file input;
// raw convert; raw read; the analysis stop flag, then the analysis dispatcher and collector; the
// pipeline stop flag, then the decode dispatcher and collector).
class PipelineThreadSet
{
public:
    enum class Source { Matrix, File, Raw };

    ~PipelineThreadSet();
    bool Start(AnalyserPipeline& pipeline, Source source);
    void Stop();
    bool Running() const { return m_Pipeline != nullptr; }

    // Told the name of each thread as it is joined.
    std::function<void(const char* name)> on_join;

private:
    void Join(std::thread& thread, const char* name);

    AnalyserPipeline* m_Pipeline = nullptr;
    std::thread m_RawConvert;
    std::thread m_RawRead;
    std::thread m_FileInput;
    std::thread m_DecodeDispatch;
    std::thread m_DecodeCollect;
    std::thread m_AnalysisDispatch;
    std::thread m_AnalysisCollect;
};
