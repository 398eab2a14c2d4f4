/*
 * Holds the ribbon's contents, answers lookups in them, and refreshes them from the command
 * handlers. Lookups by id or element data walk the visible categories through one shared search,
 * FindIn. The idle pass takes a list of ids from VisibleIds, asks the router about each one, and
 * copies the answer into the elements that carry the id. Structural changes made here raise the
 * revision through Touch, while the combo and slider operations on an element do not. Dump writes
 * the structure as text, one line per element.
 */
#include "RibbonModel.h"

#include "CommandRouter.h"

#include <algorithm>
#include <set>

// Removes one item and keeps the selection on the same text. With items A, B, C and selection 2
// (C), deleting index 0 leaves B, C and selection 1, still C. Deleting the selected item itself
// leaves nothing selected.
bool RibbonElement::DeleteItem(int index)
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return false;
    items.erase(items.begin() + index);
    if (selection == index)
        selection = -1;
    else if (selection > index)
        --selection;
    return true;
}

// An index of -1 is refused like any other bad one, so this cannot clear the selection.
bool RibbonElement::SelectItem(int index)
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return false;
    selection = index;
    return true;
}

// Compares the whole text, case included. Of several equal items the first is found.
int RibbonElement::FindItem(const std::string& itemText) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].text == itemText)
            return static_cast<int>(i);
    return -1;
}

std::string RibbonElement::SelectedText() const
{
    // The fields are public and can be set apart from each other, so the selection is checked
    // against the list before it is used.
    return selection >= 0 && selection < static_cast<int>(items.size()) ? items[static_cast<size_t>(selection)].text
                                                                         : std::string();
}

void RibbonElement::SetPosition(int pos)
{
    // The range may be given backwards, and std::clamp needs its lower bound first. With rangeMin
    // 100 and rangeMax 0, a position of 120 becomes 100 and -5 becomes 0.
    position = std::clamp(pos, std::min(rangeMin, rangeMax), std::max(rangeMin, rangeMax));
}

bool RibbonModel::Create(int barId)
{
    // Id 0 stands for "not created", so it cannot name a bar.
    if (m_BarId != 0 || barId == 0)
        return false;
    m_BarId = barId;
    Touch();
    return true;
}

// The first category added becomes the active one. The returned reference lasts only until the
// next AddCategory, which may move the vector's contents. The revision is raised before the caller
// has filled in any panels.
RibbonCategory& RibbonModel::AddCategory(std::string name, int colour)
{
    m_Categories.push_back({std::move(name), colour, true, {}});
    if (m_Active < 0)
        m_Active = 0;
    Touch();
    return m_Categories.back();
}

