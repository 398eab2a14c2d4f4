/*
 * Stores the window rectangle the front-end reports and counts the requests to repaint.
 */
#include "ViewBase.h"

void ViewBase::SetWindowRect(const GuiRect& rect)
{
    const bool resized = rect.Width() != m_WindowRect.Width() || rect.Height() != m_WindowRect.Height();
    m_WindowRect = rect;
    // Called after the rectangle is stored, so ClientRect() already gives the new size inside
    // OnSize. A plain move does not call it.
    if (resized)
        OnSize(rect.Width(), rect.Height());
}

void ViewBase::Invalidate(bool erase)
{
    ++m_Invalidations;
    if (erase)
        ++m_ErasingInvalidations;
    ++m_Revision;
}
