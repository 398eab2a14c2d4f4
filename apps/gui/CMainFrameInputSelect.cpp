// The "Input Select" commands: adding and removing sources, the "Start Analyser" buttons, the
// quad-link 4K switch and its video mapping, and full screen.

#include "CMainFrame.h"

#include "CZivraApp.h"
#include "CommandPatterns.h"
#include "RibbonLayout.h"
#include "ZivraStrings.h"

namespace
{
// The slots that have a "Start Analyser" button. Slot 3 is left out, so the third and fourth
// sources sit in slots 4 and 5.
constexpr int kAnalysisSlots[] = {1, 2, 4, 5};
} // namespace

// Expects input_select_state to hold the wanted slot, or 0 for none, and opens category 1 or 0 to
// match. It does not send anything; OnAnalysisSource calls Apply afterwards.
void CMainFrame::SelectAnalysisSource()
{
    ParSet& work = m_App.Working();
    work.current_source_index = work.input_select_state;
    const int category = work.current_source_index != 0 ? 1 : 0;
    Ribbon().ShowCategory(category, true);
    Ribbon().SetActiveCategory(category);
    Ribbon().RecalcLayout();
}

// Refills the boxes after a rebuild. sel is indexed by slot, and 0 means that nothing was chosen;
// such a slot gets a default item if its list is long enough. With "-" and four ports, slot 2
// takes item 2 and slot 5 item 4.
void CMainFrame::RestoreSourceBoxes(const int (&sel)[7])
{
    for (int k = 1; k <= 6; ++k)
    {
        FillSourceList(k);
        RibbonElement* box = Ribbon().FindById(ID_SOURCE_BASE + k);
        if (!box)
            continue;
        if (sel[k] != 0)
        {
            box->SelectItem(sel[k]);
            continue;
        }
        const int items = static_cast<int>(box->items.size());
        if (k <= 2 && items > 2)
            box->SelectItem(k);
        else if (k >= 4 && items >= 3)
            box->SelectItem(k - 1);
        // Reached only by slots without a remembered choice. noApply is false here, since
        // AddSource makes no Apply call of its own.
        SelectSource(k, false, false);
    }
}

void CMainFrame::AddSource()
{
    ParSet& work = m_App.Working();
    work.source_count += 1;
    int sel[7] = {};
    // Must run before the rebuild, which replaces the boxes. A box that is not found gives -1,
    // stored as 0.
    for (int k = 1; k <= 6; ++k)
        sel[k] = std::max(ComboSelection(ID_SOURCE_BASE + k), 0);
    RebuildInputSelect(work.source_count);
    RestoreSourceBoxes(sel);
    if (work.source_count > 1 && work.chosen_source_count > 1)
        UpdateCategoryVisibility();
}

void CMainFrame::RemoveSource()
{
    ParSet& work = m_App.Working();
    work.source_count -= 1;
    int sel[7] = {};
    int chosen = 0;
    for (int k = 1; k <= 6; ++k)
    {
        const RibbonElement* box = Ribbon().FindById(ID_SOURCE_BASE + k);
        sel[k] = box ? std::max(box->selection, 0) : 0;
        if (box && box->selection != 0)
            ++chosen;
    }
    // Turns the number of chosen sources into the last used slot, skipping slot 3: 2 gives 2, 3
    // gives 4 and 4 gives 5.
    const int last = chosen <= 2 ? chosen : chosen + 1;
    if (RibbonElement* box = Ribbon().FindById(ID_SOURCE_BASE + last))
    {
        box->SelectItem(0);
        // Slot 1 is not released. For the others the record is cleared and applied while the box
        // still exists, before the rebuild.
        if (last == 2 || last == 4 || last == 5)
        {
            work.source_changed = 0;
            SelectSource(last, false, false);
            Apply();
        }
    }
    RebuildInputSelect(work.source_count);
    RestoreSourceBoxes(sel);
    if (work.source_count > 1 && work.chosen_source_count > 1)
        UpdateCategoryVisibility();
}

void CMainFrame::OnAnalysisSource(int slot)
{
    ParSet& work = m_App.Working();
    // Compares with the applied state, so pressing the button of the analysed slot releases it,
    // while a press the engine did not accept asks for the same slot again.
    work.input_select_state = m_App.Applied().input_select_state != slot ? slot : 0;
    SelectAnalysisSource();
    Apply();
}

