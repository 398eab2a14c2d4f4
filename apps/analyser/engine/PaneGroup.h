#pragma once
// The pane groups of an analyser instance. Each used group draws consecutive frames in parallel
// with the other groups: its decode set turns a slot's samples into pane pictures, its analysis set
// renders every pane by its type. A set is headed by a render context and holds up to eight
// sub-analysers, each an SDL thread with a render context of its own.

#include <memory>

#include "engine/RenderContext.h"

struct SDL_mutex;
struct SDL_cond;
struct SDL_Thread;
struct AnalysisSlot;
struct AnalysisBuffer;
class MxAvRecorderDemo;

inline constexpr int kPaneGroups = 8;
inline constexpr int kUsedPaneGroups = 4;
inline constexpr int kSubAnalysersPerSet = 8;
inline constexpr int kDecodeSubAnalysers = 4;

inline constexpr int kSubCommandDecode = -100;
inline constexpr int kSubCommandAnalysisStart = -2;

class SubAnalyser : public RenderContext
{
public:
    SubAnalyser();
    ~SubAnalyser() override;

    SDL_mutex* m_Mutex = nullptr;
    SDL_cond* m_WorkCond = nullptr;
    SDL_cond* m_DoneCond = nullptr;
    int m_Command = 0;
    int m_Index = -1;
    int m_Done = 0;
    int m_Work = 0;
    int m_Quit = 0;
    int m_Stop = 0;
    int m_ExitCode = 0;
    int m_OutputMode = 0;
    AnalysisSlot* m_Slot = nullptr;
    AnalysisBuffer* m_Buffer = nullptr;
    SDL_Thread* m_Thread = nullptr;
    MxAvRecorderDemo* m_Instance = nullptr;
};

// The head of a decode or analysis set (and of a group's fourth context).
class SubAnalyserSet : public RenderContext
{
public:
    SubAnalyserSet();
    ~SubAnalyserSet() override;

    int m_Count = 0;
    std::unique_ptr<SubAnalyser> m_Subs[kSubAnalysersPerSet];
    int m_Free = 1;
    SDL_mutex* m_SetMutex = nullptr;
    SDL_cond* m_SetCond = nullptr;
};

struct PaneGroup
{
    RenderContext m_Plain;
    SubAnalyserSet m_Decode;
    SubAnalyserSet m_Analysis;
    SubAnalyserSet m_Fourth;
};