int RibbonModel::FindCategory(const std::string& name) const
{
    for (size_t i = 0; i < m_Categories.size(); ++i)
        if (m_Categories[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// A call that changes nothing leaves the revision alone, so the front-end is not made to rebuild.
// Hiding the active category does not move the active index.
void RibbonModel::ShowCategory(int index, bool show)
{
    if (index < 0 || index >= CategoryCount() || m_Categories[static_cast<size_t>(index)].visible == show)
        return;
    m_Categories[static_cast<size_t>(index)].visible = show;
    Touch();
}

// A hidden category is accepted too. Choosing the one that is already active succeeds without
// raising the revision.
bool RibbonModel::SetActiveCategory(int index)
{
    if (index < 0 || index >= CategoryCount())
        return false;
    if (m_Active != index)
    {
        m_Active = index;
        Touch();
    }
    return true;
}

std::string RibbonModel::ActiveCategoryName() const
{
    return m_Active >= 0 && m_Active < CategoryCount() ? m_Categories[static_cast<size_t>(m_Active)].name
                                                        : std::string();
}

// The one search behind the const and non-const lookups: Self carries the constness, and the
// return type follows it. The first match in tab order wins, so a control repeated in several
// categories is found in the first visible one. The application menu is not searched.
template <typename Self>
auto RibbonModel::FindIn(Self& self, int id, bool byData) -> decltype(self.FindById(0))
{
    for (auto& c : self.m_Categories)
    {
        if (!c.visible)
            continue;
        for (auto& p : c.panels)
            for (auto& e : p.elements)
                if (e.kind != RibbonKind::Separator && (byData ? e.elementData == id : e.id == id))
                    return &e;
    }
    return nullptr;
}

RibbonElement* RibbonModel::FindById(int id)
{
    // Id 0 means "no id" and is every element's default, so without this test it would match the
    // first element that was never given one.
    return id == 0 ? nullptr : FindIn(*this, id, false);
}

const RibbonElement* RibbonModel::FindById(int id) const
{
    return id == 0 ? nullptr : FindIn(*this, id, false);
}

RibbonElement* RibbonModel::FindByData(int elementData)
{
    // Elements that are not given data hold 0, so 0 must not count as a match.
    return elementData == 0 ? nullptr : FindIn(*this, elementData, true);
}

// Lists ids in tab order, then the menu's items, then its bottom buttons. An id repeated across
// these appears once, at its first place, so its handler is asked once per pass. Menu ids are
// included here although FindById does not find them.
std::vector<int> RibbonModel::VisibleIds() const
{
    std::vector<int> ids;
    std::set<int> seen;
    for (const RibbonCategory& c : m_Categories)
        if (c.visible)
            for (const RibbonPanel& p : c.panels)
                for (const RibbonElement& e : p.elements)
                    if (e.id != 0 && e.kind != RibbonKind::Separator && seen.insert(e.id).second)
                        ids.push_back(e.id);
    for (const RibbonElement& e : m_Menu.elements)
        if (e.id != 0 && seen.insert(e.id).second)
            ids.push_back(e.id);
    for (const RibbonElement& e : m_Menu.bottomElements)
        if (e.id != 0 && seen.insert(e.id).second)
            ids.push_back(e.id);
    return ids;
}

// Works from a list of ids taken at the start and keeps no element pointer while a handler runs.
// An id that a handler removes simply matches nothing, and one that it adds waits for the next
// pass.
void RibbonModel::UpdateFromCommands(const CommandRouter& commands)
{
    // Labels have no command; they stay as they are unless a handler gives them a text. States are
    // not structure: the front-end copies them after every batch without a rebuild.
    for (int id : VisibleIds())
    {
        const CommandUi ui = commands.Update(id);
        // An update handler may rebuild the ribbon: the control is looked up again, and every copy
        // of it (the same id in several visible categories) takes the state.
        for (RibbonCategory& c : m_Categories)
        {
            if (!c.visible)
                continue;
            for (RibbonPanel& p : c.panels)
                for (RibbonElement& e : p.elements)
                {
                    if (e.id != id || e.kind == RibbonKind::Separator)
                        continue;
                    if (e.kind == RibbonKind::Label && !commands.HasCommand(id) && !ui.text)
                        continue;
                    e.enabled = ui.enabled;
                    // A disabled control keeps its state.
                    if (ui.enabled)
                        e.checked = ui.checked;
                    // The text goes to the caption, so for a combo or edit box it changes the
                    // label and not the contents.
                    if (ui.text)
                        e.caption = *ui.text;
                }
        }
        // Menu entries take only the enabled state; their captions stay as they were built.
        for (auto* list : {&m_Menu.elements, &m_Menu.bottomElements})
            for (RibbonElement& e : *list)
                if (e.id == id)
                    e.enabled = ui.enabled;
    }
}

namespace
{
// These words are part of the dump's format, so text compared with a dump depends on them.
const char* KindName(RibbonKind k)
{
    switch (k)
    {
    case RibbonKind::Button:
        return "button";
    case RibbonKind::CheckBox:
        return "check";
    case RibbonKind::ComboBox:
        return "combo";
    case RibbonKind::Slider:
        return "slider";
    case RibbonKind::EditBox:
        return "edit";
    case RibbonKind::Label:
        return "label";
    case RibbonKind::Separator:
        return "separator";
    }
    return "?";
}

std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}
} // namespace

// Builds the element's line from its kind, its id when not 0, and the fields that matter for that
// kind. A button with id 5, caption Open and image 2 gives: button 5 "Open" image 2. The enabled
// and checked states are left out, so an idle pass alters a dump only through captions.
std::string DumpRibbonElement(const RibbonElement& e)
{
    std::string line = KindName(e.kind);
    if (e.kind == RibbonKind::Separator)
        return line;
    if (e.id != 0)
        line += " " + std::to_string(e.id);
    switch (e.kind)
    {
    case RibbonKind::Button:
        line += " " + Quoted(e.caption) + " image " + std::to_string(e.image);
        break;
    case RibbonKind::CheckBox:
    case RibbonKind::Label:
        line += " " + Quoted(e.caption);
        break;
    case RibbonKind::ComboBox: {
        line += " width " + std::to_string(e.width) + " label " + Quoted(e.caption) + " items [";
        for (size_t i = 0; i < e.items.size(); ++i)
            line += (i ? ", " : "") + Quoted(e.items[i].text);
        line += "] selection " + std::to_string(e.selection);
        break;
    }
    case RibbonKind::Slider:
        line += " width " + std::to_string(e.width) + " range " + std::to_string(e.rangeMin) + ".." +
                std::to_string(e.rangeMax) + " position " + std::to_string(e.position) + " data " +
                std::to_string(e.elementData) +
                (e.zoomButtons ? " zoom " + std::to_string(e.zoomIncrement) : std::string(" no zoom"));
        break;
    case RibbonKind::EditBox:
        line += " width " + std::to_string(e.width) + " label " + Quoted(e.caption) +
                (e.spin ? " spin " + std::to_string(e.spinLow) + ".." + std::to_string(e.spinHigh) : std::string()) +
                " text " + Quoted(e.text);
        break;
    // Already returned above; listed so that the switch names each kind.
    case RibbonKind::Separator:
        break;
    }
    return line;
}

// Writes the bar, the menu, then each category with its panels, hidden ones included. Colour 0 and
// the flags that are off are left out, so a second category named View, hidden and without a
// colour, reads: category 1 "View" hidden. The pointer and the revision counters are not part of
// it.
std::string RibbonModel::Dump() const
{
    std::string out = "bar " + std::to_string(m_BarId) + (m_PrintPreview ? " print-preview" : "") +
                      (m_KeyTips ? " key-tips" : "") + "\n";
    out += "menu bitmap " + std::to_string(m_Menu.bitmap) + " tooltip " + Quoted(m_Menu.tooltip) + " size " +
           std::to_string(m_Menu.width) + "x" + std::to_string(m_Menu.height) + " main " + Quoted(m_Menu.mainCategory) +
           "\n";
    for (const RibbonElement& e : m_Menu.elements)
        out += "  " + DumpRibbonElement(e) + "\n";
    for (const RibbonElement& e : m_Menu.bottomElements)
        out += "  bottom " + DumpRibbonElement(e) + "\n";
    for (size_t i = 0; i < m_Categories.size(); ++i)
    {
        const RibbonCategory& c = m_Categories[i];
        out += "category " + std::to_string(i) + " " + Quoted(c.name) +
               (c.colour ? " colour " + std::to_string(c.colour) : std::string()) + (c.visible ? "" : " hidden") +
               (static_cast<int>(i) == m_Active ? " active" : "") + "\n";
        for (const RibbonPanel& p : c.panels)
        {
            out += " panel " + Quoted(p.name) + "\n";
            for (const RibbonElement& e : p.elements)
                out += "  " + DumpRibbonElement(e) + "\n";
        }
    }
    return out;
}