void CMainFrame::OnQuadLink4K()
{
    ParSet& work = m_App.Working();
    const bool on = CommandPattern::Toggle(work.quad_link_4k_on, m_App.Applied().quad_link_4k_on) != 0;
    SourceRecord& first = work.sources[1];
    if (on)
    {
        // The ports are collected before anything is overwritten: slot 1 gives up its own port
        // just below, and the loop further down clears the rest.
        const int slots[4] = {1, 2, 4, 5};
        for (int i = 0; i < 4; ++i)
            first.group_ports[i] = work.sources[slots[i]].card_port;
        first.card_port = kPortCodeSpecial;
        first.port_group = 1;
        first.configured = 1;
        first.quad_mapping = work.mapping_quadrant == 1 ? 1 : 0;
        work.view_quad_split = 0;
        for (int s = 2; s <= 5; ++s)
        {
            SourceRecord& rec = work.sources[s];
            rec.port_group = 0;
            rec.configured = 0;
            rec.card_type = 0;
            rec.card_port = 0;
            rec.card_serial = 0;
            work.pane_view[s - 1].show_pane = 0;
        }
    }
    else
    {
        first.card_port = 0;
        first.port_group = 0;
        // The boxes still hold the choices made before quad link, so the records are rebuilt from
        // them. noApply is true because the single Apply at the end sends all slots together.
        for (int k = 1; k <= 5; ++k)
            SelectSource(k, false, true);
    }
    UpdateCategoryVisibility();
    Apply();
}

void CMainFrame::RegisterInputSelectCommands()
{
    using namespace CommandPattern;
    CommandRouter& c = Commands();
    // The handlers keep references to both sets and read them at each call, so the sets must
    // outlive the registered commands.
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();

    c.OnCommand(ID_ADD_SOURCE, [this] { AddSource(); });
    c.OnUpdate(ID_ADD_SOURCE, [&work](CommandUi& ui) { ui.enabled = work.source_count < 4; });
    c.OnCommand(ID_REMOVE_SOURCE, [this] { RemoveSource(); });
    c.OnUpdate(ID_REMOVE_SOURCE, [&work](CommandUi& ui) { ui.enabled = work.source_count > 1; });

    for (int slot : kAnalysisSlots)
    {
        c.OnCommand(ID_ANALYSE_BASE + slot, [this, slot] { OnAnalysisSource(slot); });
        c.OnUpdate(ID_ANALYSE_BASE + slot, [this, &work, slot](CommandUi& ui) {
            ui.enabled = work.sources[slot].configured != 0 && work.quad_link_4k_on == 0;
            if (const RibbonElement* box = Ribbon().FindById(ID_SOURCE_BASE + slot))
            {
                ui.text = box->SelectedText();
                Ribbon().RecalcLayout();
            }
        });
    }

    c.OnCommand(ID_QUAD_LINK_4K, [this] { OnQuadLink4K(); });
    c.OnUpdate(ID_QUAD_LINK_4K, [&work](CommandUi& ui) {
        SetCheck(ui, work.quad_link_4k_on != 0);
        // Stays enabled while quad link is on, even if the quadrants are no longer found;
        // otherwise it could not be switched off.
        ui.enabled = work.quad_split_available != 0 || work.quad_link_4k_on != 0;
    });
    for (int value : {0, 1})
    {
        const int id = value == 0 ? ID_MAPPING_2SI : ID_MAPPING_QUADRANT;
        c.OnCommand(id, [this, &work, value] {
            work.mapping_2si = value;
            work.sources[1].quad_mapping_2si = static_cast<uint8_t>(value);
            Apply();
        });
        c.OnUpdate(id, [&work, value](CommandUi& ui) {
            SetCheck(ui, work.mapping_2si == value);
            ui.enabled = work.quad_split_available == 0;
        });
    }

    c.OnCommand(ID_FULL_SCREEN, [this, &work, &applied] {
        Toggle(work.fullscreen, applied.fullscreen);
        Apply();
    });
    c.OnUpdate(ID_FULL_SCREEN, [this, &applied](CommandUi& ui) {
        Ribbon().RecalcLayout();
        // Shows the applied value, unlike the checks above, which show the working one.
        SetCheck(ui, applied.fullscreen != 0);
    });
    // Esc runs the same toggle, so it also enters full screen when the program is in a window.
    c.AddAccelerator("Esc", ID_FULL_SCREEN);
}
