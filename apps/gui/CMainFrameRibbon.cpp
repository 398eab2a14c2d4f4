// The ribbon of the main frame: building it, rebuilding "Input Select", showing and hiding
// categories, and finding its controls.

#include "CMainFrame.h"

#include "CZivraApp.h"
#include "RibbonLayout.h"
#include "ZivraStrings.h"

#include <RecordText.h>

namespace
{
// Size of the visibility table. Indexes 7 to 10 are never set there, so those categories stay
// hidden whenever the table is applied.
constexpr int kCategoryCount = 11;

// Port codes that stand for four ports at once. kPortCodeSpecial is not among them, unlike in
// IsGroupFlagPort of the source code.
bool IsQuadGroupPort(int32_t port)
{
    return port == kPortCodeQuadGroup1 || port == kPortCodeQuadGroup2 || port == kPortCodeQuadGroup3;
}
} // namespace

// The name is remembered even if the ribbon has no such category yet, so this may be called before
// BuildRibbon, which then selects it.
void CMainFrame::SetActiveCategory(const std::string& name)
{
    if (const int i = Ribbon().FindCategory(name); i >= 0)
        Ribbon().SetActiveCategory(i);
    m_ActiveCategory = name;
}

// Falls back to the remembered name while the ribbon has no categories.
std::string CMainFrame::ActiveCategory() const
{
    return Ribbon().CategoryCount() > 0 ? Ribbon().ActiveCategoryName() : m_ActiveCategory;
}

// Returns false if the bar cannot be created, before any handler is registered. The rows must be
// added first, because selecting the remembered category and computing the visibility both work on
// existing categories.
bool CMainFrame::BuildRibbon()
{
    RibbonModel& ribbon = Ribbon();
    if (!ribbon.Create(ID_RIBBON_BAR))
        return false;
    ribbon.SetPrintPreview(false);
    ribbon.SetKeyTips(false);

    RibbonApplicationMenu& menu = ribbon.ApplicationMenu();
    menu.bitmap = kRibbonAppBitmap;
    menu.tooltip = m_App.LoadString(131);
    menu.width = 45;
    menu.height = 45;
    menu.mainCategory = m_App.LoadString(132);
    RibbonElement separator;
    separator.kind = RibbonKind::Separator;
    menu.elements.push_back(separator);
    RibbonElement about;
    about.kind = RibbonKind::Button;
    about.id = ID_APP_ABOUT;
    about.caption = m_App.LoadString(148);
    about.image = 0;
    menu.elements.push_back(about);
    // Starts as a copy, so the button kind carries over and only id, caption and image differ.
    RibbonElement exit = about;
    exit.id = ID_APP_EXIT;
    exit.caption = m_App.LoadString(129);
    exit.image = 2;
    menu.bottomElements.push_back(exit);

    const RibbonContext ctx{[this](int id) { return m_App.LoadString(id); }, m_App.Working()};
    AddRibbonRows(ribbon, RibbonTable(), ctx);
    if (!m_ActiveCategory.empty())
        SetActiveCategory(m_ActiveCategory);
    RegisterRibbonCommands();
    UpdateCategoryVisibility();
    return true;
}

// Saves the selections, throws away the panels of category 0, builds them again for the given
// number of sources and restores the selections. Does nothing before the ribbon has categories.
void CMainFrame::RebuildInputSelect(int sources)
{
    RibbonModel& ribbon = Ribbon();
    if (ribbon.CategoryCount() == 0)
        return;
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();

    bool capable = false;
    bool group = false;
    for (int s = 0; s <= 5; ++s)
    {
        const SourceRecord& rec = work.sources[s];
        if (rec.configured == 0)
            continue;
        // quadlink_capable holds the fourth field of the source key, so it is compared with a key
        // value and not with zero.
        capable = capable || rec.quadlink_capable == kQuadLinkCapableKey;
        group = group || IsQuadGroupPort(rec.card_port);
    }
    // A capable source counts only if the inventory reports more than one port, while a group port
    // is enough by itself. With a port count of 1, a capable source alone gives false.
    const bool fourK = (applied.Stat().device_inventory.port_count > 1 && capable) || group;

    // Read before the panels go, as the boxes go with them. A missing box or selection (-1)
    // becomes 0, the "-" entry.
    int sel[7] = {};
    for (int k = 1; k <= 6; ++k)
        sel[k] = std::max(ComboSelection(ID_SOURCE_BASE + k), 0);
    const RibbonElement* pair = ribbon.FindById(ID_CHANNEL_PAIR);
    // Only the index is kept, because the element may disappear with its panel; it is looked up
    // again at the end.
    const int pairSel = pair ? pair->selection : -1;

    RibbonCategory& category = ribbon.Category(0);
    while (!category.panels.empty())
        category.panels.pop_back();
    RibbonContext ctx{[this](int id) { return m_App.LoadString(id); }, work};
    ctx.sources = sources;
    ctx.fourK = fourK;
    ctx.group = group;
    AddRibbonRows(ribbon, InputSelectTable(), ctx, &category);
    // For a count outside 1 to 4, such as 5, the first panel stays but loses its elements.
    if ((sources < 1 || sources > 4) && !category.panels.empty())
        category.panels.front().elements.clear();

    for (int k = 1; k <= 6; ++k)
    {
        // A new box is empty, so it has to be filled before its old selection can be restored.
        // While the inventory is not ready it stays empty, and the update handler tries again
        // later.
        FillSourceList(k);
        RibbonElement* box = ribbon.FindById(ID_SOURCE_BASE + k);
        if (!box)
            continue;
        box->SelectItem(sel[k]);
        const std::string text = box->SelectedText();
        RibbonElement* button = ribbon.FindById(ID_ANALYSE_BASE + k);
        // The analyse button of a slot carries the name of the slot's source.
        if (button && box->selection >= 0)
            button->caption = text;
    }

    if (RibbonElement* audio = ribbon.FindById(ID_AUDIO_SOURCE))
    {
        audio->RemoveAllItems();
        for (int k = 1; k <= 6; ++k)
        {
            const RibbonElement* box = ribbon.FindById(ID_SOURCE_BASE + k);
            if (box && box->selection > 0 && box->SelectedText() != "-")
                audio->AddItem(box->SelectedText());
        }
        audio->SelectItem(work.audio_source - 1);
        // Added last, so that the source entries keep their positions, and only if there is more
        // than one source to move between.
        if (work.chosen_source_count > 1)
            audio->AddItem("Mouse Over");
    }
    if (RibbonElement* p = ribbon.FindById(ID_CHANNEL_PAIR); p && pairSel >= 0)
        p->SelectItem(pairSel);
    ribbon.Touch();
    ribbon.RecalcLayout();
}

