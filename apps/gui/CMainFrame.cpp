/*
 * Runs the main window around two parameter sets: the working set, which the ribbon and the
 * engine's status change, and the applied set, which holds what the analysis view last accepted.
 * Start-up loads the settings and builds the ribbon and status bar; StartRefresh then applies the
 * set and starts the timer. A tick refreshes the current category, sends the working set to the
 * engine, fetches the status, updates the texts and offers the set to the view. Changes are found
 * by comparing the two sets, so the order of comparing and copying matters.
 */
#include "CMainFrame.h"

#include "CZivraApp.h"
#include "CZivraDoc.h"
#include "CZivraView.h"
#include "VideoStandardNames.h"
#include "ZivraApiLink.h"
#include "ZivraStrings.h"

#include <RecordText.h>

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
struct CategoryRow
{
    std::string_view name;
    int index;
};
// The index is stored in ribbon_category and selects the case in RefreshRibbonCategory. Names are
// compared exactly, so a category renamed in the ribbon must be renamed here too.
constexpr std::array<CategoryRow, 11> kCategories = {{
    {"Input Select", 0},
    {"Analyser", 1},
    {"SDI Data", 2},
    {"ANC Data", 3},
    {"Dolby\u00ae Metadata", 4},
    {"Teletext", 5},
    {"Capture/Freeze", 6},
    {"Picture Settings", 7},
    {"Audio Settings", 8},
    {"Graph Settings", 9},
    {"AncData Settings", 10},
}};

struct ViewModeRow
{
    std::string_view name;
    int mode;
};
// The numbers are view_mode values and do not follow the category indexes: Teletext is category 5
// but view mode 8.
constexpr std::array<ViewModeRow, 10> kViewModes = {{
    {"Home", 0},
    {"Video", 1},
    {"Audio", 2},
    {"SDI Data", 3},
    {"ANC Data", 4},
    {"Dolby Metadata", 12},
    {"Teletext", 8},
    {"Multiviewer", 9},
    {"Analyser", 10},
    {"Settings", 11},
}};

// The bases are one below the first control, because panes count from 1. The source combos are 504
// to 509 and the type combos 510 to 515, so 509 is the source combo of pane 6 as well as the base
// of the next group.
constexpr int kSourceCombo = 503;      // + pane 1 to 6
constexpr int kPaneTypeCombo = 509;    // + pane 1 to 6
constexpr int kPaneSettingCombo = 537; // + pane 1 to 6
constexpr int kXmlFileNotFound = tinyxml2::XML_ERROR_FILE_NOT_FOUND;

// A source index from a set, kept within the records.
int SourceSlot(int index)
{
    return std::clamp(index, 0, ParSetImage::kSources - 1);
}

// Chooses between the KVU and KVA prefixes in the title and the source pane.
bool IsUsbType(int cardType)
{
    return cardType == 268 || cardType == 372;
}
} // namespace

CMainFrame::CMainFrame(CZivraApp& app) : FrameBase(app), m_App(app) {}

// Gives -1 for a name without a row, which makes RefreshRibbonCategory return before it touches
// either set.
int CMainFrame::CategoryIndex(std::string_view name)
{
    for (const CategoryRow& r : kCategories)
        if (r.name == name)
            return r.index;
    return -1;
}

int CMainFrame::ViewModeOfCategory(std::string_view name)
{
    for (const ViewModeRow& r : kViewModes)
        if (r.name == name)
            return r.mode;
    return -1;
}

int CMainFrame::ActiveCategoryIndex() const
{
    return CategoryIndex(ActiveCategory());
}

int CMainFrame::CategoryViewMode() const
{
    return ViewModeOfCategory(ActiveCategory());
}

