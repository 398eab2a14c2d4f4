#pragma once
// The main frame: refuses a second instance, loads the settings, builds the ribbon and the status
// bar, and drives the exchange with the engine once a second. ApplySettings is the one path by which
// a changed setting reaches the engine.

#include "core/FrameBase.h"

#include <ParSet.h>

#include <string>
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

    // The ribbon's active category (the ribbon model sets it; empty when none is active).
    void SetActiveCategory(std::string name) { m_ActiveCategory = std::move(name); }
    const std::string& ActiveCategory() const { return m_ActiveCategory; }

    int SaveCounter() const { return m_SaveCounter; }
    GuiRect FullScreenRect() const { return m_FullScreenRect; }

protected:
    // Ribbon construction and the ribbon operations the refresh uses; the ribbon model fills them in.
    virtual bool BuildRibbon() { return true; }
    virtual void SelectSource(int /*pane*/, bool /*quiet*/, bool /*refresh*/) {}
    virtual void SelectPaneType(int /*pane*/, bool /*fromSaved*/, bool /*refresh*/) {}
    virtual void SelectPaneSetting(int /*pane*/, bool /*refresh*/) {}
    virtual void FillVideoPaneSettings() {}
    virtual void UpdateCategoryVisibility() {}
    virtual void SetQuadOverlayView() {}
    virtual void SetQuadWindowsView() {}
    virtual void SelectAnalysisSource();
    // The selected index of a ribbon combo box (0 is the empty entry), or -1 when it does not exist.
    virtual int ComboSelection(int /*id*/) const { return -1; }
    virtual std::string ComboText(int /*id*/) const { return {}; }
    virtual void SelectComboText(int /*id*/, const std::u16string& /*text*/) {}
    virtual void RecalcRibbonLayout() {}

private:
    bool CreateStatusBar();
    void LoadSettings();
    int ConfiguredSources() const;
    void RefreshInputSelect(int& sel);
    void RefreshAnalyser(int& sel);

    CZivraApp& m_App;
    int m_SaveCounter = 0;
    GuiRect m_FullScreenRect;
    WindowPlacement m_SavedPlacement;
    std::string m_ActiveCategory;
};
