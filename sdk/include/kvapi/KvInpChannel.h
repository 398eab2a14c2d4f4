#pragma once
// The public object through which an application receives from one input port of an attached
// KvDevice: IO configuration, receive mode and control, flags and status, and whole raw SDI frames
// (ReadFrame). Most operations need the port attached with exclusive access. Ports are 1-based. Any
// number of threads may call one object; attach and detach of one object are serialised, and a
// detach waits (about 100 ms at most) for the calls in progress, ending a waiting ReadFrame. The
// object must not be destroyed while another thread is inside one of its operations.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KvChannelDefs.h"
#include "KvDevice.h"
#include "KvPortDesc.h"
#include "KvapiResult.h"

class IDevice;
class InpChannel;

class KvInpChannel {
public:
    KvInpChannel();
    virtual ~KvInpChannel();
    KvInpChannel(const KvInpChannel&) = delete;
    KvInpChannel& operator=(const KvInpChannel&) = delete;

    // probeOnly: only tell whether the port could be attached; nothing is held.
    KVAPI_RESULT AttachToPort(KvDevice* device, int port, bool exclusive = true, bool probeOnly = false);
    KVAPI_RESULT ClearFifo();
    KVAPI_RESULT ClearFlags(int mask);
    KVAPI_RESULT Detach(int flags);
    KVAPI_RESULT DetectIoStd(int& value, int& subValue);
    KVAPI_RESULT GetFifoLoad(int& bytes);
    KVAPI_RESULT GetFlags(int& status, int& latched);
    KVAPI_RESULT GetMaxFifoSize(int& bytes);
    KVAPI_RESULT GetStatus(int& packetSize, int& violationCount, int& clockDetect, int& asiLock, int& rateOk,
                           int& asiInverted);
    // Reads exactly numBytes (a multiple of 4, into a 4-byte aligned buffer), waiting up to timeoutMs
    // (-1: no limit; 0: what is there now) for the FIFO to hold them.
    KVAPI_RESULT Read(void* buffer, int numBytes, int timeoutMs);
    // One whole SDI frame: numBytes is the buffer's size on entry and the frame's on return (0 after
    // any failure). timeoutMs is -1 (no limit) or positive.
    KVAPI_RESULT ReadFrame(void* buffer, int& numBytes, int timeoutMs);
    KVAPI_RESULT SetIoConfig(int group, int value, int subValue, int64_t parXtra0 = -1, int64_t parXtra1 = -1);
    KVAPI_RESULT SetRxControl(int rxControl);
    KVAPI_RESULT SetRxMode(int rxMode);

    // The attach on the device implementation itself (port 1-based, as AttachToPort); AttachToPort
    // resolves its KvDevice to this. For the SDK and its tests.
    KVAPI_RESULT AttachToDevice(IDevice* device, int port, bool exclusive, bool probeOnly);

private:
    InpChannel* Impl() const { return m_pImpl.load(std::memory_order_acquire); }
    // Read with the facade mutex held by the caller (ReadFrame); the mutex is given up while waiting.
    KVAPI_RESULT ReadLocked(std::unique_lock<std::mutex>& lock, void* buffer, int numBytes, int timeoutMs);

    KvPortDesc m_PortDesc;
    std::mutex m_Mutex;       // serialises state changes and frame reads
    std::mutex m_AttachMutex; // one attach or detach at a time
    std::atomic<int32_t>* m_pUseCount = nullptr;
    std::atomic<bool> m_Detaching{false};
    std::atomic<InpChannel*> m_pImpl{nullptr};
};
