/*
 * Derives the pause before a restart from the count of quick ends in a row; OnStarted sets the
 * time that OnEnded measures against.
 */
#include "RestartBackoff.h"

void RestartBackoff::OnStarted(int64_t nowMs)
{
    m_Started = true;
    m_Pending = false;
    m_StartedAtMs = nowMs;
}

void RestartBackoff::OnEnded(int64_t nowMs)
{
    if (m_Pending)
        return;
    if (m_Started && nowMs - m_StartedAtMs < kStableRunMs)
        ++m_QuickEnds;
    else
        m_QuickEnds = 0;
    m_Pending = true;
    m_EndedAtMs = nowMs;
}

int64_t RestartBackoff::PauseMs() const
{
    if (m_QuickEnds <= 1)
        return 0;
    int64_t pause = kFirstPauseMs;
    // Four quick ends double twice: 1000, 2000, 4000 ms.
    for (int i = 2; i < m_QuickEnds && pause < kLongestPauseMs; ++i)
        pause *= 2;
    return pause < kLongestPauseMs ? pause : kLongestPauseMs;
}