int CMainFrame::OnCreate()
{
    // Comes first, so that a second instance ends before it loads or creates a settings file.
    if (!m_App.AcquireSingleInstance())
    {
        m_App.MessageBox("Application is already running!", m_App.LoadString(IDS_APP_TITLE), MessageIcon::None);
        m_App.ExitProcess(0);
    }
    // An unreachable engine is no reason to stop: the user is warned and start-up goes on.
    if (const char* why = m_App.Api().AttachError())
        m_App.MessageBox(std::string("The analyser engine cannot be reached: ") + why +
                             "\nSettings are not exchanged with the engine.",
                         m_App.LoadString(IDS_APP_TITLE), MessageIcon::Warning);
    LoadSettings();
    if (!BuildRibbon())
        return -1;
    if (!CreateStatusBar())
        return -1;
    return 0;
}

// Tries Zivra.xml by its bare name first and the engine's settings path second. Only "file not
// found" leads to the next step; another error in the first file is reported and the second file
// is not tried.
void CMainFrame::LoadSettings()
{
    IZivraApi& api = m_App.Api();
    ParSet& work = m_App.Working();
    std::string tried = "Zivra.xml";
    int result = api.XmlLoad(L"Zivra.xml", &work);
    if (result == kXmlFileNotFound)
    {
        tried = api.SettingsFilePath();
        if (tried.empty())
            return;
        const std::wstring path = Utf8ToWide(tried);
        result = api.XmlLoad(path.c_str(), &work);
        if (result == kXmlFileNotFound)
        {
            // Neither file exists, so the working set as it stands is written out to create one.
            api.XmlSave(path.c_str(), 1, &work);
            return;
        }
    }
    // A file that was read but cannot be used keeps the defaults; the library leaves the save path
    // empty for it, so the periodic save never overwrites it. The user is told once.
    std::string reason;
    if (result != 0)
    {
        // The XML document's own message is preferred; without one the user sees the bare result
        // number.
        const tinyxml2::XMLDocument* doc = api.GetXmlDoc(1, &work);
        reason = doc && doc->ErrorStr() ? doc->ErrorStr() : ("error " + std::to_string(result));
    }
    else if (!FieldTerminated(work.settings_path) || FieldText(work.settings_path).empty())
    {
        reason = "the file does not hold Zivra settings (its root element is not Zivra_Config)";
    }
    if (!reason.empty())
        m_App.MessageBox("The settings file " + tried + " cannot be read:\n" + reason +
                             "\n\nThe default settings are used, and the file is left unchanged.",
                         m_App.LoadString(IDS_APP_TITLE), MessageIcon::Warning);
}

// The texts with dashes stand until the first status update replaces them. A false result makes
// OnCreate fail.
bool CMainFrame::CreateStatusBar()
{
    StatusBar& bar = StatusBarModel();
    if (!bar.Create(ID_STATUSBAR))
        return false;
    bar.AddPane(ID_STATUS_SOURCE, "", "Current Capture Source");
    bar.AddPane(ID_STATUS_CPU, "CPU load %: ---", "Current CPU Load");
    bar.AddPane(ID_STATUS_FPS, "FPS: ---", "Analysis Rate (fps)");
    bar.AddSeparator();
    bar.AddPane(ID_STATUS_DROPPED, "#Dropped Frames: --", "Frames that were not decoded");
    bar.AddButton(ID_RESET_COUNTER, "Reset Counter", "Reset Frame Count");
    // The panes show text only; an empty command keeps them enabled.
    for (int id : {ID_STATUS_SOURCE, ID_STATUS_CPU, ID_STATUS_FPS, ID_STATUS_DROPPED})
        Commands().OnCommand(id, [] {});
    return true;
}

void CMainFrame::StartRefresh()
{
    // Must come before the forced ApplySettings: that calls SetFullScreen, which, when full screen
    // is off, puts the window back to the saved placement.
    m_SavedPlacement = GetWindowPlacement();
    // Being forced and not nested, this call also runs one full tick, so a first status has been
    // requested before the title is set and the timer starts.
    ApplySettings(m_App.Working(), true, false);
    UpdateTitle(m_App.Applied().Stat());
    m_App.SetTimer(kRefreshTimer, kRefreshPeriodMs, [this](int id) { OnTimer(id); });
}

void CMainFrame::OnTimer(int id)
{
    if (id == kRefreshTimer)
        OnTimerTick(0, false);
}

