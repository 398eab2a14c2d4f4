/*
 * Routes clock reads and sleeps to the installed ChannelTime or, where its pointer is null, to the
 * system. The mutex covers only the copying of the struct, so a sleeping thread never holds up
 * another one.
 */
#include "channel/ChannelTime.h"

#include <mutex>

#include "os/XpTime.h"

namespace {

std::mutex g_TimeMutex;
ChannelTime g_Time;

ChannelTime Current()
{
    std::lock_guard<std::mutex> lock(g_TimeMutex);
    return g_Time;
}

} // namespace

void SetChannelTime(const ChannelTime& time)
{
    std::lock_guard<std::mutex> lock(g_TimeMutex);
    g_Time = time;
}

uint64_t ChannelNowMs()
{
    const ChannelTime t = Current();
    return t.m_NowMs != nullptr ? t.m_NowMs(t.m_pCtx) : XpGetTickCount64();
}

void ChannelSleepMs(int ms)
{
    // Only the real sleep clamps a negative ms to 0, as the cast would turn -1 into 4294967295; an
    // installed sleep gets it unchanged.
    const ChannelTime t = Current();
    if (t.m_Sleep != nullptr)
        t.m_Sleep(t.m_pCtx, ms);
    else
        XpSleepMs(static_cast<uint32_t>(ms > 0 ? ms : 0));
}

void ChannelSleepForDetach(void*, int ms) { ChannelSleepMs(ms); }
