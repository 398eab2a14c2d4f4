#pragma once
// The analysis view: the window that hosts the engine's window. It starts the engine when it is
// made, decides per apply whether what it shows or the engine lays out has changed, computes the
// pane flags and the multiviewer grid, and paints a message screen while no analysis is shown.

#include "CSdiAnalysisGraph.h"
#include "core/ViewBase.h"

#include <ParSet.h>

class CZivraApp;

class CZivraView : public ViewBase
{
public:
    static constexpr GuiColour kNoCaptureBackground{24, 24, 96};

    explicit CZivraView(CZivraApp& app);

    int OnCreate() override;
    void OnSize(int width, int height) override;
    void OnDestroy() override;
    void OnDraw(IPainter& painter) override;

    // False only when the engine was not started or the audio view refuses the set's flags.
    bool ApplyParSet(ParSet& set, bool force);

    CSdiAnalysisGraph& Graph() { return m_Graph; }
    GuiRect CachedClientRect() const { return m_Client; }

private:
    bool LayoutModifyChanged(const ParSet& set);
    bool RedrawNeeded(ParSet& set, bool force);
    void MultiviewerGrid(const int (&shown)[6]);
    void DrawScreen(IPainter& painter, const std::string& title, const std::string& text, GuiColour background);

    CZivraApp& m_App;
    CSdiAnalysisGraph m_Graph;
    GuiRect m_Client;
};
