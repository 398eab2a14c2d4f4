/*
 * Keeps the status bar's elements in the order they were added and raises a revision number when
 * something shown has changed. Text reaches an element either directly through SetText or from its
 * command's handler in the idle pass. Both compare before they write, so an idle pass that finds
 * nothing new causes no redraw.
 */
#include "StatusBar.h"

// Works once: a second call, or an id of 0, which stands for "not created", is refused.
bool StatusBar::Create(int id)
{
    if (id == 0 || m_Id != 0)
        return false;
    m_Id = id;
    ++m_Revision;
    return true;
}

void StatusBar::AddPane(int id, std::string text, std::string tooltip)
{
    m_Elements.push_back({Element::Pane, id, std::move(text), std::move(tooltip), true});
    ++m_Revision;
}

void StatusBar::AddSeparator()
{
    m_Elements.push_back({Element::Separator, 0, {}, {}, true});
    ++m_Revision;
}

void StatusBar::AddButton(int id, std::string text, std::string tooltip)
{
    m_Elements.push_back({Element::Button, id, std::move(text), std::move(tooltip), true});
    ++m_Revision;
}

// Separators are passed over because they all carry id 0. The pointer holds only until another
// element is added, since the vector may then move.
const StatusBar::Element* StatusBar::Find(int id) const
{
    for (const Element& e : m_Elements)
        if (e.kind != Element::Separator && e.id == id)
            return &e;
    return nullptr;
}

// Returns true when the element exists, even if the text was already the same. With a repeated id
// only the first element changes.
bool StatusBar::SetText(int id, const std::string& text)
{
    for (Element& e : m_Elements)
        if (e.kind != Element::Separator && e.id == id)
        {
            if (e.text != text)
            {
                e.text = text;
                ++m_Revision;
            }
            return true;
        }
    return false;
}

// An unknown id and an empty text both give an empty string; Find tells them apart.
std::string StatusBar::Text(int id) const
{
    const Element* e = Find(id);
    return e ? e->text : std::string();
}

void StatusBar::UpdateFromCommands(const CommandRouter& router)
{
    for (Element& e : m_Elements)
    {
        if (e.kind == Element::Separator)
            continue;
        const CommandUi ui = router.Update(e.id);
        bool changed = e.enabled != ui.enabled;
        e.enabled = ui.enabled;
        if (ui.text && *ui.text != e.text)
        {
            e.text = *ui.text;
            changed = true;
        }
        // One step per changed element, even when both its state and its text changed.
        if (changed)
            ++m_Revision;
    }
}
