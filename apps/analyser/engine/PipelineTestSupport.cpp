/*
 * Runs an AnalyserPipeline in tests on a clock that moves only when the pipeline sleeps, and
 * supplies the frames and recordings to feed it. The harness wires its parameter sets, slot pool,
 * clock and log into the pipeline, and LinkPane then gives a context a pane to work for.
 * Recordings are generated into a TempFolder, loaded as expected frames and compared with the
 * analysed buffers by CheckExpectedFrame, which counts differences in one shared set. The
 * harness's records and that set are each guarded by a mutex, because other threads may write
 * them.
 */
#include "engine/PipelineTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>
#include <thread>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisBuffer.h"
#include "engine/CReadKvsdi.h"

#include "os/IXpCritSec.h"

PipelineHarness::PipelineHarness(int ribbonCategory)
{
    prev = std::make_unique<ParSet>();
    cur = std::make_unique<ParSet>();
    pool.MakeSlots(ribbonCategory, false);
    pipeline = std::make_unique<AnalyserPipeline>();
    AnalyserPipeline& P = *pipeline;
    P.prev = prev.get();
    P.cur = cur.get();
    P.pool = &pool;
    P.identity = 7;
    P.ticks = [this] { return now.load(); };
    P.sleep = [this](int ms) {
        {
            // Held only for the record. The waits below must not keep other threads from logging.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Sleeps.push_back(ms);
        }
        // The clock stands still, and a short real pause keeps the caller from spinning.
        if (hold_clock.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        if (drain_on_sleep.load()) {
            // Lets the frames under way finish before time moves on, but gives up after 2000 waits
            // of 1 ms, about two seconds, so that a stuck frame cannot hang the test.
            for (int i = 0; i < 2000 && InPipeline() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        now += static_cast<uint64_t>(ms);
    };
    P.log = [this](const std::string& line) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Logs.push_back(line);
    };
    P.sources.resize(4);
    // The renderers' idle pauses are short real sleeps: they must not step the producer's clock.
    P.env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    IntakeDropRun() = 0;
}

// The pipeline holds pointers to the sets and the pool, and callbacks into this object, so it goes
// while they all still exist.
PipelineHarness::~PipelineHarness() { pipeline.reset(); }

// Contexts c and p may be the same entry; the values written to it twice then agree.
void PipelineHarness::LinkPane(int c, int p, int paneType, int sourceIndex)
{
    AnalyserPipeline& P = *pipeline;
    P.contexts[c].pane = p;
    P.contexts[c].index = p;
    P.contexts[c].active = 1;
    P.contexts[c].source_index = sourceIndex;
    // The pane slot of the same number shows it, with a small window.
    P.contexts[p].index = p;
    P.contexts[p].active = 1;
    P.pane_window_size[p][0] = 64;
    P.pane_window_size[p][1] = 36;
    // Both sets get the pane, so that the previous and the current one do not differ in it.
    for (ParSet* set : {prev.get(), cur.get()}) {
        set->panes[p].pane_type = paneType;
        set->panes[p].shown = 1;
        set->panes[p].instance_id = P.identity;
    }
}

std::vector<std::string> PipelineHarness::Logs()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Logs;
}

// Counts lines, not occurrences: a line that has the part twice counts once.
int PipelineHarness::CountLogs(const std::string& part)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (const auto& line : m_Logs)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

std::vector<int> PipelineHarness::Sleeps()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Sleeps;
}

void PipelineHarness::ClearRecords()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Logs.clear();
    m_Sleeps.clear();
}

int PipelineHarness::InPipeline()
{
    int n = 0;
    pool.QueueLock()->Lock();
    // The queue lock is held over the whole loop, so the count belongs to one moment.
    for (int i = 0; i < pool.SlotsInUse(); ++i)
        n += pool.Slot(i).InPipeline() ? 1 : 0;
    pool.QueueLock()->Unlock();
    return n;
}

void SetRawFrame(StackFrame& frame, int vidStd, std::vector<uint16_t>& words, int status)
{
    KvVidStdInfo info{};
    KvapiGetVidStdInfo(vidStd, info);
    // Grows the buffer to one full frame and never shrinks it; words already there keep their
    // values.
    if (words.size() < static_cast<size_t>(info.m_NumSymsPerFrame))
        words.resize(static_cast<size_t>(info.m_NumSymsPerFrame), 0x200);
    frame.m_Status = status;
    frame.m_VidStd = vidStd;
    frame.m_RawValid = true;
    // The frame only borrows the words, so the vector must outlive it and must not be resized
    // meanwhile.
    frame.m_Raw.m_pData = reinterpret_cast<uint8_t*>(words.data());
    frame.m_Raw.m_Size = static_cast<int>(words.size() * 2);
    frame.m_Raw.m_SymbolFormat = 2;
    // Two symbols make a pixel: 4400 symbols a line are 2200 pixels.
    frame.m_Raw.m_PixelsPerLine = info.m_NumSymsPerLine / 2;
    frame.m_Raw.m_NumLines = info.m_NumLines;
}

