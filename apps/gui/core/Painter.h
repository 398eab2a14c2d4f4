#pragma once
// The little drawing the framework's views need: fill a rectangle, write a line of text in a font.
// The front-end paints with its toolkit; tests record what is painted.

#include "GuiGeometry.h"

#include <string>
#include <vector>

struct GuiFont
{
    std::string face;
    int height = 0; // pixels
    int weight = 400;
    bool antialiased = true;
    bool operator==(const GuiFont&) const = default;
};

// Horizontal centring on one line; vertically the text sits at the rectangle's bottom, centre or top.
enum class TextPlacement
{
    CentreBottom,
    CentreMiddle,
    CentreTop,
};

class IPainter
{
public:
    virtual ~IPainter() = default;
    virtual void FillRect(const GuiRect& rect, GuiColour colour) = 0;
    // Each returns the previous value, so that the caller can put it back.
    virtual GuiFont SelectFont(const GuiFont& font) = 0;
    virtual GuiColour SetTextColour(GuiColour colour) = 0;
    virtual void DrawText(const std::string& text, const GuiRect& rect, TextPlacement placement) = 0;
};

// Keeps every operation in order, for tests.
class RecordingPainter final : public IPainter
{
public:
    struct Op
    {
        enum Kind
        {
            Fill,
            Text,
        } kind;
        GuiRect rect;
        GuiColour colour; // fill colour, or the text colour in force
        GuiFont font;     // the font in force (text)
        std::string text;
        TextPlacement placement = TextPlacement::CentreBottom;
    };

    void FillRect(const GuiRect& rect, GuiColour colour) override { ops.push_back({Op::Fill, rect, colour, {}, {}}); }
    GuiFont SelectFont(const GuiFont& font) override
    {
        GuiFont old = m_Font;
        m_Font = font;
        return old;
    }
    GuiColour SetTextColour(GuiColour colour) override
    {
        GuiColour old = m_TextColour;
        m_TextColour = colour;
        return old;
    }
    void DrawText(const std::string& text, const GuiRect& rect, TextPlacement placement) override
    {
        ops.push_back({Op::Text, rect, m_TextColour, m_Font, text, placement});
    }

    const GuiFont& Font() const { return m_Font; }
    GuiColour TextColour() const { return m_TextColour; }

    std::vector<Op> ops;

private:
    GuiFont m_Font{"System", 12, 400, true};
    GuiColour m_TextColour{0, 0, 0};
};