// ApplySettings calls this method and this method calls ApplySettings; skipApply breaks the
// circle. A nonzero force is handed on to ApplySettings.
void CMainFrame::OnTimerTick(int force, bool skipApply)
{
    ParSet& work = m_App.Working();
    ParSet& applied = m_App.Applied();
    IZivraApi& api = m_App.Api();

    // A tick that finds the guard at 1 leaves out the category refresh and does the rest.
    if (applied.refresh_guard == 0)
    {
        applied.refresh_guard = 1;
        RefreshRibbonCategory();
        applied.refresh_guard = 0;
    }
    // Sent after the category refresh, so the engine gets the new view mode and pane types in the
    // same tick, before its status is fetched.
    api.SetParSet(&work);

    // The test uses the count from before this tick. A save sets the counter back to 1, so the
    // following ticks see 1, 2, 3 and 4, and the fourth of them saves again. Ticks started by
    // ApplySettings count as well.
    const int c = m_SaveCounter;
    m_SaveCounter = c + 1;
    if (c > 3)
    {
        m_SaveCounter = 1;
        api.XmlSave(nullptr, 0, &work);
    }

    api.GetStreamInfo(&work);
    StatInfo_& status = work.Stat();
    status.stream.new_frame = status.new_frame;

    if (UpdateStatusBar(status))
    {
        StatusBarModel().RecalcLayout();
        StatusBarModel().RedrawNow();
    }
    UpdateSourcePane(work, true);
    UpdateTitle(status);

    m_FullScreenRect = DesktopRect();
    if (ViewBase* view = ActiveView())
    {
        const GuiRect r = view->WindowRect();
        // A minimised view has no useful size or position. The last values are kept and the set is
        // not applied in this tick.
        if (r.top != kMinimisedPosition && r.left != kMinimisedPosition)
        {
            work.view_rect[0] = 0;
            work.view_rect[1] = 0;
            work.view_rect[2] = r.Width();
            work.view_rect[3] = r.Height();
            work.view_pos[0] = r.left;
            work.view_pos[1] = r.top;
            work.desktop_width = DesktopRect().Width();
            if (!skipApply)
                ApplySettings(work, force != 0, false);
        }
    }
    // AssignImage rather than plain assignment, so the applied record keeps its own process-local
    // slots. A key press copied here makes the next ApplySettings call leave full screen.
    applied.Stat().AssignImage(status);
}

// Offers a set to the view and, if it is accepted, makes it the applied set. If it is refused, or
// there is no view, the applied set is forced back in through one nested call; nested keeps that
// call from falling back again or starting a tick.
bool CMainFrame::ApplySettings(ParSet& set, bool force, bool nested)
{
    ParSet& applied = m_App.Applied();
    CZivraView* view = m_App.Document() ? m_App.Document()->GetAnalysisView() : nullptr;
    const bool accepted = view ? view->ApplyParSet(set, force) : false;

    if (force || set.fullscreen != applied.fullscreen || applied.Stat().key_pressed != 0)
        SetFullScreen(set.fullscreen != 0);

    // Worked out before the copy below, after which the two sets would no longer differ.
    const bool differs = set.current_source_index != applied.current_source_index ||
                         set.info_pane_sdi_mode != applied.info_pane_sdi_mode ||
                         set.info_pane_anc != applied.info_pane_anc || set.frame_buffer_pos != applied.frame_buffer_pos;
    if (accepted)
    {
        // Goes before the copy: without force, UpdateSourcePane compares the source index of the
        // set with the applied one, and would find them equal afterwards. The copy itself is
        // skipped when the fallback call passes the applied set.
        UpdateSourcePane(set, force);
        if (&set != &applied)
            applied = set;
    }
    else if (!nested)
    {
        ApplySettings(applied, true, true);
    }
    // Brings the engine and the texts up to date at once instead of at the next timer tick.
    // skipApply is true because the settings have just been applied.
    if (!nested && (force || differs))
        OnTimerTick(1, true);
    return accepted;
}

