#pragma once
// Every deliberate end of the engine process goes through here: the log is flushed and the process
// ends at once, without static destructors (other threads may still be running).

inline constexpr int kEngineExitNormal = 0;    // a normal end, or the host window is gone
inline constexpr int kEngineExitStuck = 3;     // the watchdog found the event loop stuck
inline constexpr int kEngineExitNoMemory = 4;  // the capture set-up ran out of memory

[[noreturn]] void EndEngine(int code);
