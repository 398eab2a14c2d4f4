/*
 * Carries out the framework's drawing calls on a QPainter. The font and text colour are kept
 * twice: in the framework's own types, so that the previous value can be returned, and in the
 * painter, where DrawText finds them. Both must change together, so they are set only through
 * SelectFont and SetTextColour.
 */
#include "QtPainter.h"

namespace
{
// Built from the size because QRect counts its right edge as inside: left 10 and width 5 give
// right() 14, not 15.
QRect ToQt(const GuiRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}
} // namespace

void QtPainter::FillRect(const GuiRect& rect, GuiColour c)
{
    m_Painter.fillRect(ToQt(rect), QColor(c.r, c.g, c.b));
}

// Selecting the returned font again restores the earlier state.
GuiFont QtPainter::SelectFont(const GuiFont& font)
{
    GuiFont old = m_Font;
    m_Font = font;
    QFont f(QString::fromStdString(font.face));
    // Height is in pixels and must be above 0; Qt ignores other values with a warning.
    f.setPixelSize(font.height);
    // Font weights of the 100 to 900 scale are Qt's weights as they stand.
    f.setWeight(static_cast<QFont::Weight>(font.weight));
    f.setStyleStrategy(font.antialiased ? QFont::PreferAntialias : QFont::NoAntialias);
    m_Painter.setFont(f);
    // Smoothing is set on the painter as well as in the font's strategy, so the two agree.
    m_Painter.setRenderHint(QPainter::TextAntialiasing, font.antialiased);
    return old;
}

GuiColour QtPainter::SetTextColour(GuiColour colour)
{
    GuiColour old = m_TextColour;
    m_TextColour = colour;
    // Text is drawn with the pen, so the pen carries its colour; FillRect does not use it.
    m_Painter.setPen(QColor(colour.r, colour.g, colour.b));
    return old;
}

void QtPainter::DrawText(const std::string& text, const GuiRect& rect, TextPlacement placement)
{
    // Single-line mode treats a line break as a space, so the text stays on one line.
    int align = Qt::AlignHCenter | Qt::TextSingleLine;
    switch (placement)
    {
    case TextPlacement::CentreBottom:
        align |= Qt::AlignBottom;
        break;
    case TextPlacement::CentreMiddle:
        align |= Qt::AlignVCenter;
        break;
    case TextPlacement::CentreTop:
        align |= Qt::AlignTop;
        break;
    }
    m_Painter.drawText(ToQt(rect), align, QString::fromStdString(text));
}
