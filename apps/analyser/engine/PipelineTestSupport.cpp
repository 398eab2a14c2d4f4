#include "engine/PipelineTestSupport.h"

#include <chrono>
#include <thread>

#include <kvapi/KvVidStd.h>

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
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Sleeps.push_back(ms);
        }
        if (drain_on_sleep.load()) {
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

PipelineHarness::~PipelineHarness() { pipeline.reset(); }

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
    for (int i = 0; i < pool.SlotsInUse(); ++i)
        n += pool.Slot(i).InPipeline() ? 1 : 0;
    pool.QueueLock()->Unlock();
    return n;
}

void SetRawFrame(StackFrame& frame, int vidStd, std::vector<uint16_t>& words, int status)
{
    KvVidStdInfo info{};
    KvapiGetVidStdInfo(vidStd, info);
    if (words.size() < static_cast<size_t>(info.m_NumSymsPerFrame))
        words.resize(static_cast<size_t>(info.m_NumSymsPerFrame), 0x200);
    frame.m_Status = status;
    frame.m_VidStd = vidStd;
    frame.m_RawValid = true;
    frame.m_Raw.m_pData = reinterpret_cast<uint8_t*>(words.data());
    frame.m_Raw.m_Size = static_cast<int>(words.size() * 2);
    frame.m_Raw.m_SymbolFormat = 2;
    frame.m_Raw.m_PixelsPerLine = info.m_NumSymsPerLine / 2;
    frame.m_Raw.m_NumLines = info.m_NumLines;
}
