#pragma once
// The ribbon as a model: an application button with its menu, and categories (tabs) of panels
// holding buttons, check boxes, combo boxes, sliders, edit boxes, labels and separators.
//
// Handlers find controls by command id or by element data, and only among the visible categories,
// as the class library did: a control of a hidden category is not found. The front-end shows the
// model and reports the control under the pointer; tests set it.
//
// Elements live in vectors that a rebuild replaces, so a found element is used at once and never
// kept across a rebuild.

#include <cstdint>
#include <string>
#include <vector>

class CommandRouter;

enum class RibbonKind
{
    Button,
    CheckBox,
    ComboBox,
    Slider,
    EditBox,
    Label,
    Separator,
};

struct RibbonComboItem
{
    std::string text;
    intptr_t data = 0;
};

struct RibbonElement
{
    RibbonKind kind = RibbonKind::Label;
    int id = 0;
    std::string caption;   // button, check box and label text; the label of combo and edit boxes
    int image = -1;        // index into the image strips
    int width = 0;
    // Combo box.
    std::vector<RibbonComboItem> items;
    int selection = -1;
    // Slider.
    int rangeMin = 0;
    int rangeMax = 0;
    int position = 0;
    int elementData = 0;
    bool zoomButtons = false;
    int zoomIncrement = 0;
    // Edit box.
    bool spin = false;
    int spinLow = 0;       // as given: the upper arrow moves toward spinHigh
    int spinHigh = 0;
    std::string text;
    // The idle pass's update.
    bool enabled = true;
    bool checked = false;

    // Combo-box operations; selecting an index that the list cannot take changes nothing.
    void AddItem(std::string itemText, intptr_t itemData = 0) { items.push_back({std::move(itemText), itemData}); }
    void RemoveAllItems()
    {
        items.clear();
        selection = -1;
    }
    bool DeleteItem(int index);
    bool SelectItem(int index);
    int FindItem(const std::string& itemText) const;
    std::string SelectedText() const;
    // Slider: the position, kept inside the range.
    void SetPosition(int pos);
};

struct RibbonPanel
{
    std::string name;
    std::vector<RibbonElement> elements;
};

struct RibbonCategory
{
    std::string name;
    int colour = 0;        // the class library's numbering of tab colours; 0 none
    bool visible = true;
    std::vector<RibbonPanel> panels;
};

struct RibbonApplicationMenu
{
    int bitmap = 0;
    std::string tooltip;
    int width = 0;
    int height = 0;
    std::string mainCategory;
    std::vector<RibbonElement> elements;       // the menu's items
    std::vector<RibbonElement> bottomElements; // buttons at the bottom of the menu
};

class RibbonModel
{
public:
    // Creates the bar; false when it exists already.
    bool Create(int barId);
    bool Created() const { return m_BarId != 0; }
    int BarId() const { return m_BarId; }
    void SetPrintPreview(bool on) { m_PrintPreview = on; }
    bool PrintPreview() const { return m_PrintPreview; }
    void SetKeyTips(bool on) { m_KeyTips = on; }
    bool KeyTips() const { return m_KeyTips; }

    RibbonApplicationMenu& ApplicationMenu() { return m_Menu; }
    const RibbonApplicationMenu& ApplicationMenu() const { return m_Menu; }

    RibbonCategory& AddCategory(std::string name, int colour = 0);
    int CategoryCount() const { return static_cast<int>(m_Categories.size()); }
    RibbonCategory& Category(int index) { return m_Categories.at(static_cast<size_t>(index)); }
    const RibbonCategory& Category(int index) const { return m_Categories.at(static_cast<size_t>(index)); }
    int FindCategory(const std::string& name) const;

    void ShowCategory(int index, bool show);
    // Makes a category the active one; false for an index that does not exist.
    bool SetActiveCategory(int index);
    int ActiveCategory() const { return m_Active; }
    std::string ActiveCategoryName() const;

    // The layout is recomputed (the front-end redraws); counts the requests.
    void RecalcLayout() { ++m_LayoutRevision; }
    unsigned LayoutRevision() const { return m_LayoutRevision; }
    // Any change the front-end must show; the model's writers call Touch after structural changes.
    void Touch() { ++m_Revision; }
    unsigned Revision() const { return m_Revision; }

    // Lookups among the visible categories, in tab order.
    RibbonElement* FindById(int id);
    const RibbonElement* FindById(int id) const;
    RibbonElement* FindByData(int elementData);
    // The ids of the controls of the visible categories (each once), for the idle pass.
    std::vector<int> VisibleIds() const;

    // The idle pass: every control of the visible categories asks its update handler.
    void UpdateFromCommands(const CommandRouter& commands);

    // The pointer, as the front-end reports it: the id of the control under it (0 none).
    void SetPointerOver(int id) { m_PointerOver = id; }
    bool IsPointerOver(int id) const { return id != 0 && m_PointerOver == id; }

    // A text dump of the whole model, one line per element, for tests and diagnostics.
    std::string Dump() const;

private:
    template <typename Self>
    static auto FindIn(Self& self, int id, bool byData) -> decltype(self.FindById(0));

    int m_BarId = 0;
    bool m_PrintPreview = true;
    bool m_KeyTips = true;
    RibbonApplicationMenu m_Menu;
    std::vector<RibbonCategory> m_Categories;
    int m_Active = -1;
    int m_PointerOver = 0;
    unsigned m_LayoutRevision = 0;
    unsigned m_Revision = 0;
};

// One line of the dump for an element.
std::string DumpRibbonElement(const RibbonElement& e);
