/*
 * Carries the operations that an output channel can build from its own virtual calls: fraction
 * rates go through the integer form, flagged calls through the plain ones, and the wait for the
 * FIFO through its empty level, load and transmit control. Lock and Unlock work only once
 * AttachToHal has made the mutex.
 */
#include "channel/OutpChannel.h"

#include <new>

#include "channel/ChannelTime.h"

KVAPI_RESULT OutpChannel::Lock()
{
    if (m_pOpLock == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    m_pOpLock->lock();
    return KVAPI_OK;
}

KVAPI_RESULT OutpChannel::Unlock()
{
    if (m_pOpLock == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    m_pOpLock->unlock();
    return KVAPI_OK;
}

KVAPI_RESULT OutpChannel::AttachToHal(IDevice* device)
{
    // Made once and kept on a repeated attach, so a lock already held stays valid. A failed
    // allocation does not stop the attach; it shows up later, in Lock.
    if (m_pOpLock == nullptr)
        m_pOpLock.reset(new (std::nothrow) std::mutex);
    return Bind(device);
}

KVAPI_RESULT OutpChannel::GetFifoLoad(int& bytes, int flags)
{
    if (flags != 0)
        return KVAPI_E_INVALID_ARG;
    return GetFifoLoad(bytes);
}

KVAPI_RESULT OutpChannel::GetTsRateBps(KvFraction& rate)
{
    int bps = 0;
    const KVAPI_RESULT result = GetTsRateBps(bps);
    if (KvapiSucceeded(result))
        rate = KvFraction(bps, 1);
    return result;
}

KVAPI_RESULT OutpChannel::SetTsRateBps(const KvFraction& rate)
{
    return SetTsRateBps(static_cast<int>(rate.Round()));
}

KVAPI_RESULT OutpChannel::SetFifoSizeTyp()
{
    int bytes = 0;
    const KVAPI_RESULT result = GetFifoSizeTyp(bytes);
    if (!KvapiSucceeded(result))
        return result;
    return SetFifoSize(bytes);
}

KVAPI_RESULT OutpChannel::WaitFifoEmpty()
{
    int level = 0;
    KVAPI_RESULT result = GetFifoEmptyLevel(level);
    if (!KvapiSucceeded(result))
        return result;
    for (;;) {
        int load = 0;
        result = GetFifoLoad(load);
        if (!KvapiSucceeded(result) || load <= level)
            return result;
        int control = 0;
        // A failed control read does not end the wait. Only a value that was read and is not 3
        // does; otherwise the load is polled again after 10 ms.
        if (KvapiSucceeded(GetTxControl(control)) && control != 3)
            return KVAPI_OK; // nothing drains an idle or held output
        ChannelSleepMs(10);
    }
}

KVAPI_RESULT OutpChannel::Write(const void* buffer, int numBytes, int flags)
{
    if (flags != 0)
        return KVAPI_E_INVALID_ARG;
    return Write(buffer, numBytes);
}
