/*
 * Creates a set's mutex and condition and destroys the SDL objects that sets and sub-analysers
 * hold.
 */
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
    // Members would outlive this body, so the sub-analysers are destroyed by hand before the set's
    // mutex and condition.
    for (auto& sub : m_Subs)
        sub.reset();
    if (m_SetMutex)
        SDL_DestroyMutex(m_SetMutex);
    if (m_SetCond)
        SDL_DestroyCond(m_SetCond);
}
