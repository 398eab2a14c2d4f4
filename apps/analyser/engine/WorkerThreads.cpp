#include "engine/WorkerThreads.h"

#include <chrono>
#include <thread>

#include "engine/AnalyserPipeline.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PipelineThreads.h"

// The instance's thread bodies run on its pipeline; an instance started without one (a stand-in set
// up by a test) only waits for its stop byte.
namespace
{
int WaitForStop(const std::atomic<uint8_t>& stop)
{
    while (stop.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}

int Run(MxAvRecorderDemo* instance, int (*body)(AnalyserPipeline&), const std::atomic<uint8_t>& stop)
{
    if (instance->m_Pipeline)
        return body(*instance->m_Pipeline);
    return WaitForStop(stop);
}
} // namespace

int RawConvertThread(MxAvRecorderDemo* instance)
{
    return Run(instance, RawConvertThread, instance->m_ConvertStop);
}

int RawReadThread(MxAvRecorderDemo* instance)
{
    return Run(instance, RawReadThread, instance->m_ReadStop);
}

int FileInputThread(MxAvRecorderDemo* instance)
{
    return Run(instance, FileInputThread, instance->m_FileStop);
}

int DecodeDispatchThread(MxAvRecorderDemo* instance)
{
    return Run(instance, DecodeDispatchThread, instance->m_PipelineStop);
}

int DecodeCollectThread(MxAvRecorderDemo* instance)
{
    return Run(instance, DecodeCollectThread, instance->m_PipelineStop);
}

int AnalysisDispatchThread(MxAvRecorderDemo* instance)
{
    return Run(instance, AnalysisDispatchThread, instance->m_AnalysisStop);
}

int AnalysisCollectThread(MxAvRecorderDemo* instance)
{
    return Run(instance, AnalysisCollectThread, instance->m_AnalysisStop);
}
