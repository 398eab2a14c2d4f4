#pragma once
// A pipeline of one analyser instance for tests: its two parameter sets, a slot pool, a stepped
// clock whose sleeps are recorded, and the log lines.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ParSet.h"
#include "engine/AnalyserPipeline.h"
#include "engine/AnalysisPool.h"
#include "engine/StackFrame.h"

class SubAnalyser;

struct PipelineHarness
{
    // slots: 4 (ribbon category 0) or 8.
    explicit PipelineHarness(int ribbonCategory = 0);
    ~PipelineHarness();

    // Pane p of the instance, fed by context c, with a pane type in slot k of the layout.
    void LinkPane(int c, int p, int paneType, int sourceIndex = 0);

    std::vector<std::string> Logs();
    int CountLogs(const std::string& part);
    std::vector<int> Sleeps();
    void ClearRecords();
    // Slots whose state is 1 to 4.
    int InPipeline();

    std::unique_ptr<ParSet> prev;
    std::unique_ptr<ParSet> cur;
    AnalysisPool pool;
    std::atomic<uint64_t> now{1000};
    // When set, a sleep also waits (really, up to 2 s) until no slot is in the pipeline, so that a
    // producer paced in stepped time never outruns the threads.
    std::atomic<bool> drain_on_sleep{false};
    // When set, sleeps pause 1 ms of real time and leave the stepped clock alone.
    std::atomic<bool> hold_clock{false};
    std::unique_ptr<AnalyserPipeline> pipeline;

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Logs;
    std::vector<int> m_Sleeps;
};

// A raw section of 16-bit words.
void SetRawFrame(StackFrame& frame, int vidStd, std::vector<uint16_t>& words, int status = 0);

// What a checking pane driver compares each rendered buffer with: the expected samples by frame
// number, and the standard whose geometry the buffer must carry.
struct ExpectedFrameSet
{
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int64_t> seen;
    int mismatches = 0;
    int geometry_errors = 0;
    KvVidStdInfo info{};
    void Reset();
};
ExpectedFrameSet& ExpectedFrames();
inline constexpr int kCheckCode = 12;
// A render driver that checks the buffer against ExpectedFrames().
int CheckExpectedFrame(SubAnalyser& sub, AnalysisBuffer& buffer, int k);

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    std::string File(const std::string& name);

private:
    std::string m_Path;
    std::vector<std::string> m_Files;
};

// Runs the recording generator; false when it fails.
bool GenerateRecording(const std::string& path, const std::string& args);
// The recording's frames as the reader delivers them (16-bit words for 16-bit and compressed files).
bool LoadRecordingFrames(const std::string& path, std::vector<std::vector<uint8_t>>& frames, KvVidStdInfo& info);
