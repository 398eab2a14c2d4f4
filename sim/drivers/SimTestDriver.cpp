/*
 * Simulates a device that answers I/O requests from memory. IoControl completes most requests
 * before it returns, but parks event requests in a queue, from which SignalEvent, FailWaiting or
 * CancelIo later takes them. One mutex guards the queue, the counters, the stored value and the
 * loop-back bytes that Write appends and Read consumes. Requests are completed only after that
 * mutex is released, so code run by a completion may call back into the device.
 */
#include "drivers/SimTestDriver.h"

#include <algorithm>
#include <cstring>

#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"

namespace {

constexpr uint32_t kStatusBufTooSmall = 0xE0000014u;
constexpr uint32_t kStatusInvalidArg = 0xE0000004u;
constexpr uint32_t kStatusNotSupported = 0xE0000005u;

// Writes the low byte first whatever the host's byte order: 0x2001 becomes 01 20 00 00.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::shared_ptr<SimTestDriver> SimTestDriver::Plug(const Config& config)
{
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<SimTestDriver> device(new SimTestDriver(config.serial));
    std::vector<XpDriverInterface> interfaces;
    if (!config.path.empty())
        interfaces.push_back({true, config.interfaceClass, config.path, config.friendlyName});
    for (const std::string& name : config.names)
        interfaces.push_back({false, XpGuid{}, name, config.friendlyName});
    if (KvapiFailed(XpDriverRegistry::Get().Add(device, interfaces)))
        return nullptr;
    return device;
}

void SimTestDriver::Unplug()
{
    // Called without m_Mutex: CancelIo and OnClose lock it themselves, and a std::mutex must not
    // be locked twice by one thread.
    XpDriverRegistry::Get().Remove(this);
}

void SimTestDriver::FailNext(uint32_t code, uint32_t status)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // There is one slot only: a second call before the first failure is used up replaces it.
    m_FailCode = code;
    m_FailStatus = status;
    m_FailArmed = true;
}

int SimTestDriver::SignalEvent(int port)
{
    std::vector<std::shared_ptr<XpDriverIo>> done;
    uint32_t count;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Counts the call even when nobody waits, so the first reply a test sees may carry a
        // number above 1.
        count = ++m_EventCount;
        for (auto it = m_Waiting.begin(); it != m_Waiting.end();) {
            if (port < 0 || (*it)->GetPortIndex() == port) {
                // The copied pointer keeps the request alive between its removal from the queue
                // and its completion below.
                done.push_back(*it);
                it = m_Waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    int completed = 0;
    for (const std::shared_ptr<XpDriverIo>& io : done) {
        if (io->GetOutSize() < 8) {
            completed += io->Complete(kStatusBufTooSmall, 0) ? 1 : 0;
            continue;
        }
        // A request for the device as a whole has port index -1 and reads back as 0xFFFFFFFF.
        Put32(io->GetOut(), static_cast<uint32_t>(io->GetPortIndex()));
        Put32(io->GetOut() + 4, count);
        completed += io->Complete(XP_ERROR_SUCCESS, 8) ? 1 : 0;
    }
    return completed;
}

bool SimTestDriver::FailWaiting(uint32_t status, size_t transferred)
{
    std::shared_ptr<XpDriverIo> io;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Waiting.empty())
            return false;
        io = m_Waiting.front();
        m_Waiting.pop_front();
    }
    // Only the fill is cut to the buffer; Complete gets the full count. With transferred 4 and an
    // empty buffer, nothing is written but 4 is reported.
    if (const size_t n = std::min(transferred, io->GetOutSize()); n > 0)
        std::memset(io->GetOut(), 0xEE, n);
    return io->Complete(status, transferred);
}

size_t SimTestDriver::WaitingCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Waiting.size();
}

int SimTestDriver::CancelledCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Cancelled;
}

int SimTestDriver::OpenCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Open;
}

uint32_t SimTestDriver::OnOpen(uint64_t, bool)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Open;
    return XP_ERROR_SUCCESS;
}

