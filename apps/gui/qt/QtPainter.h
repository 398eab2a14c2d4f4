/*
 * Adapts a QPainter to the framework's painter interface; the QPainter is held by reference and
 * must outlive this object, which starts out with a 12-point Sans Serif font and black text.
 */
#pragma once
// The framework's painter on a QPainter.

#include <Painter.h>

#include <QPainter>

class QtPainter final : public IPainter
{
public:
    explicit QtPainter(QPainter& painter) : m_Painter(painter) {}

    void FillRect(const GuiRect& rect, GuiColour colour) override;
    GuiFont SelectFont(const GuiFont& font) override;
    GuiColour SetTextColour(GuiColour colour) override;
    void DrawText(const std::string& text, const GuiRect& rect, TextPlacement placement) override;

private:
    QPainter& m_Painter;
    GuiFont m_Font{"Sans Serif", 12, 400, true};
    GuiColour m_TextColour{0, 0, 0};
};