// Enters full screen only if no key press is pending. A pending key press leaves full screen even
// when on is true.
void CMainFrame::SetFullScreen(bool on)
{
    ParSet& work = m_App.Working();
    ParSet& applied = m_App.Applied();
    if (on && applied.Stat().key_pressed == 0)
    {
        applied.fullscreen = 1;
        // Saved before the window is shown as normal, since a maximised state would otherwise be
        // lost on the way back.
        m_SavedPlacement = GetWindowPlacement();
        ShowWindow(ShowState::Normal);
        GuiRect r = DesktopRect();
        const GuiRect frame = WindowRect();
        const ViewBase* view = ActiveView();
        const GuiRect v = view ? view->WindowRect() : frame;
        const GuiSize border = BorderSize();
        // The view, not the frame, covers the desktop.
        r.left -= v.left - frame.left + border.cx;
        // Say the desktop top is 0, the view starts 50 below the frame's top and border.cy is 4:
        // the frame's top becomes -54, which puts the view's top at -4, just past the screen edge.
        r.top -= v.top - frame.top + border.cy;
        r.right += frame.right - v.right + border.cx;
        r.bottom += frame.bottom - v.bottom + border.cy;
        // Set before the window is placed, because OnGetMinMaxInfo takes the size limits from it
        // while the applied set says full screen.
        m_FullScreenRect = r;
        WindowPlacement p = m_SavedPlacement;
        p.show = ShowState::Normal;
        p.normal = r;
        SetWindowPlacement(p);
        return;
    }
    // Both sets are cleared. A key flag left in the applied set would block the next switch to
    // full screen, and a fullscreen flag left in one set would look like a change to
    // ApplySettings.
    work.Stat().key_pressed = 0;
    applied.Stat().key_pressed = 0;
    work.fullscreen = 0;
    applied.fullscreen = 0;
    SetWindowPlacement(m_SavedPlacement);
}

void CMainFrame::OnGetMinMaxInfo(MinMaxInfo& info)
{
    FrameBase::OnGetMinMaxInfo(info);
    GuiSize hint{800, 600};
    if (const ViewBase* view = ActiveView())
        hint = view->SizeHint();
    // The view's hint can raise the minimum but not lower it below 580 by 380: a hint of 400 by
    // 500 gives 580 by 500.
    info.minTrackSize = {std::max(580, hint.cx), std::max(380, hint.cy)};
    // The full-screen frame is larger than the desktop, so the usual maximum would cut it down.
    if (m_App.Applied().fullscreen != 0 && !m_FullScreenRect.IsEmpty())
    {
        info.maxSize = {m_FullScreenRect.Width(), m_FullScreenRect.Height()};
        info.maxTrackSize = info.maxSize;
    }
}

int CMainFrame::ConfiguredSources() const
{
    const ParSet& work = m_App.Working();
    int n = 0;
    for (int s = 0; s <= 5; ++s)
        if (work.sources[s].configured != 0)
            ++n;
    return n;
}

// The category comes from the working set, the source from the applied one, so the title names a
// source the view has accepted. Type 2178 on port 3 reads "KVA-2178, Port 3, - " followed by the
// video standard.
void CMainFrame::UpdateTitle(StatInfo_& status)
{
    const ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    std::string part;
    if (work.ribbon_category == 0)
    {
        part = m_App.LoadString(IDS_INPUT_SOURCE_SELECTION);
    }
    else if (status.new_frame != 0)
    {
        const SourceRecord& src = applied.sources[SourceSlot(work.current_source_index)];
        // The special port 0xffff is 65535 and would also pass the file test below, so it must be
        // checked first.
        if (static_cast<uint32_t>(src.card_port) == 0xffff)
            part = FormatText(" KVA-%d, Port %d,%d,%d,%d - ", src.card_type, src.group_ports[0], src.group_ports[1],
                              src.group_ports[2], src.group_ports[3]);
        else if (src.card_port >= 1000)
            part = " KVSDI File - " + Utf16ToUtf8(FieldText(src.file_path)) + " - ";
        else
            part = FormatText(IsUsbType(src.card_type) ? " KVU-%d, Port %d, - " : " KVA-%d, Port %d, - ",
                              src.card_type, src.card_port);
        part += VideoStandardTitleName(status.input_vid_std_info.m_VidStd);
    }
    else
    {
        part = m_App.LoadString(IDS_NO_INPUT_SIGNAL);
    }
    SetTitle(m_App.LoadString(IDS_APP_TITLE) + " - " + part);
}

