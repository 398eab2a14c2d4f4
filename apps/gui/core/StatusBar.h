#pragma once
// The frame's status bar: panes with an id, a text and a tooltip, separators, and buttons that run a
// command. The front-end draws it from this model; Revision() tells it when to look again.

#include "CommandRouter.h"

#include <string>
#include <vector>

class StatusBar
{
public:
    struct Element
    {
        enum Kind
        {
            Pane,
            Separator,
            Button,
        } kind = Pane;
        int id = 0;
        std::string text;
        std::string tooltip;
        bool enabled = true; // kept by the idle pass
    };

    bool Create(int id);
    int Id() const { return m_Id; }
    bool Created() const { return m_Id != 0; }

    void AddPane(int id, std::string text, std::string tooltip);
    void AddSeparator();
    void AddButton(int id, std::string text, std::string tooltip);

    const std::vector<Element>& Elements() const { return m_Elements; }
    const Element* Find(int id) const;
    // False when there is no element id.
    bool SetText(int id, const std::string& text);
    std::string Text(int id) const;

    // Layout and redraw requests; the front-end acts on them.
    void RecalcLayout() { ++m_Layouts; ++m_Revision; }
    void RedrawNow() { ++m_Redraws; ++m_Revision; }
    int Layouts() const { return m_Layouts; }
    int Redraws() const { return m_Redraws; }
    unsigned Revision() const { return m_Revision; }

    // The idle pass: each element's enabled state and text from its command's update handler.
    void UpdateFromCommands(const CommandRouter& router);

private:
    int m_Id = 0;
    std::vector<Element> m_Elements;
    int m_Layouts = 0;
    int m_Redraws = 0;
    unsigned m_Revision = 0;
};
