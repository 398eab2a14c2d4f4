#pragma once
// The main frame: title, window placement, size limits, status bar, command routing and its view.
//
// The frame keeps what the window manager would: its placement and the rectangles of the frame and
// the view. Without a front-end (tests) the view takes the frame's rectangle less fixed chrome
// (caption, ribbon, status bar); a front-end reports the real rectangles. A minimised frame reports
// the view at -32000, as the class library did.

#include "CommandRouter.h"
#include "GuiGeometry.h"
#include "RibbonModel.h"
#include "StatusBar.h"

#include <string>

class AppBase;
class ViewBase;

class FrameBase
{
public:
    static constexpr int kMinimisedPosition = -32000;

    explicit FrameBase(AppBase& app) : m_App(app) {}
    virtual ~FrameBase() = default;
    FrameBase(const FrameBase&) = delete;
    FrameBase& operator=(const FrameBase&) = delete;

    virtual int OnCreate() { return 0; }
    // The frame's size limits, asked before every resize.
    virtual void OnGetMinMaxInfo(MinMaxInfo& info);
    MinMaxInfo QueryMinMaxInfo();

    AppBase& App() { return m_App; }
    CommandRouter& Commands() { return m_Commands; }
    StatusBar& StatusBarModel() { return m_StatusBar; }
    RibbonModel& Ribbon() { return m_Ribbon; }
    const RibbonModel& Ribbon() const { return m_Ribbon; }

    void SetTitle(const std::string& title);
    const std::string& Title() const { return m_Title; }

    void SetView(ViewBase* view);
    ViewBase* ActiveView() const { return m_View; }

    // Placement as the program asks for it; the front-end applies PlacementRevision changes.
    WindowPlacement GetWindowPlacement() const { return m_Placement; }
    void SetWindowPlacement(const WindowPlacement& placement);
    void ShowWindow(ShowState show);
    unsigned PlacementRevision() const { return m_PlacementRevision; }

    // The front-end's reports (and the headless layout).
    void SetDesktopRect(const GuiRect& rect) { m_Desktop = rect; }
    GuiRect DesktopRect() const { return m_Desktop; }
    void SetBorderSize(GuiSize size) { m_Border = size; }
    GuiSize BorderSize() const { return m_Border; }
    void SetChrome(const GuiRect& insets) { m_Chrome = insets; }
    // The window manager moved or resized the frame (screen coordinates) or changed its state.
    void OnMoved(const GuiRect& frameRect, ShowState show);
    GuiRect WindowRect() const { return m_WindowRect; }
    bool IsMinimised() const { return m_Placement.show == ShowState::Minimised; }

    // The idle pass of the frame: update handlers of the ribbon and status-bar controls.
    void OnIdle();

private:
    void LayoutView();

    AppBase& m_App;
    CommandRouter m_Commands;
    StatusBar m_StatusBar;
    RibbonModel m_Ribbon;
    std::string m_Title;
    ViewBase* m_View = nullptr;
    WindowPlacement m_Placement{ShowState::Normal, {100, 100, 1380, 900}};
    GuiRect m_WindowRect{100, 100, 1380, 900};
    GuiRect m_Desktop{0, 0, 1920, 1080};
    GuiSize m_Border{4, 4};
    GuiRect m_Chrome{4, 170, 4, 28}; // left, top (caption and ribbon), right, bottom (status bar)
    unsigned m_PlacementRevision = 0;
};
