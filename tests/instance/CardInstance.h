#pragma once
// A first analyser instance on the simulated card's first port, as the instance tests on the card
// run it: pane 1 shown in the Analyser category, the card stepped a frame at a time.

#include <chrono>
#include <thread>

#include "PipelineIdle.h"
#include "SteppedCard.h"
#include "engine/MxAvRecorderDemo.h"

// What the change handling and the main window give a first instance showing pane 1 of the card's
// first port, in both of its sets. The caller sets what its pane needs beyond that.
inline void ShowPaneOne(MxAvRecorderDemo& in, int paneType, int width, int height, int quadSplitScale = 0)
{
    in.m_AssignedPane = 1;
    in.m_PaneArea[1][0] = width;
    in.m_PaneArea[1][1] = height;
    for (ParSet* set : {in.m_pCurParSet, in.m_pPrevParSet})
    {
        set->ribbon_category = 1;
        PaneRecord& pane = set->panes[1];
        pane.pane_type = paneType;
        pane.shown = 1;
        pane.started = 1;
        pane.instance_id = 1;
        pane.source.card_id = 0;
        pane.source.quad_split_scale = quadSplitScale;
        pane.source.device_index = -1;
    }
}

// Waits (bounded) until no slot is on its way through the instance's pipeline.
inline void WaitPipelineIdle(MxAvRecorderDemo& in)
{
    for (int spin = 0; spin < 5000 && !PipelineIdle(in.m_Pool); ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Steps the card until done() holds (or three minutes pass, or the card cannot step), each frame once
// the analysis is done with the one before, as a live input paces the pipeline.
template <typename Done>
void StepCardUntil(MxAvRecorderDemo& in, SteppedCard& card, Done done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done() && std::chrono::steady_clock::now() < limit)
    {
        WaitPipelineIdle(in);
        if (!card.Step(in.m_InputMatrix))
            break;
    }
}
