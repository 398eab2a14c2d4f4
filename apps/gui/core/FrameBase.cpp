/*
 * Keeps the frame's placement and derives the view's rectangle from it. Requests from the program
 * and reports from the front-end both end in LayoutView, so the view follows either. The idle pass
 * refreshes the ribbon and the status bar from the same command router.
 */
#include "FrameBase.h"

#include "AppBase.h"
#include "ViewBase.h"

void FrameBase::OnGetMinMaxInfo(MinMaxInfo& info)
{
    info.maxSize = {m_Desktop.Width(), m_Desktop.Height()};
    info.maxTrackSize = {m_Desktop.Width(), m_Desktop.Height()};
    info.minTrackSize = {160, 28};
}

MinMaxInfo FrameBase::QueryMinMaxInfo()
{
    MinMaxInfo info;
    OnGetMinMaxInfo(info);
    return info;
}

void FrameBase::SetTitle(const std::string& title)
{
    m_Title = title;
}

void FrameBase::SetView(ViewBase* view)
{
    m_View = view;
    if (m_View)
    {
        m_View->SetFrame(this);
        LayoutView();
    }
}

void FrameBase::SetWindowPlacement(const WindowPlacement& placement)
{
    m_Placement = placement;
    // Raised only for the program's own requests; OnMoved leaves it alone, so a report does not
    // come back as a new request.
    ++m_PlacementRevision;
    if (placement.show != ShowState::Minimised)
        m_WindowRect = placement.show == ShowState::Maximised ? m_Desktop : placement.normal;
    LayoutView();
}

void FrameBase::ShowWindow(ShowState show)
{
    WindowPlacement p = m_Placement;
    p.show = show;
    SetWindowPlacement(p);
}

void FrameBase::OnMoved(const GuiRect& frameRect, ShowState show)
{
    m_Placement.show = show;
    // The restored position changes only in the normal state, so a maximised or minimised frame
    // still knows where to return.
    if (show == ShowState::Normal)
        m_Placement.normal = frameRect;
    if (show != ShowState::Minimised)
        m_WindowRect = frameRect;
    LayoutView();
}

void FrameBase::LayoutView()
{
    if (!m_View)
        return;
    if (IsMinimised())
    {
        m_View->SetWindowRect({kMinimisedPosition, kMinimisedPosition, kMinimisedPosition + 160,
                               kMinimisedPosition + 28});
        return;
    }
    // With the default members, 100,100,1380,900 less the chrome gives 104,270,1376,872.
    GuiRect r{m_WindowRect.left + m_Chrome.left, m_WindowRect.top + m_Chrome.top, m_WindowRect.right - m_Chrome.right,
              m_WindowRect.bottom - m_Chrome.bottom};
    // A frame smaller than its chrome gives an empty view rectangle, not one with a negative size.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    m_View->SetWindowRect(r);
}

void FrameBase::OnIdle()
{
    m_Ribbon.UpdateFromCommands(m_Commands);
    m_StatusBar.UpdateFromCommands(m_Commands);
}
