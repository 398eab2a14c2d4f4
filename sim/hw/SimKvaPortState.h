#pragma once
// The simulated card's state behind the input and output port requests and the clock requests: the
// flag words (status and latched) of every port, the fail-safe configuration with its watchdog in
// card time, and what the clock-control (3138) and driver-mode (3129) requests last stored.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class SimKvaPortState {
public:
    explicit SimKvaPortState(int ports);

    // Card time in nanoseconds (the steady clock unless a test steps its own).
    void SetClock(std::function<int64_t()> now);
    int64_t Now() const;

    // Flags: status bits as they are, latched bits until cleared. output selects the transmit set.
    void RaiseFlags(int port, bool output, int32_t bits);
    void DropFlags(int port, bool output, int32_t bits);
    bool GetFlags(int port, bool output, int32_t& status, int32_t& latched) const;
    void ClearLatched(int port, bool output, int32_t bits);

    // Fail-safe: the configuration as stored, and "alive" while pulses come within the time-out (ms).
    void SetFailsafe(int port, bool enable, int32_t timeoutMs);
    void Pulse(int port);
    bool GetFailsafe(int port, bool& enable, int32_t& timeoutMs, bool& alive) const;

    void StoreClockControl(int32_t a, int32_t b);
    std::optional<std::pair<int32_t, int32_t>> ClockControl() const;
    void StoreDriverMode(int32_t mode);
    std::optional<int32_t> DriverMode() const;

private:
    struct Port {
        int32_t m_Status[2] = {0, 0};
        int32_t m_Latched[2] = {0, 0};
        bool m_FsEnable = false;
        int32_t m_FsTimeoutMs = 0;
        int64_t m_LastPulseNs = -1;
    };
    mutable std::mutex m_Mutex;
    std::vector<Port> m_Ports;
    std::function<int64_t()> m_Now;
    std::optional<std::pair<int32_t, int32_t>> m_ClockControl;
    std::optional<int32_t> m_DriverMode;
};
