#pragma once
// The main frame: refuses a second instance, loads the settings, builds the ribbon and the status
// bar, and drives the exchange with the engine once a second. ApplySettings is the one path by which
// a changed setting reaches the engine.

#include "core/FrameBase.h"

#include <ParSet.h>

#include <string>
#include <vector>
#include <string_view>

class CZivraApp;

class CMainFrame : public FrameBase
{
public:
    static constexpr int kRefreshTimer = 1;
    static constexpr int kRefreshPeriodMs = 1000;

    explicit CMainFrame(CZivraApp& app);

    int OnCreate() override;
    void OnGetMinMaxInfo(MinMaxInfo& info) override;

    void StartRefresh();
    void OnTimer(int id);
    void OnTimerTick(int force, bool skipApply);
    bool ApplySettings(ParSet& set, bool force, bool nested);
    void SetFullScreen(bool on);

    void RefreshRibbonCategory();
    int ActiveCategoryIndex() const;
    int CategoryViewMode() const;
    // The view mode of a category name, or -1.
    static int ViewModeOfCategory(std::string_view name);
    static int CategoryIndex(std::string_view name);

    void UpdateTitle(StatInfo_& status);
    bool UpdateStatusBar(StatInfo_& status);
    bool UpdateSourcePane(ParSet& set, bool force);

    // The ribbon's active category by name (the front-end sets it when the user picks a tab).
    void SetActiveCategory(const std::string& name);
    std::string ActiveCategory() const;

    // Ribbon operations.
    bool BuildRibbon();
    void RebuildInputSelect(int sources);
    void UpdateCategoryVisibility();
    void FillSourceList(int slot);
    void SelectSource(int slot, bool reuse, bool noApply);
    void SelectPaneType(int pane, bool rebuild, bool noApply);
    void SelectPaneSetting(int pane, bool noApply);
    void FillVideoPaneSettings();
    void SetQuadOverlayView();
    void SetQuadWindowsView();
    void SelectAnalysisSource();
    // The selected index of a ribbon combo box (0 is the empty entry), or -1 when it is not found.
    int ComboSelection(int id) const;
    std::string ComboText(int id) const;
    void SelectComboText(int id, const std::u16string& text);
    void RecalcRibbonLayout();
    // The number of source combo boxes whose selection is above 0.
    int CountChosenSources() const;

    int SaveCounter() const { return m_SaveCounter; }
    GuiRect FullScreenRect() const { return m_FullScreenRect; }

private:
    bool CreateStatusBar();
    void LoadSettings();
    int ConfiguredSources() const;
    void RefreshInputSelect(int& sel);
    void RefreshAnalyser(int& sel);
    void RegisterRibbonCommands();
    void RegisterSourceCommands();
    void RegisterPaneCommands();
    void RegisterInputSelectCommands();
    void OnSourceCombo(int slot);
    void OnAudioSource();
    void UpdateSourceCombo(int slot);
    void PollHover(bool inputSelect);
    void RebuildAudioSourceList(bool selectFirst);
    void RestoreSourceBoxes(const int (&sel)[7]);
    void AddSource();
    void RemoveSource();
    void OnAnalysisSource(int slot);
    void OnQuadLink4K();
    // Applies the working set (the handlers' last step).
    bool Apply();

    CZivraApp& m_App;
    int m_SaveCounter = 0;
    GuiRect m_FullScreenRect;
    WindowPlacement m_SavedPlacement;
    std::string m_ActiveCategory; // before the ribbon exists
};
