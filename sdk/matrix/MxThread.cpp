/*
 * Makes and frees heap-allocated events: creation cleans up after a failed Create, and deletion
 * accepts null and clears the caller's pointer.
 */
#include "matrix/MxThread.h"

#include "os/Xp.h"

namespace Hlm1_0 {

IXpEvent* MxNewWorkEvent()
{
    IXpEvent* ev = GetXp()->CreateEvent();
    if (ev != nullptr && KvapiFailed(ev->Create(false)))
    {
        delete ev;
        ev = nullptr;
    }
    return ev;
}

void MxDeleteEvent(IXpEvent*& event)
{
    if (event == nullptr)
        return;
    event->Close();
    delete event;
    event = nullptr;
}

} // namespace Hlm1_0
