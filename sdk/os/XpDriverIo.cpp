/*
 * Builds driver requests and ends each of them exactly once. The input is copied, while output
 * goes to the request's own buffer or straight to caller memory. Completion, cancellation and
 * waiting meet at one process-wide mutex and condition, where the first completion fixes the
 * status and later ones are turned away.
 */
#include "os/XpDriverIo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "os/IXpDriverDevice.h"

std::shared_ptr<XpDriverIo> XpDriverIo::Make(uint64_t fileId, uint32_t code, int portIndex, const void* in,
                                             size_t inSize, size_t outSize,
                                             std::weak_ptr<IXpDriverDevice> device)
{
    try {
        std::shared_ptr<XpDriverIo> io(new XpDriverIo);
        io->m_FileId = fileId;
        io->m_Code = code;
        io->m_PortIndex = portIndex;
        io->m_Issuer = std::this_thread::get_id();
        io->m_Device = std::move(device);
        if (inSize > 0 && in != nullptr)
            io->m_In.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
        io->m_Out.resize(outSize);
        return io;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

std::shared_ptr<XpDriverIo> XpDriverIo::MakeDirect(uint64_t fileId, uint32_t code, int portIndex, const void* in,
                                                   size_t inSize, void* out, size_t outSize,
                                                   std::weak_ptr<IXpDriverDevice> device)
{
    // Asks for no reply buffer of its own. If out is null or outSize is 0, the request stays
    // non-direct with an empty output.
    std::shared_ptr<XpDriverIo> io = Make(fileId, code, portIndex, in, inSize, 0, std::move(device));
    if (io != nullptr && out != nullptr && outSize > 0) {
        io->m_pDirectOut = static_cast<uint8_t*>(out);
        io->m_DirectOutSize = outSize;
    }
    return io;
}

std::mutex& XpDriverIo::SignalMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& XpDriverIo::SignalCond()
{
    static std::condition_variable cond;
    return cond;
}

bool XpDriverIo::Complete(uint32_t status, size_t transferred)
{
    {
        std::lock_guard<std::mutex> lock(SignalMutex());
        if (m_Done.load(std::memory_order_relaxed))
            return false;
        m_Status = status;
        // A count above the output size is cut down: 100 reported for a 64-byte output is stored
        // as 64.
        m_Transferred = std::min(transferred, GetOutSize());
        // Set last, so that a thread seeing IsDone true also sees the status and count.
        m_Done.store(true, std::memory_order_release);
    }
    SignalCond().notify_all();
    return true;
}

void XpDriverIo::Cancel(const std::shared_ptr<XpDriverIo>& io, uint32_t status)
{
    if (io == nullptr || io->IsDone())
        return;
    io->m_CancelRequested.store(true, std::memory_order_release);
    if (std::shared_ptr<IXpDriverDevice> device = io->m_Device.lock())
        device->CancelIo(io);
    // Does nothing if the device completed the request in CancelIo; the device's status then
    // stands.
    io->Complete(status, 0);
}

void XpDriverIo::WaitDone()
{
    std::unique_lock<std::mutex> lock(SignalMutex());
    SignalCond().wait(lock, [this] { return m_Done.load(std::memory_order_relaxed); });
}
