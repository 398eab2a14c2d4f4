#pragma once
// When to start the engine again after it ended. The first end is answered at once, as before;
// an engine that keeps ending soon after its start is started again after growing pauses
// (1 s, 2 s, 4 s, ... up to a minute), so a broken installation does not spawn a process every
// second forever. A run of at least kStableRun counts as healthy and forgets the earlier ends.
// Times are milliseconds of a monotonic clock, passed in by the caller.

#include <cstdint>

class RestartBackoff
{
public:
    static constexpr int64_t kStableRunMs = 30000;
    static constexpr int64_t kFirstPauseMs = 1000;
    static constexpr int64_t kLongestPauseMs = 60000;

    // An engine process was started.
    void OnStarted(int64_t nowMs);
    // The engine was found ended while its last status asks for a restart.
    void OnEnded(int64_t nowMs);
    // A restart was attempted and failed: no further attempts until the next start.
    void OnStartFailed() { m_Pending = false; }

    bool Pending() const { return m_Pending; }
    // A restart is pending and its pause is over.
    bool Due(int64_t nowMs) const { return m_Pending && nowMs - m_EndedAtMs >= PauseMs(); }
    // The pause before the pending restart.
    int64_t PauseMs() const;

private:
    bool m_Started = false;
    bool m_Pending = false;
    int64_t m_StartedAtMs = 0;
    int64_t m_EndedAtMs = 0;
    int m_QuickEnds = 0; // ends within kStableRunMs of their start, in a row
};
