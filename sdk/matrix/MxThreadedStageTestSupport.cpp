/*
 * Runs the engine's test stages on real threads, so that done messages arrive from outside the
 * control thread. An interrupt thread advances the clock and posts input frames, and workers
 * answer DMA, decode and callback phases. A shared busy count covers the work in progress, and the
 * interrupt thread waits for it to reach zero before the next frame, though never longer than a
 * fixed limit. The input must be given its engine before its threads are created.
 */
#include "matrix/MxThreadedStageTestSupport.h"

#include <chrono>

#include "matrix/MxFrameImpl.h"
#include "matrix/MxProcessImpl.h"

namespace Hlm1_0 {

void MxTestWorker::Start()
{
    Stop();
    m_Stop = false;
    m_Thread = std::thread([this] {
        std::unique_lock<std::mutex> l(m_Mutex);
        for (;;)
        {
            m_Cv.wait(l, [this] { return m_Stop || !m_Jobs.empty(); });
            // Reached with no jobs only when stopping, so jobs queued before the stop are still
            // run.
            if (m_Jobs.empty())
                return;
            std::function<void()> job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            // Unlocked while the job runs, so that the job itself or other threads can post more.
            l.unlock();
            job();
            --m_Pending;
            l.lock();
        }
    });
}

void MxTestWorker::Post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> l(m_Mutex);
        // Without a thread the job is discarded and not counted as pending.
        if (!m_Thread.joinable())
            return;
        ++m_Pending;
        m_Jobs.push_back(std::move(job));
    }
    m_Cv.notify_one();
}

void MxTestWorker::Stop()
{
    if (!m_Thread.joinable())
        return;
    {
        // Set under the mutex, so the worker cannot miss it between checking its condition and
        // going to sleep.
        std::lock_guard<std::mutex> l(m_Mutex);
        m_Stop = true;
    }
    m_Cv.notify_all();
    m_Thread.join();
    m_Pending = 0;
}

IMxPreProcess* MxThreadedStageFactory::CreatePreProcess()
{
    return m_MakeInputs ? new MxThreadedPreProcess(*this) : nullptr;
}

IMxCallbackThreads* MxThreadedStageFactory::CreateCallbackThreads()
{
    return m_MakeCallbackThreads ? new MxThreadedCallbackThreads(*this) : nullptr;
}

// ---------------------------------------------------------------------------------------------------

void MxThreadedPreProcess::SetEngine(MxProcessImpl* engine, int index)
{
    MxTestPreProcess::SetEngine(engine, index);
    m_pEngine = engine;
    m_Index = index;
}

KVAPI_RESULT MxThreadedPreProcess::CreateThreads(int rowsAttached, int numDecodeThreads)
{
    const KVAPI_RESULT r = MxTestPreProcess::CreateThreads(rowsAttached, numDecodeThreads);
    if (KvapiFailed(r))
        return r;
    {
        std::lock_guard<std::mutex> l(m_BufMutex);
        m_Programmed = 0;
        m_Writing = 0;
    }
    m_NextFrameCalls = 0;
    m_Stop = false;
    // The worker starts before the interrupts, whose messages can lead to DMA and decode jobs for
    // it.
    m_Worker.Start();
    m_Interrupts = std::thread([this] { InterruptThread(); });
    return KVAPI_OK;
}

KVAPI_RESULT MxThreadedPreProcess::StopThreads()
{
    // The interrupt thread ends first, so no new frames are posted while the worker finishes its
    // queued jobs.
    m_Stop = true;
    if (m_Interrupts.joinable())
        m_Interrupts.join();
    m_Worker.Stop();
    return MxTestPreProcess::StopThreads();
}

