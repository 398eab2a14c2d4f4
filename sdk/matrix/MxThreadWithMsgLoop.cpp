/*
 * Moves messages from posting threads to one handler thread. PostMessage puts a message in the
 * queue under the lock and sets the event; RunOnce wakes on it, takes the whole queue as a batch
 * and handles it without the lock. Stop posts a stop message, has the base class end the thread
 * and then clears what is left. The queue lock and the event have to outlive the thread, which the
 * destructor sees to.
 */
#include "matrix/MxThreadWithMsgLoop.h"

#include <vector>

#include "matrix/MxUtility.h"
#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

namespace {
const char* const kSource = "Source\\MxThread2";

// How long the loop waits for a message before it looks at its stop event again.
constexpr uint32_t kMsgWaitMs = 100;
} // namespace

MxThreadWithMsgLoop::MxThreadWithMsgLoop(const char* name, Handler handler, int maxQueueSize)
    : MxThread2(name), m_MaxQueueSize(maxQueueSize < 1 ? 1 : maxQueueSize), m_Handler(std::move(handler))
{
    m_pQueueLock = GetXp()->CreateCritSec();
    if (m_pQueueLock != nullptr)
        m_pQueueLock->Init();
    m_pMsgEvent = GetXp()->CreateEvent();
    if (m_pMsgEvent != nullptr && KvapiFailed(m_pMsgEvent->Create(false)))
    {
        delete m_pMsgEvent;
        m_pMsgEvent = nullptr;
    }
}

MxThreadWithMsgLoop::~MxThreadWithMsgLoop()
{
    if (KvapiFailed(Stop()) && m_pThread != nullptr)
    {
        // The handler is still running; the queue, lock and event must outlive it.
        MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                  "%s: stop timed out, waiting for the thread to end", m_Name.c_str());
        m_pThread->WaitForEnd();
        // The first attempt timed out; now that the thread has ended, the base class can finish
        // its stop.
        MxThread2::Stop();
    }
    DeleteQueued();
    if (m_pMsgEvent != nullptr)
    {
        m_pMsgEvent->Close();
        delete m_pMsgEvent;
        m_pMsgEvent = nullptr;
    }
    if (m_pQueueLock != nullptr)
    {
        m_pQueueLock->Close();
        delete m_pQueueLock;
        m_pQueueLock = nullptr;
    }
}

KVAPI_RESULT MxThreadWithMsgLoop::PostMessage(ThreadMessage* message)
{
    if (message == nullptr)
        return KVAPI_E_INVALID_ARG;
    {
        XpCritSecAutoLock lock(m_pQueueLock);
        if (static_cast<int>(m_Queue.size()) >= m_MaxQueueSize)
        {
            // Searches from the front, the eldest end, and passes over stop and completion
            // messages.
            auto it = m_Queue.begin();
            while (it != m_Queue.end() && !(*it)->IsDroppable())
                ++it;
            if (it != m_Queue.end())
            {
                delete *it;
                m_Queue.erase(it);
                MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_BUFFERS, kSource, __LINE__,
                                          "Max message queue size reached => erasing eldest");
            }
            else
            {
                MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                          "Max message queue size reached, nothing may be dropped => %d queued",
                                          static_cast<int>(m_Queue.size()) + 1);
            }
        }
        if (message->IsStop())
            m_Queue.push_front(message);
        else
            m_Queue.push_back(message);
    }
    // The message is already queued and owned by now, so a caller must not delete it even when
    // this returns a failure.
    return m_pMsgEvent != nullptr ? m_pMsgEvent->Set() : KVAPI_E_NOT_INITIALIZED;
}

int MxThreadWithMsgLoop::GetQueueSize() const
{
    XpCritSecAutoLock lock(m_pQueueLock);
    return static_cast<int>(m_Queue.size());
}

void MxThreadWithMsgLoop::RunOnce()
{
    if (m_pMsgEvent == nullptr || m_pMsgEvent->WaitTimeout(kMsgWaitMs) != KVAPI_OK)
        return;
    std::deque<ThreadMessage*> batch;
    {
        XpCritSecAutoLock lock(m_pQueueLock);
        // Swapping keeps the lock short and lets the handler post to its own loop; such messages
        // wait for a later pass.
        batch.swap(m_Queue);
    }
    size_t i = 0;
    for (; i < batch.size(); ++i)
    {
        if (batch[i]->IsStop())
        {
            m_pStopEvent->Set();
            break;
        }
        if (m_Handler)
            m_Handler(*batch[i]);
        // The message ends here, so a handler must not keep a reference to it.
        delete batch[i];
        batch[i] = nullptr;
    }
    // What follows a stop message is not handled.
    for (; i < batch.size(); ++i)
        delete batch[i];
}

KVAPI_RESULT MxThreadWithMsgLoop::Stop()
{
    if (m_pMsgEvent == nullptr)
        return KVAPI_OK;
    PostMessage(new ThreadMessage(ThreadMessage::kStop));
    const KVAPI_RESULT r = MxThread2::Stop();
    // The thread may still be running, so queue and event are left alone.
    if (KvapiFailed(r))
        return r;
    DeleteQueued();
    // Clears a wake-up left by the stop message, so a later start does not begin with it.
    m_pMsgEvent->Reset();
    return KVAPI_OK;
}

void MxThreadWithMsgLoop::DeleteQueued()
{
    std::deque<ThreadMessage*> queued;
    {
        XpCritSecAutoLock lock(m_pQueueLock);
        queued.swap(m_Queue);
    }
    // Deleted outside the lock, because message destructors may run code of derived classes.
    for (ThreadMessage* m : queued)
        delete m;
}
