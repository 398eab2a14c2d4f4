#include "engine/WorkerThreads.h"

#include <chrono>
#include <thread>

#include "engine/MxAvRecorderDemo.h"

// Until the frame pipeline lands each body only waits for its stop byte, in short steps so that a
// stop is never kept waiting.
namespace
{
int WaitForStop(const std::atomic<uint8_t>& stop)
{
    while (stop.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}
} // namespace

int RawConvertThread(MxAvRecorderDemo* instance)
{
    return WaitForStop(instance->m_ConvertStop);
}

int RawReadThread(MxAvRecorderDemo* instance)
{
    return WaitForStop(instance->m_ReadStop);
}

int FileInputThread(MxAvRecorderDemo* instance)
{
    return WaitForStop(instance->m_FileStop);
}

int DecodeDispatchThread(MxAvRecorderDemo* instance)
{
    return WaitForStop(instance->m_PipelineStop);
}

int DecodeCollectThread(MxAvRecorderDemo* instance)
{
    return WaitForStop(instance->m_PipelineStop);
}

int AnalysisDispatchThread(MxAvRecorderDemo* instance)
{
    return WaitForStop(instance->m_AnalysisStop);
}

int AnalysisCollectThread(MxAvRecorderDemo* instance)
{
    return WaitForStop(instance->m_AnalysisStop);
}

void StartSubAnalysers(SubAnalyserSet&) {}

void StopSubAnalysers(SubAnalyserSet&) {}
