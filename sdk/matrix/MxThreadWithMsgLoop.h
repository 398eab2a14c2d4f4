#pragma once
// A Matrix thread with a bounded queue of owned messages: PostMessage may be called from any thread,
// and the loop hands the messages one by one to its handler on its own thread, so handlers of one
// loop never run at the same time. A stop message (code -1) overtakes everything queued.

#include <cstdint>
#include <deque>
#include <functional>

#include "matrix/MxThread2.h"

class IXpCritSec;
class IXpEvent;

class MxThreadWithMsgLoop : public MxThread2
{
public:
    // A message of a loop. The queue owns every message posted to it and deletes it after handling or
    // when it is dropped.
    class ThreadMessage
    {
    public:
        static constexpr int kStop = -1;

        // A message the loop may drop when its queue is full. Completion messages (a phase or frame
        // done) must never be lost: losing one leaves its stage busy for ever, so their senders pass
        // droppable = false.
        explicit ThreadMessage(int code, bool droppable = true) : m_Code(code), m_Droppable(droppable) {}
        ThreadMessage(const ThreadMessage&) = default;
        ThreadMessage& operator=(const ThreadMessage&) = default;
        virtual ~ThreadMessage() = default;

        bool IsStop() const { return m_Code == kStop; }
        bool IsDroppable() const { return m_Droppable && !IsStop(); }

        int m_Word = 0; // left 0 by the base; the engines' messages use it
        int m_Code = 0;

    private:
        bool m_Droppable = true;
    };

    using Handler = std::function<void(ThreadMessage&)>;

    // Every engine loop passes a maximum of 100.
    MxThreadWithMsgLoop(const char* name, Handler handler, int maxQueueSize);
    ~MxThreadWithMsgLoop() override;

    // Posts a stop message and stops the thread; on success the messages still queued are deleted.
    KVAPI_RESULT Stop() override;
    // Takes ownership (a null message is ignored). When the queue is full the eldest droppable message
    // is deleted; when none may be dropped the queue grows beyond its maximum, which is logged. A stop
    // message goes to the front. Returns the result of waking the loop.
    virtual KVAPI_RESULT PostMessage(ThreadMessage* message);

    int GetQueueSize() const;
    int GetMaxQueueSize() const { return m_MaxQueueSize; }

protected:
    void RunOnce() override;

private:
    void DeleteQueued();

    const int m_MaxQueueSize;
    std::deque<ThreadMessage*> m_Queue;
    IXpCritSec* m_pQueueLock = nullptr;
    IXpEvent* m_pMsgEvent = nullptr;
    Handler m_Handler;
};
