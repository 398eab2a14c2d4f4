#pragma once
// A view: the client area of the frame that shows a document. It knows its client and window
// rectangles (the front-end reports them), its native window, and paints through IPainter.

#include "GuiGeometry.h"
#include "Painter.h"

class FrameBase;

class ViewBase
{
public:
    virtual ~ViewBase() = default;

    // Creation and destruction as the front-end (or a test) makes the window: 0 or -1.
    virtual int OnCreate() { return 0; }
    virtual void OnSize(int /*width*/, int /*height*/) {}
    virtual void OnDestroy() {}
    virtual void OnDraw(IPainter& painter) = 0;

    // The front-end's reports.
    void SetNativeWindow(unsigned long id) { m_NativeWindow = id; }
    unsigned long NativeWindow() const { return m_NativeWindow; }
    // Screen coordinates of the window; the client rectangle is {0, 0, width, height}.
    void SetWindowRect(const GuiRect& rect);
    GuiRect WindowRect() const { return m_WindowRect; }
    GuiRect ClientRect() const { return {0, 0, m_WindowRect.Width(), m_WindowRect.Height()}; }

    // The size hint the frame's limits take into account.
    void SetSizeHint(GuiSize size) { m_SizeHint = size; }
    GuiSize SizeHint() const { return m_SizeHint; }

    // Painting requests: counted, and acted on by the front-end.
    void Invalidate(bool erase);
    void UpdateWindow() { ++m_UpdatesNow; ++m_Revision; }
    int Invalidations() const { return m_Invalidations; }
    int ErasingInvalidations() const { return m_ErasingInvalidations; }
    int UpdatesNow() const { return m_UpdatesNow; }
    unsigned Revision() const { return m_Revision; }

    // Paints the whole view now (what the front-end's paint event does).
    void Paint(IPainter& painter) { OnDraw(painter); }

    void SetFrame(FrameBase* frame) { m_Frame = frame; }
    FrameBase* Frame() const { return m_Frame; }

private:
    FrameBase* m_Frame = nullptr;
    unsigned long m_NativeWindow = 0;
    GuiRect m_WindowRect;
    GuiSize m_SizeHint;
    int m_Invalidations = 0;
    int m_ErasingInvalidations = 0;
    int m_UpdatesNow = 0;
    unsigned m_Revision = 0;
};
