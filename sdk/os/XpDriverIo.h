#pragma once
// One I/O-control request on its way through a driver. The layer copies the caller's input into it
// and gives it room for the reply; the driver reads the code, the port and the input, writes its
// reply into the output bytes and then completes it, at once or later from any thread, and never
// touches the output after that. A direct request (a synchronous request of a direct method) has no
// reply bytes of its own: its output is the caller's memory itself, which the device reads (a write's
// data) or fills (a read's data); a device that keeps such a request stops touching that memory
// before its CancelIo returns, since the caller's memory may be gone once the request has ended. Only the first completion counts: once a request has been
// cancelled (an abort, its handle closed, the device removed) the driver's completion is ignored,
// and the waiter never reads output that a late driver might still be writing.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "os/XpDriverStatus.h"

class IXpDriverDevice;

class XpDriverIo {
public:
    // Null when memory cannot hold the buffers.
    static std::shared_ptr<XpDriverIo> Make(uint64_t fileId, uint32_t code, int portIndex, const void* in,
                                            size_t inSize, size_t outSize,
                                            std::weak_ptr<IXpDriverDevice> device);
    // A direct request over the caller's memory (out, outSize), which must outlive the request.
    static std::shared_ptr<XpDriverIo> MakeDirect(uint64_t fileId, uint32_t code, int portIndex, const void* in,
                                                  size_t inSize, void* out, size_t outSize,
                                                  std::weak_ptr<IXpDriverDevice> device);
    // The transfer method in the low two bits of a request code: 1 and 2 move data directly.
    static bool IsDirectMethod(uint32_t code) { return (code & 3u) == 1u || (code & 3u) == 2u; }

    uint64_t GetFileId() const { return m_FileId; }
    uint32_t GetCode() const { return m_Code; }
    int GetPortIndex() const { return m_PortIndex; }
    const uint8_t* GetIn() const { return m_In.data(); }
    size_t GetInSize() const { return m_In.size(); }
    uint8_t* GetOut() { return m_pDirectOut != nullptr ? m_pDirectOut : m_Out.data(); }
    size_t GetOutSize() const { return m_pDirectOut != nullptr ? m_DirectOutSize : m_Out.size(); }
    bool IsDirect() const { return m_pDirectOut != nullptr; }
    // The thread that issued the request (a wait's cancel reaches only the waiting thread's requests).
    std::thread::id GetIssuer() const { return m_Issuer; }

    // Ends the request with a system error word (0 for success) and the count of output bytes it
    // produced (at most the output size). False when it had ended already.
    bool Complete(uint32_t status, size_t transferred);
    bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
    // Valid once done.
    uint32_t GetStatus() const { return m_Status; }
    size_t GetTransferred() const { return m_Transferred; }

    // Tells the device, then ends the request with status when the device did not end it itself.
    static void Cancel(const std::shared_ptr<XpDriverIo>& io, uint32_t status);
    // A cancel has begun: set before the device is told, so that whoever hands the request to the
    // device can tell it again when the cancel came first.
    bool IsCancelRequested() const { return m_CancelRequested.load(std::memory_order_acquire); }
    // Waits without limit until the request has ended.
    void WaitDone();

    // Every completion (and every abort of an asynchronous request) is announced on this lock and
    // condition, so that a wait for any of several requests can check them all under the lock.
    static std::mutex& SignalMutex();
    static std::condition_variable& SignalCond();

    XpDriverIo(const XpDriverIo&) = delete;
    XpDriverIo& operator=(const XpDriverIo&) = delete;

private:
    XpDriverIo() = default;

    uint64_t m_FileId = 0;
    uint32_t m_Code = 0;
    int m_PortIndex = -1;
    std::vector<uint8_t> m_In;
    std::vector<uint8_t> m_Out;
    uint8_t* m_pDirectOut = nullptr;
    size_t m_DirectOutSize = 0;
    std::thread::id m_Issuer;
    std::weak_ptr<IXpDriverDevice> m_Device;
    // Written once under SignalMutex before m_Done is set.
    uint32_t m_Status = 0;
    size_t m_Transferred = 0;
    std::atomic<bool> m_Done{false};
    std::atomic<bool> m_CancelRequested{false};
};