#ifndef KV_KVSDIGEN
// The build may give the generator's path; otherwise the shell looks the name up.
#define KV_KVSDIGEN "kvsdigen"
#endif

// The expected format in info is left as it was.
void ExpectedFrameSet::Reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    frames.clear();
    seen.clear();
    mismatches = 0;
    geometry_errors = 0;
}

ExpectedFrameSet& ExpectedFrames()
{
    static ExpectedFrameSet set;
    return set;
}

// Returns 1 whatever it finds; a test reads the outcome from the counters afterwards.
int CheckExpectedFrame(SubAnalyser&, AnalysisBuffer& buffer, int)
{
    ExpectedFrameSet& e = ExpectedFrames();
    std::lock_guard<std::mutex> lock(e.mutex);
    const int64_t n = buffer.frame_number;
    e.seen.push_back(n);
    // Without an expected frame or samples there is nothing to compare, so this counts as one
    // mismatch and the geometry check is skipped.
    if (n < 0 || n >= static_cast<int64_t>(e.frames.size()) || buffer.samples == nullptr) {
        ++e.mismatches;
        return 1;
    }
    const auto& expected = e.frames[static_cast<size_t>(n)];
    // The sizes are compared first, so memcmp runs only over buffers of equal length.
    if (buffer.sample_bytes != static_cast<int>(expected.size()) ||
        std::memcmp(buffer.samples, expected.data(), expected.size()) != 0)
        ++e.mismatches;
    if (buffer.fields[0].line_length != e.info.m_NumSymsPerLine ||
        buffer.fields[0].interlaced != (e.info.m_IsInterlaced ? 1 : 0) || buffer.video_info.m_VidStd != e.info.m_VidStd)
        ++e.geometry_errors;
    return 1;
}

TempFolder::TempFolder()
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/zivra-pipeline-XXXXXX";
    if (mkdtemp(dir))
        m_Path = dir;
}

TempFolder::~TempFolder()
{
    for (const auto& f : m_Files)
        std::remove(f.c_str());
    // Removes only an empty folder, so each file made in it has to be named through File.
    if (!m_Path.empty())
        rmdir(m_Path.c_str());
}

std::string TempFolder::File(const std::string& name)
{
    m_Files.push_back(m_Path + "/" + name);
    return m_Files.back();
}

bool GenerateRecording(const std::string& path, const std::string& args)
{
    // The generator links the simulated hardware, whose default card would run a pattern source and
    // its ticker beside the generator for nothing (most of its time under a sanitizer): a setup
    // without cards keeps it from being installed.
    const std::string config = path + ".kvsim.xml";
    {
        // The block closes the stream, so the setup is on disk before the generator starts.
        std::ofstream file(config);
        file << "<kvsim/>\n";
        if (!file)
            return false;
    }
    // The arguments stand unquoted so that the shell splits them into separate options.
    const std::string command = "KVAPI_SIM_CONFIG='" + config + "' '" + KV_KVSDIGEN + "' -o '" + path + "' " + args +
                                " > /dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    std::remove(config.c_str());
    return ok;
}

bool LoadRecordingFrames(const std::string& path, std::vector<std::vector<uint8_t>>& frames, KvVidStdInfo& info)
{
    MxExamples::CReadKvsdi reader;
    // Widens byte by byte, which is right for ASCII paths.
    reader.SetPath(std::u16string(path.begin(), path.end()));
    const int std = reader.Open();
    // Open returns either the video standard or a failure code; the codes are those up to
    // kOpenInvalid.
    if (std <= MxExamples::CReadKvsdi::kOpenInvalid || !KvapiSucceeded(KvapiGetVidStdInfo(std, info)))
        return false;
    frames.clear();
    if (reader.Compressed() && !reader.BuildFrameIndex())
        return false;
    for (int64_t i = 0; i < reader.Count(); ++i) {
        int bytes = 0;
        int delivered = 0;
        const uint8_t* data = reader.ReadFrame(bytes, delivered, i);
        // Frames read so far stay in the vector, so the caller must go by the result.
        if (!data)
            return false;
        frames.emplace_back(data, data + bytes);
    }
    // A recording without frames counts as a failure, since a comparison against it would prove
    // nothing.
    return !frames.empty();
}
