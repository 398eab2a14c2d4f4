#pragma once
// The clock and the sleep of the channels' polling loops (FIFO waits, IO-standard probes, detach
// tries). Real time unless a test installs its own, which steps a simulated clock instead of sleeping.

#include <cstdint>

struct ChannelTime {
    uint64_t (*m_NowMs)(void* ctx) = nullptr; // null: the system's millisecond tick
    void (*m_Sleep)(void* ctx, int ms) = nullptr; // null: a real sleep
    void* m_pCtx = nullptr;
};

// Installs a time source for every channel of the process; a default-constructed one restores real
// time. Set it while no channel call is running.
void SetChannelTime(const ChannelTime& time);

uint64_t ChannelNowMs();
void ChannelSleepMs(int ms);
// The sleep in the form the channel-use counter's detach takes.
void ChannelSleepForDetach(void* ctx, int ms);