void MxThreadedPreProcess::InterruptThread()
{
    using namespace std::chrono;
    // Polls until the condition holds, a stop is requested or 2 seconds pass, so a stalled engine
    // does not block the thread for ever.
    auto waitFor = [this](const std::function<bool()>& ready) {
        const auto until = steady_clock::now() + seconds(2);
        while (!m_Stop.load() && !ready() && steady_clock::now() < until)
            std::this_thread::sleep_for(microseconds(100));
    };
    // The engine arms the input (its first next-frame buffer) once its control thread runs.
    waitFor([this] { return m_NextFrameCalls.load() > 0; });
    for (int posted = 1; !m_Stop.load(); ++posted)
    {
        const int64_t now = m_T.m_RefClock.load() + m_T.m_Period;
        m_T.m_RefClock = now;
        MxControlMsg msg;
        msg.m_Code = MX_MSG_INPUT_FRAME;
        msg.m_Index = m_Index;
        msg.m_Time = now;
        {
            // The hardware reports the buffer it filled and starts on the one last given to it.
            std::lock_guard<std::mutex> l(m_BufMutex);
            msg.m_BufIdx = m_Writing;
            // Reporting lags programming by one step. Starting at 0 with buffer 1 programmed, the
            // first interrupt reports 0 and moves to 1; once 2 is programmed, the second reports 1
            // and moves to 2.
            m_Writing = m_Programmed;
        }
        // Posted after the buffer lock is released, since SetNextFrame takes the same lock.
        m_pEngine->PostControlMessage(msg);
        // The first interrupt is the first clock and gets no next buffer.
        waitFor([this, posted] { return m_NextFrameCalls.load() >= posted; });
        waitFor([this] { return m_T.m_Busy.load() == 0; });
    }
}

void MxThreadedPreProcess::SetNextFrame(int bufIdx)
{
    MxTestPreProcess::SetNextFrame(bufIdx);
    {
        std::lock_guard<std::mutex> l(m_BufMutex);
        m_Programmed = bufIdx;
    }
    // Raised after the buffer is stored, so a thread that sees the new count also finds the new
    // buffer.
    ++m_NextFrameCalls;
}

void MxThreadedPreProcess::PostDone(int code)
{
    MxControlMsg msg;
    msg.m_Code = code;
    msg.m_Index = m_Index;
    m_pEngine->PostControlMessage(msg);
    // Lowered after the post, so a count of zero means the done message has already been handed to
    // the engine.
    --m_T.m_Busy;
}

void MxThreadedPreProcess::StartDma(int bufIdx, const MxFrameSet& frames)
{
    MxTestPreProcess::StartDma(bufIdx, frames);
    ++m_T.m_Busy;
    m_Worker.Post([this] { PostDone(MX_MSG_INP_DMA_DONE); });
}

void MxThreadedPreProcess::StartDecode(const MxFrameSet& frames)
{
    MxTestPreProcess::StartDecode(frames);
    // The test can withhold the decode answer; the decode is then not counted as busy either, so
    // the interrupts do not wait for it.
    if (!m_T.m_DecodeAnswers.load())
        return;
    ++m_T.m_Busy;
    m_Worker.Post([this] { PostDone(MX_MSG_DECODE_DONE); });
}

// ---------------------------------------------------------------------------------------------------

KVAPI_RESULT MxThreadedCallbackThreads::CreateThreads(int, const std::vector<MxCallback>& callbacks,
                                                      const MxThreadConfig&)
{
    m_Callbacks = callbacks;
    m_Worker.Start();
    return KVAPI_OK;
}

KVAPI_RESULT MxThreadedCallbackThreads::StopThreads()
{
    m_Worker.Stop();
    return KVAPI_OK;
}

void MxThreadedCallbackThreads::StartPhase(KvMxData& data)
{
    ++m_T.m_Busy;
    KvMxData* d = &data;
    // The job keeps just a pointer, so the phase data must stay valid until the done message is
    // posted.
    m_Worker.Post([this, d] {
        for (const MxCallback& c : m_Callbacks)
            c.m_pFunc(d, c.m_pContext);
        // The application keeps the frames a moment beyond its callback, so their last release (and
        // the return of their collection to its pool) often happens on this thread.
        std::vector<MxFrameImpl*> held;
        for (const KvMxRowData& row : d->m_Rows)
            if (row.m_CurFrame != nullptr)
            {
                auto* f = static_cast<MxFrameImpl*>(static_cast<IMxFrame*>(row.m_CurFrame));
                // The reference is taken before the done message goes out, because the engine may
                // release its own as soon as it gets that message.
                f->AddRef();
                held.push_back(f);
            }
        MxControlMsg msg;
        msg.m_Code = MX_MSG_CALLBACKS_DONE;
        msg.m_Index = d->m_Phase;
        m_pEngine->PostControlMessage(msg);
        std::this_thread::yield();
        // Uses the saved list and not the phase data, which may be reused once the phase is
        // reported done.
        for (MxFrameImpl* f : held)
            f->Release();
        --m_T.m_Busy;
    });
}

} // namespace Hlm1_0
