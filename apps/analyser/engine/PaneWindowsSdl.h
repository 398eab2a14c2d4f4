#pragma once
// The pane windows of layout-edit mode: one child window of the main window per pane slot ("Pane %d"),
// which the user moves and resizes to lay the mosaic out. X11 has no sizing frame for a child window,
// so in layout-edit mode the engine puts each pane window into a frame window of its own, B pixels
// wider on every side: dragging inside the pane moves it, dragging the frame resizes it. Each drag
// step ends in an SDL window event for the pane window, which the layout handles like a resize.
//
// Positions are relative to the main window. A place is the pane's whole rectangle, edit frame
// included; a geometry is that of the pane window itself (inside the frame).

#include <cstdint>
#include <memory>

struct PaneWindowRecord;

inline constexpr int kPaneFrameBorder = 4; // B: the drawn frame around a pane window in layout-edit mode

class IPaneWindows
{
public:
    virtual ~IPaneWindows() = default;
    // Makes the record's window when it has none: "Pane %d", hidden, borderless, resizable, a child
    // of the record's parent, with its renderer. False when it cannot be made.
    virtual bool Create(PaneWindowRecord& record) = 0;
    // The frame border of the record's window: B while it has the edit frame, else 0.
    virtual int FrameBorder(const PaneWindowRecord& record) = 0;
    // Puts the edit frame around the window, or takes it away.
    virtual void SetEditFrame(PaneWindowRecord& record, bool on) = 0;
    // Places the window (with its frame in layout-edit mode) on the rectangle and shows it.
    virtual void Place(PaneWindowRecord& record, int x, int y, int w, int h) = 0;
    virtual void Show(PaneWindowRecord& record, bool shown) = 0;
    // The window's position and size; false when it has none.
    virtual bool Geometry(const PaneWindowRecord& record, int& x, int& y, int& w, int& h) = 0;
    // Shows a packed 4:2:2 picture (two bytes a pixel) in the window, remaking its texture when the
    // picture's size changed. The caller holds the record's lock.
    virtual void Present(PaneWindowRecord& record, const uint8_t* picture, int width, int height, int stride) = 0;
    // Handles the pointer on the edit frames; called once per pass of the event loop.
    virtual void Pump() = 0;
};

// The X11 implementation over SDL windows; needs SDL's video started and an X11 main window.
std::shared_ptr<IPaneWindows> MakeSdlPaneWindows(void* display, unsigned long mainNative);

// What a drag on an edit frame does to the window's rectangle (x, y, w, h). `edge` says which sides
// follow the pointer: bit 0 left, 1 top, 2 right, 3 bottom; 0 moves the whole window. The size stays
// at least 16 x 16.
void ApplyFrameDrag(int edge, int dx, int dy, int rect[4]);
// Which edges a press at (x, y) on a frame window of the given outer size grabs (0 inside).
int FrameEdgeAt(int x, int y, int outerW, int outerH, int border);