void SimTestDriver::OnClose(uint64_t)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    --m_Open;
}

void SimTestDriver::IoControl(const std::shared_ptr<XpDriverIo>& io)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Checked before anything else, so a request failed this way changes no device value and is
    // not counted as answered.
    if (m_FailArmed && m_FailCode == io->GetCode()) {
        m_FailArmed = false;
        const uint32_t status = m_FailStatus;
        lock.unlock();
        io->Complete(status, 0);
        return;
    }
    // Counted before the reply is built, so kGetInfo includes itself, and an event request counts
    // on arrival.
    ++m_Answered;
    const uint8_t* in = io->GetIn();
    const size_t inSize = io->GetInSize();
    uint8_t* out = io->GetOut();
    const size_t outSize = io->GetOutSize();
    uint32_t status = XP_ERROR_SUCCESS;
    size_t reply = 0;
    switch (io->GetCode()) {
    case kEcho:
        if (outSize < inSize) {
            status = kStatusBufTooSmall;
        } else {
            if (inSize > 0)
                std::memcpy(out, in, inSize);
            reply = inSize;
        }
        break;
    case kGetInfo:
        if (outSize < 24) {
            status = kStatusBufTooSmall;
        } else {
            Put32(out, static_cast<uint32_t>(m_Serial));
            // The shift is done on the unsigned value, so a negative serial keeps its bit pattern
            // in the two halves.
            Put32(out + 4, static_cast<uint32_t>(static_cast<uint64_t>(m_Serial) >> 32));
            Put32(out + 8, static_cast<uint32_t>(m_Open));
            Put32(out + 12, static_cast<uint32_t>(m_Answered));
            Put32(out + 16, static_cast<uint32_t>(io->GetPortIndex()));
            Put32(out + 20, 0);
            reply = 24;
        }
        break;
    case kSetValue:
        if (inSize < 4)
            status = kStatusInvalidArg;
        else
            m_Value = Get32(in);
        break;
    case kGetValue:
        if (outSize < 4) {
            status = kStatusBufTooSmall;
        } else {
            Put32(out, m_Value);
            reply = 4;
        }
        break;
    case kWaitEvent:
        m_Waiting.push_back(io);
        return;  // completed by SignalEvent, FailWaiting or a cancel
    case kFail:
        status = inSize >= 4 ? Get32(in) : kStatusInvalidArg;
        break;
    default:
        status = kStatusNotSupported;
        break;
    }
    // The reply is already in the request's buffer, so the device state is no longer needed.
    lock.unlock();
    io->Complete(status, reply);
}

void SimTestDriver::CancelIo(const std::shared_ptr<XpDriverIo>& io)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = std::find(m_Waiting.begin(), m_Waiting.end(), io);
    // A request that SignalEvent or FailWaiting has already taken is not found, and so not counted
    // as cancelled.
    if (it != m_Waiting.end()) {
        m_Waiting.erase(it);
        ++m_Cancelled;
    }
}

uint32_t SimTestDriver::Read(uint64_t, void* buffer, int size, int* done)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A negative size counts as 0, and an empty loop gives 0 bytes with success instead of
    // blocking.
    const size_t n = std::min(m_Loop.size(), static_cast<size_t>(std::max(size, 0)));
    if (n > 0)
        std::memcpy(buffer, m_Loop.data(), n);
    m_Loop.erase(m_Loop.begin(), m_Loop.begin() + static_cast<std::ptrdiff_t>(n));
    *done = static_cast<int>(n);
    return XP_ERROR_SUCCESS;
}

uint32_t SimTestDriver::Write(uint64_t, const void* buffer, int size, int* done)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Takes at most 5 bytes a call, so that writers have to go on after short writes.
    const size_t n = std::min<size_t>(5, static_cast<size_t>(std::max(size, 0)));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    m_Loop.insert(m_Loop.end(), bytes, bytes + n);
    *done = static_cast<int>(n);
    return XP_ERROR_SUCCESS;
}