bool CMainFrame::UpdateSourcePane(ParSet& set, bool force)
{
    const ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    // Without force, an unchanged source index leaves the pane's text alone.
    if (!force && set.current_source_index == applied.current_source_index)
        return true;
    std::string text;
    if (ConfiguredSources() >= 2 && work.ribbon_category == 0)
    {
        text = "Multi Input\n";
    }
    else if (work.Stat().file_playback != 0)
    {
        text = "KVSDI File Input\n";
    }
    else
    {
        // Index 0 or below shows record 1, not record 0 as SourceSlot alone would give.
        const int s = work.current_source_index <= 0 ? 1 : SourceSlot(work.current_source_index);
        const SourceRecord& src = applied.sources[s];
        if (src.card_port < kFileSourcePort)
            text = FormatText(IsUsbType(src.card_type) ? "KVU-%d, Port %d" : "KVA-%d, Port %d", src.card_type,
                              src.card_port);
        else
            text = "KVSDI File";
    }
    // The loaded text serves as the format and has to take exactly one string.
    StatusBarModel().SetText(ID_STATUS_SOURCE, FormatText(m_App.LoadString(IDS_SOURCE_PANE), text.c_str()));
    return true;
}

bool CMainFrame::UpdateStatusBar(StatInfo_& status)
{
    const ParSet& applied = m_App.Applied();
    const int n = ConfiguredSources();
    StatusBar& bar = StatusBarModel();
    // A negative rate leaves the rate and dropped-frame panes as they are; the CPU load is updated
    // regardless.
    status.displayed_rate = status.analysis_rate;
    if (status.displayed_rate >= 0)
    {
        bar.SetText(ID_STATUS_FPS, applied.ribbon_category == 0 && n >= 2
                                       ? std::string("FPS: ---")
                                       : FormatText(m_App.LoadString(IDS_FPS), status.displayed_rate));
        const long long dropped = static_cast<long long>(status.frames_skipped) + status.frames_dropped + status.frames_lost;
        // The placeholder is widened in the loaded text to match the 64-bit sum. A text without
        // "%02d" is used as it stands, so its placeholder must already fit.
        std::string format = m_App.LoadString(IDS_DROPPED_FRAMES);
        // The counters are 64-bit.
        if (const auto at = format.find("%02d"); at != std::string::npos)
            format.replace(at, 4, "%02lld");
        bar.SetText(ID_STATUS_DROPPED, FormatText(format, dropped));
    }
    bar.SetText(ID_STATUS_CPU, FormatText(m_App.LoadString(IDS_CPU_LOAD), status.cpu_load));
    ++status.refresh_ticks;
    return true;
}