// Derives the visible categories from the active one and works out settings_available from the
// panes on show. It reads the boxes and the working set, so callers run it after changing them.
void CMainFrame::UpdateCategoryVisibility()
{
    RibbonModel& ribbon = Ribbon();
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    bool visible[kCategoryCount] = {};
    visible[0] = true;
    // Cleared on each call, also when the function returns early below; the flags are only ever
    // raised afterwards.
    for (int32_t& f : work.settings_available)
        f = 0;
    const int a = ActiveCategoryIndex();
    // Categories 4 and 5 are opened up only while 3 is active. Going on from here would leave them
    // out of the table and hide the category the user is in.
    if (a == 4 || a == 5)
        return;
    if (a == 0)
    {
        work.chosen_source_count = CountChosenSources();
        // On "Input Select" the next category needs exactly one chosen source, or the 4K quad
        // link. With none or two chosen, only category 0 stays visible.
        visible[1] = work.chosen_source_count == 1 || work.quad_link_4k_on != 0;
    }
    else
    {
        visible[1] = visible[2] = visible[3] = visible[6] = true;
        if (a == 3)
        {
            // The selected ancillary type opens one extra category: 10 and 14 show category 5, 21
            // to 29 show category 4, and a type such as 20 shows neither.
            const int type = applied.Stat().selected_anc_type;
            if (type == 10 || type == 14)
                visible[5] = true;
            if (type >= 21 && type <= 29)
                visible[4] = true;
        }
        else if (a == 2)
        {
            work.settings_available[0] = 1;
        }
        else if (a == 1)
        {
            for (int k = 1; k <= 6; ++k)
            {
                // Hidden panes do not count. The flags add up over the others: shown panes of
                // types 1 and 13 raise flags 0 and 3.
                if (work.pane_view[k - 1].show_pane == 0)
                    continue;
                switch (work.panes[k].pane_type)
                {
                case 1:
                    work.settings_available[0] = 1;
                    break;
                case 2:
                case 4:
                case 5:
                case 6:
                    work.settings_available[2] = 1;
                    break;
                case 3:
                case 8:
                case 9:
                case 10:
                case 11:
                    work.settings_available[1] = 1;
                    break;
                case 13:
                    work.settings_available[3] = 1;
                    break;
                default:
                    break;
                }
            }
        }
    }
    for (int i = 0; i < kCategoryCount && i < ribbon.CategoryCount(); ++i)
        ribbon.ShowCategory(i, visible[i]);
    ribbon.RecalcLayout();
}

// -1 covers a missing element, one that is not a combo box and a box without a selection, so
// callers cannot tell these apart.
int CMainFrame::ComboSelection(int id) const
{
    const RibbonElement* e = Ribbon().FindById(id);
    return e && e->kind == RibbonKind::ComboBox ? e->selection : -1;
}

std::string CMainFrame::ComboText(int id) const
{
    const RibbonElement* e = Ribbon().FindById(id);
    return e && e->kind == RibbonKind::ComboBox ? e->SelectedText() : std::string();
}

// Ribbon items are kept as UTF-8, so the text is converted before the search.
void CMainFrame::SelectComboText(int id, const std::u16string& text)
{
    RibbonElement* e = Ribbon().FindById(id);
    if (e && e->kind == RibbonKind::ComboBox)
        e->SelectItem(e->FindItem(Utf16ToUtf8(text)));
}

void CMainFrame::RecalcRibbonLayout()
{
    Ribbon().RecalcLayout();
}

int CMainFrame::CountChosenSources() const
{
    int n = 0;
    // Item 0 of a source box is "-", which is why only selections above 0 count.
    for (int k = 1; k <= 6; ++k)
        if (ComboSelection(ID_SOURCE_BASE + k) > 0)
            ++n;
    return n;
}

// Sends the whole working set, so changes left there by calls with noApply go out as well.
bool CMainFrame::Apply()
{
    return ApplySettings(m_App.Working(), false, false);
}

// The handlers capture this frame, so it has to live as long as the router can call them.
void CMainFrame::RegisterRibbonCommands()
{
    CommandRouter& c = Commands();
    c.OnCommand(ID_APP_EXIT, [this] {
        m_App.CloseMainWindow();
        m_App.ExitProcess(0);
    });
    // The line and sample sliders and the two reset buttons are always enabled.
    for (int id : {4000, 3200, 633, 641})
        c.OnUpdate(id, [](CommandUi& ui) { ui.enabled = true; });
    RegisterSourceCommands();
    RegisterPaneCommands();
    RegisterInputSelectCommands();
}
