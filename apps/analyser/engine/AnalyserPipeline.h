#pragma once
// The frame pipeline of an analyser instance: its input contexts, the intake's own words, the pane
// groups with their sub-analyser sets, the events and stop flags of the seven worker threads, and the
// sources the producer threads read (a recorded file or a raw input channel). The instance owns one
// and points it at its parameter sets, its slot pool and its shared locks.
//
// Time comes from `ticks` and `sleep`, so tests run the threads and the intake in stepped time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "engine/AudioRing.h"
#include "engine/CReadKvsdi.h"
#include "engine/InputContext.h"
#include "engine/PaneGroup.h"
#include "engine/SegmentedBuffer.h"
#include "engine/SubAnalyser.h"
#include "EdhCrcCounters.h"

class ParSet;
class ParSetLock;
class AnalysisPool;
class IXpCritSec;
struct AnalysisBuffer;
struct AudioMeterState;
struct AncDecoderState;

inline constexpr int kPipelineContexts = kUsedInputContexts;
inline constexpr int kPipelinePanes = 12;
inline constexpr int kMaxPaneGroups = kUsedPaneGroups;
inline constexpr int kDecodeSetSize = 4;   // one per slice of the slice decoding
inline constexpr int kAnalysisSetSize = 8; // one per pane slot

struct PaneRunCounters
{
    int bad_run = 0;
    int nosig_run = 0;
    int late_run = 0;
};

// Auto-reset event with a timed wait.
class PipelineEvent
{
public:
    void Set();
    // True when signalled within ms.
    bool Wait(int ms);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Signalled = false;
};

// The raw SDI input the read thread takes frames from; the instance wraps its KvInpChannel in one.
class IRawFrameInput
{
public:
    virtual ~IRawFrameInput() = default;
    virtual int GetMaxFifoSize(int& bytes) = 0;
    virtual int GetFifoLoad(int& bytes) = 0;
    virtual int ReadFrame(void* buffer, int& bytes, int timeoutMs) = 0;
    // The SDI mode of the input: 1 or 86 for 525 lines, 2 or 87 for 625 lines.
    virtual int GetSdiMode(int& mode) = 0;
    virtual int GetFlags(int& status, int& latched) = 0;
    virtual int ClearFifo() = 0;
    virtual int SetRxControl(int control) = 0;
    virtual int ClearFlags(int latched) = 0;
    virtual int Detach() = 0;
};

// The device-list facts of a source that the intake and the raw threads need.
struct PipelineSource
{
    int card = 0;
    int port_code = 0;
    int rx_mode = 0;       // receive mode of a raw input: 0x2000 compressed, 0x4000 10-bit packed
    int card_type = 0;
    int third_id = 0;      // the device's third identity word
    int link_ports[4] = {0, 0, 0, 0};
    // Video standard detected on port 1 of a link group; a result code (0 success).
    std::function<int(int& vidStd)> detect_port1;
};

// A log line that repeats every few milliseconds is written at most once a second, with a count.
class ThrottledLog
{
public:
    // Answers the text to write (with the count of the suppressed repeats), or empty.
    std::string Take(const std::string& line, uint64_t nowMs);

private:
    uint64_t m_LastMs = 0;
    bool m_Any = false;
    int m_Suppressed = 0;
};

struct AnalyserPipeline
{
    AnalyserPipeline();
    ~AnalyserPipeline();
    AnalyserPipeline(const AnalyserPipeline&) = delete;
    AnalyserPipeline& operator=(const AnalyserPipeline&) = delete;

    // What the instance gives.
    ParSet* prev = nullptr;          // S: settings of a frame
    ParSet* cur = nullptr;           // C: counters and requests; its StatInfo_ is the published status
    AnalysisPool* pool = nullptr;
    ParSetLock* set_lock = nullptr;  // held shared in short sections; never across conversion or decoders
    IXpCritSec* frame_lock = nullptr;
    IXpCritSec* intake_section = nullptr;
    std::mutex own_audio_lock;
    std::mutex* audio_lock = &own_audio_lock; // the first instance's audio lock
    std::vector<AudioRingSlot> audio_ring; // first instance only
    AnalyserPipeline* first = nullptr; // the first instance's pipeline (audio ring); null: this one
    AudioMeterState* audio_meters = nullptr;
    AncDecoderState* decoders = nullptr;  // the instance's decoder state
    int identity = 0;                // compared with PaneRecord::instance_id
    int assigned_pane = 0;
    std::vector<PipelineSource> sources; // by source index

    // The instance's contexts (kInputContextCount of them); its own until the instance points it.
    InputContext own_contexts[kInputContextCount];
    InputContext* contexts = own_contexts;
    // Refreshes the contexts' active and index words; answers the number of active contexts.
    std::function<int()> scan_contexts;