// Does two jobs. While the applied view mode is already 9 it watches whether the quad split is
// possible and adapts the layout; on entry from another view it rebuilds the panes from the source
// combos.
void CMainFrame::RefreshInputSelect(int& sel)
{
    ParSet& work = m_App.Working();
    ParSet& applied = m_App.Applied();
    work.view_mode = 9;
    work.freeze = 0;
    work.original_size = 0;
    if (applied.view_mode == 9)
    {
        const int n = ConfiguredSources();
        const StatInfo_& st = work.Stat();
        auto qualifies = [&](int s) {
            const KvVidStdInfo& info = st.pane_vid_std_info[s];
            return info.m_VidStd >= 54 && info.m_VidStd <= 77 && !info.m_IsInterlaced;
        };
        // The quad split needs these four panes configured, progressive, of the same standard as
        // pane 1 and on different port numbers. The inner loop compares a pane with those before
        // it: with ports 1, 2, 3, 2 the last pane fails against pane 2.
        const int quad[4] = {1, 2, 4, 5};
        bool available = true;
        for (int i = 0; i < 4 && available; ++i)
        {
            const int s = quad[i];
            available = qualifies(s) && work.sources[s].configured != 0 &&
                        st.pane_vid_std_info[s].m_VidStd == st.pane_vid_std_info[quad[0]].m_VidStd;
            for (int j = 0; j < i && available; ++j)
                available = work.sources[s].card_port != work.sources[quad[j]].card_port;
        }
        if (available)
        {
            work.quad_split_available = 1;
            if (work.quad_link_4k != 0)
            {
                // The request is cleared so that it is carried out once. The applied value is set
                // to 0 because the command toggles against it and must switch quad link on here.
                work.quad_link_4k = 0;
                applied.quad_link_4k_on = 0;
                Commands().Execute(ID_QUAD_LINK_4K);
            }
        }
        else
        {
            work.quad_split_available = 0;
        }
        // Three or more sources get the overlay view, one or two the separate windows. Testing the
        // applied layout keeps this from being repeated once the change has been applied.
        if (n >= 3 && applied.view_quad_split == 0 && applied.quad_link_4k_on == 0)
            SetQuadOverlayView();
        else if (n >= 1 && n < 3 && applied.view_quad_split == 1 && applied.quad_link_4k_on == 0)
            SetQuadWindowsView();
        // The view is already showing, so the entry steps below are left out unless a call above
        // changed the working view mode.
        if (applied.view_mode == work.view_mode)
            return;
    }
    for (int k = 1; k <= 6; ++k)
    {
        SelectSource(k, true, true);
        const int chosen = ComboSelection(kSourceCombo + k) > 0 ? 1 : 0;
        // pane_view counts from 0 while sources and combos count from 1.
        work.pane_view[k - 1].show_pane = chosen;
        work.sources[k].configured = chosen;
    }
    // Entering "Input Select" leaves quad-link mode. The command toggles against the last-applied
    // value, so that value must still say "on": cleared first, the command would switch quad link on
    // again and take the special port of record 1 for a link port.
    if (applied.quad_link_4k_on != 0)
        Commands().Execute(ID_QUAD_LINK_4K);
    work.picture_mode = 4;
    if (applied.view_mode != 0)
        work.view_quad_split = applied.view_quad_split == 1 || applied.view_quad_split == 2 ? 1 : 0;
    work.input_select_state = 0;
    SelectAnalysisSource();
    UpdateCategoryVisibility();
    (void)sel;
}

void CMainFrame::RefreshAnalyser(int& sel)
{
    ParSet& work = m_App.Working();
    ParSet& applied = m_App.Applied();
    work.original_size = 0;
    // The applied set still holds the previous category, which shows that the user comes from
    // Input Select. With one source or quad link, record 1 is analysed; sel takes this back to the
    // caller, which copies that record into the shown panes.
    if (applied.ribbon_category == 0 && (work.chosen_source_count == 1 || work.quad_link_4k_on != 0))
    {
        work.input_select_state = 1;
        work.current_source_index = 1;
        sel = 1;
    }
    // With audio_on at 0 the source becomes 0; with 1 it stays.
    work.audio_source = work.audio_source * work.audio_on;
    work.view_mode = 10;
    work.picture_mode = 4;
    const int slot = std::clamp(applied.input_select_state, 0, StatInfo_::kPanes - 1);
    if (work.Stat().pane_vid_std_info[slot].m_VidStd != applied.Stat().pane_vid_std_info[slot].m_VidStd)
        FillVideoPaneSettings();
    // The rest belongs to entering the analyser and is skipped once the view has accepted mode 10.
    if (applied.view_mode == 10)
        return;
    if (work.peak_meter_groups > 0)
    {
        // The stored group count moves back into channels and is zeroed, so this happens once.
        work.channels = work.peak_meter_groups;
        work.peak_meter_groups = 0;
    }
    bool anySelected = false;
    for (int k = 1; k <= 6; ++k)
        if (ComboSelection(kPaneTypeCombo + k) > 0)
        {
            anySelected = true;
            if (ComboText(kPaneTypeCombo + k) == "Video")
                FillVideoPaneSettings();
        }
    // Existing choices in the combos win. Only when all six are empty are the types and settings
    // restored from the names stored in the applied panes.
    if (anySelected)
    {
        for (int k = 1; k <= 6; ++k)
            SelectPaneType(k, false, true);
        return;
    }
    for (int k = 1; k <= 6; ++k)
    {
        // The type is restored before the setting. For pane 1 the video settings are filled in
        // between, before its stored setting name is selected.
        PaneRecord& pane = applied.panes[k];
        SelectComboText(kPaneTypeCombo + k, std::u16string(FieldText(pane.pane_type_name)));
        pane.pane_type = 0;
        SelectPaneType(k, true, true);
        if (k == 1)
            FillVideoPaneSettings();
        SelectComboText(kPaneSettingCombo + k, std::u16string(FieldText(pane.pane_setting_name)));
        SelectPaneSetting(k, true);
    }
}

