#include "engine/PaneGroup.h"

#include <SDL2/SDL.h>

SubAnalyser::SubAnalyser() = default;

SubAnalyser::~SubAnalyser()
{
    if (m_Mutex)
        SDL_DestroyMutex(m_Mutex);
    if (m_WorkCond)
        SDL_DestroyCond(m_WorkCond);
    if (m_DoneCond)
        SDL_DestroyCond(m_DoneCond);
}

SubAnalyserSet::SubAnalyserSet() : m_SetMutex(SDL_CreateMutex()), m_SetCond(SDL_CreateCond()) {}

SubAnalyserSet::~SubAnalyserSet()
{
    // No sub-analyser thread may outlive the words it waits on.
    for (auto& sub : m_Subs) {
        if (!sub || !sub->m_Thread)
            continue;
        SDL_LockMutex(sub->m_Mutex);
        sub->m_Quit = 1;
        SDL_CondSignal(sub->m_WorkCond);
        SDL_UnlockMutex(sub->m_Mutex);
        SDL_WaitThread(sub->m_Thread, nullptr);
        sub->m_Thread = nullptr;
    }
    for (auto& sub : m_Subs)
        sub.reset();
    if (m_SetMutex)
        SDL_DestroyMutex(m_SetMutex);
    if (m_SetCond)
        SDL_DestroyCond(m_SetCond);
}