    // Time and output.
    std::function<uint64_t()> ticks;             // milliseconds
    std::function<void(int ms)> sleep;
    std::function<void(const std::string&)> log; // the log file
    std::function<void(const std::string&)> debug; // the debugger output
    uint64_t Ticks() const;
    void Sleep(int ms) const;
    void Log(const std::string& line) const;
    void Debug(const std::string& line) const;

    // The intake's words.
    PaneRunCounters runs[kPipelinePanes];
    // Set by a pane's first good frame after a start (cleared when the pipeline is wired for one).
    std::atomic<bool> delivered[kPipelinePanes] = {};
    std::atomic<int> input_vid_std{-1};
    KvVidStdInfo vid_info{};         // properties of the last frame; kept when a query fails
    int64_t frames_taken = 0;
    int counter_reset_seen = 0;
    int export_seen = 0;
    int store_seen = 0;
    int crc_reset_seen = 0;
    int restart_seen = 0;
    std::atomic<int64_t> freeze_frame{-1};
    std::atomic<int> audio_active{0};
    int audio_fed = 0;
    std::atomic<int> live_input{0};
    int pane_window_size[kPipelineContexts][2] = {};
    // The current size of a pane's window in the main window (pane 1 to 8); the intake follows it
    // so that a pane is drawn at the size it is shown. Unset: the sizes above stay as they are.
    std::function<bool(int pane, int& width, int& height)> pane_window;
    EdhCrcCounters edh_counters{};   // the instance's EDH/CRC counter block
    std::function<void(AnalysisBuffer&)> check_edh;      // seams of the EDH and line-CRC checks
    std::function<void(AnalysisBuffer&)> check_line_crc;
    // The teletext decoder: bound to each frame, and emptied when the engine restarts its input.
    std::function<void(AnalysisBuffer&)> bind_teletext;
    std::function<void()> reset_teletext;
    // 525-line realignment: made once, on the first 525-line raw frame.
    std::unique_ptr<uint16_t[]> realign_scratch;
    std::unique_ptr<uint16_t[]> realign_carry;
    int realign_primed = 0;
    std::atomic<int64_t> oversize_logged_std{-1};

    // Pane groups: two sets each; every used group takes frames in turn.
    SubAnalyserEnv env;
    PaneGroup own_groups[kMaxPaneGroups];
    PaneGroup* groups = own_groups;  // at least kMaxPaneGroups of them
    int used_groups = 1;
    // Makes the groups' sub-analysers; the decode sets get command -100, the analysis sets -2. False
    // when a set could not make all its sub-analysers.
    bool StartGroups(int count);

    // Worker threads.
    PipelineEvent frame_event;
    PipelineEvent decoded_event;
    PipelineEvent sdi_out_event;
    // Stop bytes: the instance's once it points them, else the pipeline's own.
    std::atomic<uint8_t> own_stops[5] = {};
    std::atomic<uint8_t>* pipeline_stop = &own_stops[0];
    std::atomic<uint8_t>* analysis_stop = &own_stops[1];
    std::atomic<uint8_t>* file_stop = &own_stops[2];
    std::atomic<uint8_t>* read_stop = &own_stops[3];
    std::atomic<uint8_t>* convert_stop = &own_stops[4];
    // Set by each dispatcher once it handed out its last slot, and true while none runs: its collector
    // may end only then.
    std::atomic<bool> decode_dispatch_done{true};
    std::atomic<bool> analysis_dispatch_done{true};
    // The "double" detectors of the stages.
    int64_t last_decode_dispatched = -1;
    const AnalysisBuffer* last_decode_collected = nullptr;
    int64_t last_analysis_collected = -1;

    // File input.
    MxExamples::CReadKvsdi own_reader;
    MxExamples::CReadKvsdi* reader = &own_reader;
    std::mutex path_mutex;
    std::u16string file_path;
    // The instance's path, read under path_mutex when set (at most kFilePathChars characters).
    const char16_t* file_path_source = nullptr;
    int file_path_capacity = 0;
    // Raw input.
    IRawFrameInput* raw_input = nullptr;
    std::unique_ptr<IRawFrameInput> own_raw_input;
    MxExamples::SegmentedBuffer own_segments;
    MxExamples::SegmentedBuffer* segments = &own_segments;
    int raw_read_timeout_ms = 120;
    ThrottledLog read_error_log;
    ThrottledLog convert_error_log;
    ThrottledLog file_error_log;
    ThrottledLog not_queued_log;
};

// Process-wide words of every instance's intake.
std::atomic<int>& IntakeDropRun();
std::atomic<int64_t>& IntakeQueuedCount();