void CMainFrame::RefreshRibbonCategory()
{
    const int idx = ActiveCategoryIndex();
    if (idx < 0)
        return;
    ParSet& work = m_App.Working();
    ParSet& applied = m_App.Applied();
    // Taken before the category code runs; RefreshAnalyser may change it to 1.
    int sel = std::max(work.current_source_index, 0);
    work.ribbon_category = idx;
    auto paneTypes = [&work](std::initializer_list<int> types) {
        int k = 1;
        for (int t : types)
            work.panes[k++].pane_type = t;
    };
    switch (idx)
    {
    case 0:
        RefreshInputSelect(sel);
        break;
    case 1:
        RefreshAnalyser(sel);
        break;
    case 2:
        work.layout_modify = 0;
        if (applied.layout_index >= 2)
            work.layout_index = 0;
        work.view_mode = 3;
        work.picture_mode = 16;
        work.show_vectorscope = 1;
        paneTypes({work.panes[1].pane_type, 1, 0, 12, 0, 0});
        if (applied.Stat().input_vid_std_info.m_Is4k)
            work.show_anc_table = 0;
        // Follows the 4K test, which may have switched the table off: show_anc_table 1 gives type
        // 13, 0 gives type 0, and type 0 hides the pane below. The list above just passes pane 1's
        // type through.
        work.panes[1].pane_type = work.show_anc_table * 13;
        break;
    case 3:
        work.original_size = 0;
        UpdateCategoryVisibility();
        // Sets bit 8 and clears bit 4, leaving the others: 5 becomes 9.
        work.highlight_mode = (work.highlight_mode | 8) & ~4;
        work.anc_current_packet = 1;
        work.view_mode = 4;
        work.picture_mode = 16;
        work.info_pane_sdi_mode = 0;
        paneTypes({13, 1, 0, 13, 0, 0});
        break;
    case 4:
        work.view_mode = 12;
        work.original_size = 0;
        paneTypes({13, 0, 0, 0, 0, 0});
        break;
    case 5:
        work.view_mode = 8;
        work.original_size = 0;
        paneTypes({13, 13, 0, 0, 0, 0});
        break;
    // The remaining categories hold settings and keep the current view mode and pane types.
    default:
        break;
    }
    if (work.ribbon_category != 0)
    {
        const SourceRecord& from = applied.sources[SourceSlot(sel)];
        for (int k = 1; k <= 6; ++k)
        {
            const bool shown = work.panes[k].pane_type > 0;
            work.pane_view[k - 1].show_pane = shown ? 1 : 0;
            // Shown panes all get the same source. The copy ends after the file path, so the
            // output device fields behind it keep their values.
            if (shown)
                std::memcpy(static_cast<void*>(&work.sources[k]), &from, SourceRecord::kIdentityBytes);
        }
    }
    // If the view refuses the new mode, the applied mode stays behind and the next refresh tries
    // again. The call is nested because a tick is already running.
    if (work.view_mode != applied.view_mode)
    {
        UpdateCategoryVisibility();
        RecalcRibbonLayout();
        ApplySettings(work, false, true);
    }
}
