// Pane types and settings of the "Analyser" category, the on-screen display controls and the quad
// views.

#include "CMainFrame.h"

#include "CZivraApp.h"
#include "CommandPatterns.h"
#include "RibbonLayout.h"

#include <PaneType.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
// Panes are numbered 1 to kPanes. The number itself indexes panes[] and sources[] and is added to
// the ribbon id bases, while pane_view[] counts from 0 and takes pane - 1. Local arrays have
// kPanes + 1 entries so that the same number fits; entry 0 stays unset and must not be read.
constexpr int kPanes = 6;

// Returns the position in kPaneTypeNames, not the type code; callers read the code from that row.
// An unknown name gives -1.
int PaneTypeRow(std::string_view name)
{
    for (size_t i = 0; i < std::size(kPaneTypeNames); ++i)
        if (kPaneTypeNames[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// The last setting row with a name, or -1.
int LastSettingRow(std::string_view name)
{
    int row = -1;
    // There is no break, so a later match replaces an earlier one: a name found in rows 3 and 9
    // gives 9.
    for (size_t i = 0; i < std::size(kPaneSettingNames); ++i)
        if (kPaneSettingNames[i].name == name)
            row = static_cast<int>(i);
    return row;
}

// Types that may be chosen in several panes at once. SelectPaneType takes the other types out of
// the remaining panes' lists as soon as one pane uses them.
bool OfferedToAll(std::string_view name)
{
    return name == "Audio Meter" || name == "Histogram";
}
} // namespace

// Stores the type chosen in the pane's box, refills its setting list, then rebuilds the type lists
// of all panes so that a type in use is not offered twice. With rebuild false the setting list is
// left alone; with noApply true the changes wait in the working set for a later Apply.
void CMainFrame::SelectPaneType(int pane, bool rebuild, bool noApply)
{
    if (pane < 1 || pane > kPanes)
        return;
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    RibbonModel& ribbon = Ribbon();

    // The chosen types are read before the lists are emptied further down, because the selections
    // are restored from these rows. A pane without a selection gets -1. If that is the pane being
    // changed, its record stays as it is and only the lists are rebuilt.
    int row[kPanes + 1];
    for (int j = 1; j <= kPanes; ++j)
        row[j] = ComboSelection(ID_PANE_TYPE_BASE + j) >= 0 ? PaneTypeRow(ComboText(ID_PANE_TYPE_BASE + j)) : -1;
    if (row[pane] >= 0)
    {
        // The comparison is with the applied type, so a type stored earlier with noApply still
        // counts as a change here.
        const int32_t old = applied.panes[pane].pane_type;
        const int32_t now = kPaneTypeNames[row[pane]].code;
        work.panes[pane].pane_type = now;
        if (now == 0)
        {
            work.pane_view[pane - 1].show_pane = 0;
        }
        else
        {
            work.pane_view[pane - 1].show_pane = 1;
            // A pane that becomes visible takes over the identity of the current source. The index
            // is clamped because it may lie outside the source records, and only the first
            // kIdentityBytes are copied, so the rest of the pane's own record survives.
            const int from = std::clamp(work.current_source_index, 0, ParSetImage::kSources - 1);
            std::memcpy(static_cast<void*>(&work.sources[pane]), &applied.sources[from], SourceRecord::kIdentityBytes);
        }

        // Setting codes in use, gathered before the list of this pane is emptied, since its own
        // selection is among them.
        int kept[kPanes + 1];
        for (int j = 1; j <= kPanes; ++j)
        {
            const int r = ComboSelection(ID_PANE_SETTING_BASE + j) >= 0 ? LastSettingRow(ComboText(ID_PANE_SETTING_BASE + j)) : -1;
            kept[j] = r >= 0 ? kPaneSettingNames[r].setting : -1;
        }
        RibbonElement* settings = ribbon.FindById(ID_PANE_SETTING_BASE + pane);
        if (now != old && rebuild && settings)
        {
            settings->RemoveAllItems();
            // Runs parallel to the list items: codes[i] is the setting of item i, which turns the
            // picked position back into a code.
            std::vector<int32_t> codes;
            for (const PaneSettingName& s : kPaneSettingNames)
                if (s.type == now)
                {
                    settings->AddItem(std::string(s.name));
                    codes.push_back(s.setting);
                }
            // An ancillary data pane starts with the first setting not yet in use, other types
            // with their first one. If the first two settings are taken, pick becomes 2; if all
            // are taken, it stays 0. The search begins at kept[1] because kept[0] is unset.
            int pick = 0;
            if (now == PaneType::AncData)
                for (size_t i = 0; i < codes.size(); ++i)
                    if (std::find(std::begin(kept) + 1, std::end(kept), codes[i]) == std::end(kept))
                    {
                        pick = static_cast<int>(i);
                        break;
                    }
            // The code is stored only once the item could be selected, so the record and the box
            // change together.
            if (settings->SelectItem(pick))
                work.panes[pane].pane_setting = codes[static_cast<size_t>(pick)];
        }
    }

    // Each list starts again from the whole table, so that a type just given up by one pane can be
    // chosen in the others.
    for (int m = 1; m <= kPanes; ++m)
    {
        RibbonElement* list = ribbon.FindById(ID_PANE_TYPE_BASE + m);
        if (!list)
            continue;
        list->RemoveAllItems();
        for (const PaneTypeName& t : kPaneTypeNames)
            list->AddItem(std::string(t.name));
    }
    for (int m = 1; m <= kPanes; ++m)
    {
        RibbonElement* list = ribbon.FindById(ID_PANE_TYPE_BASE + m);
        if (!list)
            continue;
        for (int j = 1; j <= kPanes; ++j)
        {
            // A pane's own type stays in its list. Row 0 and a missing selection (-1) remove
            // nothing, so the first table row is offered everywhere.
            if (j == m || row[j] <= 0)
                continue;
            const std::string_view name = kPaneTypeNames[row[j]].name;
            if (!OfferedToAll(name))
                list->DeleteItem(list->FindItem(std::string(name)));
        }
        // Selected by name, because the deletions have shifted the positions: row 5 is item 3 once
        // two rows before it are gone.
        if (row[m] >= 0)
            list->SelectItem(list->FindItem(std::string(kPaneTypeNames[row[m]].name)));
    }
    ribbon.Touch();
    // Reads the pane types and show flags written above and updates settings_available, so it has
    // to run after them and before Apply.
    UpdateCategoryVisibility();
    if (!noApply)
        Apply();
}

// Stores the setting chosen in the pane's box. For ancillary data or blank settings, or without a
// match, it also rebuilds the setting lists of all ancillary data panes, so that a setting used by
// one is not offered to another.
void CMainFrame::SelectPaneSetting(int pane, bool noApply)
{
    if (pane < 1 || pane > kPanes)
        return;
    ParSet& work = m_App.Working();
    RibbonModel& ribbon = Ribbon();
    bool done = false;
    if (ComboSelection(ID_PANE_SETTING_BASE + pane) >= 0)
    {
        const std::string name = ComboText(ID_PANE_SETTING_BASE + pane);
        for (const PaneSettingName& s : kPaneSettingNames)
        {
            if (s.name != name)
                continue;
            work.panes[pane].pane_setting = s.setting;
            // Other types end the search at the first match and need no list rebuild. For these
            // two the loop runs on, so the last row with that name decides, in line with
            // LastSettingRow.
            if (s.type != PaneType::AncData && s.type != PaneType::Blank)
            {
                done = true;
                break;
            }
        }
    }
    if (!done)
    {
        // Holds table rows here, not setting codes as in SelectPaneType, and is read before any
        // list is emptied.
        int kept[kPanes + 1];
        for (int j = 1; j <= kPanes; ++j)
            kept[j] = ComboSelection(ID_PANE_SETTING_BASE + j) >= 0 ? LastSettingRow(ComboText(ID_PANE_SETTING_BASE + j)) : -1;
        for (int j = 1; j <= kPanes; ++j)
        {
            if (work.panes[j].pane_type != PaneType::AncData)
                continue;
            RibbonElement* list = ribbon.FindById(ID_PANE_SETTING_BASE + j);
            if (!list)
                continue;
            list->RemoveAllItems();
            for (const PaneSettingName& s : kPaneSettingNames)
                if (s.type == PaneType::AncData)
                    list->AddItem(std::string(s.name));
            // Row 0 is never removed, so its setting can be chosen in several panes.
            for (int i = 1; i <= kPanes; ++i)
                if (i != j && kept[i] > 0)
                    list->DeleteItem(list->FindItem(std::string(kPaneSettingNames[kept[i]].name)));
            if (kept[j] >= 0)
                list->SelectItem(list->FindItem(std::string(kPaneSettingNames[kept[j]].name)));
        }
        ribbon.Touch();
    }
    if (!noApply)
        Apply();
}

// Works from the text shown in the type boxes, not from the stored pane types, and puts each
// "Video" pane back to its first setting. It does not apply; the new settings go out with the next
// Apply.
void CMainFrame::FillVideoPaneSettings()
{
    ParSet& work = m_App.Working();
    for (int j = 1; j <= kPanes; ++j)
    {
        if (ComboText(ID_PANE_TYPE_BASE + j) != "Video")
            continue;
        RibbonElement* list = Ribbon().FindById(ID_PANE_SETTING_BASE + j);
        if (!list)
            continue;
        list->RemoveAllItems();
        for (const char* name : {"Frame", "Field 1", "Field 2", "Field 1+2"})
            list->AddItem(name);
        // Item 0 is "Frame", so the box and the stored setting agree; reordering the names above
        // would break that.
        list->SelectItem(0);
        work.panes[j].pane_setting = PaneSetting::Frame;
    }
    Ribbon().Touch();
    UpdateCategoryVisibility();
}

// view_quad_split is 1 for this view, 0 for the separate windows and 2 for the state switched by
// ID_QUAD_SPLIT. Nothing is applied if 1 is already in force.
void CMainFrame::SetQuadOverlayView()
{
    ParSet& work = m_App.Working();
    const int32_t was = m_App.Applied().view_quad_split;
    work.view_quad_split = 1;
    if (was != 1)
        Apply();
}

void CMainFrame::SetQuadWindowsView()
{
    ParSet& work = m_App.Working();
    work.view_quad_split = 0;
    for (int j = 1; j <= kPanes; ++j)
    {
        // Takes a stored file path again without a dialog and leaves applying to the single call
        // after the loop.
        SelectSource(j, true, true);
        const SourceRecord& rec = work.sources[j];
        // SelectSource returns early when a slot has no box or no selection, without touching
        // show_pane, so the flag is derived from the record here.
        work.pane_view[j - 1].show_pane = rec.card_type > 0 && rec.card_port > 0 && rec.configured != 0 ? 1 : 0;
    }
    Apply();
}

void CMainFrame::RegisterPaneCommands()
{
    using namespace CommandPattern;
    CommandRouter& c = Commands();
    // The handlers keep references to both sets, so Working() and Applied() must go on returning
    // the same objects for as long as the handlers are registered.
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    for (int k = 1; k <= kPanes; ++k)
    {
        c.OnCommand(ID_PANE_TYPE_BASE + k, [this, k] {
            // The type goes first: it may refill the setting list and select an entry, which
            // SelectPaneSetting then reads.
            SelectPaneType(k, true, false);
            SelectPaneSetting(k, false);
        });
        c.OnCommand(ID_PANE_SETTING_BASE + k, [this, k] { SelectPaneSetting(k, false); });
        c.OnUpdate(ID_PANE_SETTING_BASE + k,
                   [&applied, k](CommandUi& ui) { ui.enabled = applied.pane_view[k - 1].show_pane != 0; });
    }
    // The update pass serves as a timer for hovering. One pane's handler is enough, since
    // PollHover covers all six.
    c.OnUpdate(ID_PANE_TYPE_BASE + 1, [this](CommandUi&) {
        if (ActiveCategoryIndex() == 1)
            PollHover(false);
    });

    // The OSD items of the pane records 0 to 5.
    auto items = [&work](int item, auto&& set) {
        for (int p = 0; p <= 5; ++p)
            set(work.panes[p].osd_items[item]);
    };
    // Item 1 of osd_items belongs to the signal type, item 3 to the captions and item 0 to the
    // audio meter. The switch has to be copied into the pane records as well as kept in its own
    // field.
    c.OnCommand(ID_OSD_SIGNAL_TYPE, [this, &work, &applied, items] {
        const int32_t on = Toggle(work.signal_type, applied.signal_type);
        items(1, [on](OsdItem& i) { i.on = static_cast<uint8_t>(on); });
        Apply();
    });
    c.OnUpdate(ID_OSD_SIGNAL_TYPE, [&work](CommandUi& ui) { SetCheck(ui, work.signal_type != 0); });
    // Captions reach the engine with the next tick.
    c.OnCommand(ID_OSD_CC608, [&work, &applied, items] {
        const int32_t on = Toggle(work.cc608, applied.cc608);
        items(3, [on](OsdItem& i) { i.on = static_cast<uint8_t>(on); });
    });
    c.OnUpdate(ID_OSD_CC608, [&work](CommandUi& ui) { SetCheck(ui, work.cc608 != 0); });
    c.OnCommand(ID_OSD_AUDIO_METER, [this, &work, &applied, items] {
        const int32_t on = Toggle(work.audio_meter, applied.audio_meter);
        items(0, [on](OsdItem& i) { i.on = static_cast<uint8_t>(on); });
        Apply();
    });
    c.OnUpdate(ID_OSD_AUDIO_METER, [&work](CommandUi& ui) { SetCheck(ui, work.audio_meter != 0); });
    c.OnCommand(ID_OSD_OVERLAY, [this, &work, &applied, items] {
        // Decided from the applied value: 1 becomes 2 and anything else, 0 included, becomes 1.
        // The mode goes to items 0 to 3, whereas the opacity below also reaches item 4.
        work.overlay = applied.overlay == 1 ? 2 : 1;
        const int32_t mode = work.overlay;
        for (int item = 0; item <= 3; ++item)
            items(item, [mode](OsdItem& i) { i.mode = mode; });
        Apply();
    });
    c.OnUpdate(ID_OSD_OVERLAY, [&work, &applied](CommandUi& ui) {
        SetCheck(ui, applied.overlay == 2);
        ui.enabled = work.signal_type != 0 || work.card_port_osd != 0 || work.cc608 != 0 || work.audio_meter != 0;
    });
    c.OnCommand(ID_OSD_OPACITY, [this, &work, items] {
        const RibbonElement* slider = Ribbon().FindById(ID_OSD_OPACITY);
        if (!slider)
            return;
        const int32_t pos = slider->position;
        work.opacity = pos;
        for (int item = 0; item <= 4; ++item)
            items(item, [pos](OsdItem& i) { i.opacity = pos; });
        Apply();
    });
    c.OnUpdate(ID_OSD_OPACITY, [&applied](CommandUi& ui) { ui.enabled = applied.overlay == 2; });

    c.OnCommand(ID_QUAD_SPLIT, [this, &work, &applied] {
        // Switches between 2 and 0; coming from the overlay view, 1 becomes 2.
        work.view_quad_split = applied.view_quad_split == 2 ? 0 : 2;
        Apply();
    });
    c.OnUpdate(ID_QUAD_SPLIT, [&work](CommandUi& ui) {
        ui.enabled = work.quad_split_available != 0;
        SetCheck(ui, work.view_quad_split == 2 && work.quad_split_available != 0);
    });
}
