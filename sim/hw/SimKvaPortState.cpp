/*
 * Keeps each port's flag words and fail-safe watchdog, and two stored request values, under one
 * mutex, so that a reader gets status and latched bits from the same moment. The watchdog has no
 * timer: enabling or pulsing stores a time, and GetFailsafe compares it with the current time when
 * asked. Methods that need the time call Now before they lock, because Now takes the same
 * non-recursive mutex. Requests for a port out of range change nothing, and the getters then
 * return false with their outputs untouched.
 */
#include "hw/SimKvaPortState.h"

#include <chrono>

// A negative count becomes zero ports; cast directly to size_t it would ask for a huge vector.
SimKvaPortState::SimKvaPortState(int ports) : m_Ports(static_cast<size_t>(ports > 0 ? ports : 0)) {}

void SimKvaPortState::SetClock(std::function<int64_t()> now)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Now = std::move(now);
}

int64_t SimKvaPortState::Now() const
{
    // The clock is copied under the lock but called after its release, so a clock that calls back
    // into this object cannot deadlock.
    std::function<int64_t()> now;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        now = m_Now;
    }
    if (now)
        return now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SimKvaPortState::RaiseFlags(int port, bool output, int32_t bits)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Ports.size())
        return;
    // The bool serves as the array index: false is the receive set, true the transmit set.
    m_Ports[static_cast<size_t>(port)].m_Status[output] |= bits;
    m_Ports[static_cast<size_t>(port)].m_Latched[output] |= bits;
}

void SimKvaPortState::DropFlags(int port, bool output, int32_t bits)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Ports.size())
        return;
    // The latched word keeps the bits. Raising 3 and then dropping 1 leaves status 2 and latched
    // 3.
    m_Ports[static_cast<size_t>(port)].m_Status[output] &= ~bits;
}

bool SimKvaPortState::GetFlags(int port, bool output, int32_t& status, int32_t& latched) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Ports.size())
        return false;
    status = m_Ports[static_cast<size_t>(port)].m_Status[output];
    latched = m_Ports[static_cast<size_t>(port)].m_Latched[output];
    return true;
}

// A bit still set in the status word is not latched again by itself; that takes another
// RaiseFlags.
void SimKvaPortState::ClearLatched(int port, bool output, int32_t bits)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port >= 0 && static_cast<size_t>(port) < m_Ports.size())
        m_Ports[static_cast<size_t>(port)].m_Latched[output] &= ~bits;
}

void SimKvaPortState::SetFailsafe(int port, bool enable, int32_t timeoutMs)
{
    const int64_t now = Now();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Ports.size())
        return;
    Port& p = m_Ports[static_cast<size_t>(port)];
    p.m_FsEnable = enable;
    p.m_FsTimeoutMs = timeoutMs;
    // Enabling counts as a first pulse, so the port is alive for one full time-out before a real
    // pulse is needed.
    p.m_LastPulseNs = enable ? now : -1;
}

void SimKvaPortState::Pulse(int port)
{
    const int64_t now = Now();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port >= 0 && static_cast<size_t>(port) < m_Ports.size())
        m_Ports[static_cast<size_t>(port)].m_LastPulseNs = now;
}

// The time-out is inclusive: with 100 ms, a pulse 100,000,000 ns old still counts as alive. It is
// widened to 64 bits before the conversion, since 3000 ms in nanoseconds already exceeds 32 bits.
bool SimKvaPortState::GetFailsafe(int port, bool& enable, int32_t& timeoutMs, bool& alive) const
{
    const int64_t now = Now();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (port < 0 || static_cast<size_t>(port) >= m_Ports.size())
        return false;
    const Port& p = m_Ports[static_cast<size_t>(port)];
    enable = p.m_FsEnable;
    timeoutMs = p.m_FsTimeoutMs;
    // The watchdog falls when no pulse came within the time-out.
    alive = p.m_FsEnable && p.m_LastPulseNs >= 0 && now - p.m_LastPulseNs <= int64_t{p.m_FsTimeoutMs} * 1000000;
    return true;
}

void SimKvaPortState::StoreClockControl(int32_t a, int32_t b)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ClockControl = std::make_pair(a, b);
}

// Empty until the first store, which tells "never set" from a stored pair of zeros.
std::optional<std::pair<int32_t, int32_t>> SimKvaPortState::ClockControl() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ClockControl;
}

void SimKvaPortState::StoreDriverMode(int32_t mode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DriverMode = mode;
}

std::optional<int32_t> SimKvaPortState::DriverMode() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DriverMode;
}
