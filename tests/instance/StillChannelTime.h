#pragma once
// The channels' time beside a card whose clock stands still: a channel's sleep (the settle time of an
// IO-standard probe, a poll period) moves a clock of the test's own on at once, as nothing on the card
// moves on meanwhile that the sleep would wait for. A millisecond of real time is still given, so that
// the instance's other threads get on. Installed for the object's life; made before the instance's
// channels and gone after them.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "channel/ChannelTime.h"

class StillChannelTime
{
public:
    StillChannelTime() { SetChannelTime({&StillChannelTime::Now, &StillChannelTime::Sleep, this}); }
    ~StillChannelTime() { SetChannelTime({}); }
    StillChannelTime(const StillChannelTime&) = delete;
    StillChannelTime& operator=(const StillChannelTime&) = delete;

private:
    static uint64_t Now(void* ctx) { return static_cast<StillChannelTime*>(ctx)->m_NowMs.load(); }
    static void Sleep(void* ctx, int ms)
    {
        static_cast<StillChannelTime*>(ctx)->m_NowMs += static_cast<uint64_t>(std::max(ms, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::atomic<uint64_t> m_NowMs{1000};
};
