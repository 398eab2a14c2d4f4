/*
 * Keeps SDL pane windows as X11 children of a main window and wraps them, on request, in frame
 * windows that turn pointer drags into moves and resizes. Pump reads the frames' events; a press
 * goes to StartDrag, which notes the edge and the starting rectangle, and each motion goes to
 * Drag, which computes a new rectangle, calls Place and pushes an SDL size event. Two X
 * connections act on the same windows, so changes end in an XSync before the other connection may
 * follow. The m_Frames map, keyed by the pane's X window id, holds the state that the methods
 * share.
 */
#include "engine/PaneWindowsSdl.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/MxAvRecorderDemo.h"

// Xlib last: its macros would otherwise reach the headers above.
#include <X11/Xlib.h>

namespace
{

// Least width and height in pixels. Place applies it to the pane inside the frame, ApplyFrameDrag
// to the rectangle it is given.
constexpr int kMinPaneSize = 16;
constexpr unsigned long kFrameColour = 0x808080;

// Xlib ignores the value an error handler returns; returning at all is what keeps the process
// running.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Requests on windows that may have gone already (SDL's windows at the engine's end): their errors
// are dropped here rather than reaching a handler that would end the process.
class QuietXErrors
{
public:
    explicit QuietXErrors(Display* display) : m_Display(display)
    {
        // X errors arrive late. This sync lets those of earlier requests reach the previous
        // handler before it is replaced.
        XSync(m_Display, False);
        m_Previous = XSetErrorHandler(IgnoreXError);
    }
    ~QuietXErrors()
    {
        // Waits for the errors of the requests made under this guard, so that they still meet the
        // ignoring handler. Without the sync they could arrive after the old one is back.
        XSync(m_Display, False);
        XSetErrorHandler(m_Previous);
    }
    QuietXErrors(const QuietXErrors&) = delete;
    QuietXErrors& operator=(const QuietXErrors&) = delete;

private:
    Display* m_Display;
    XErrorHandler m_Previous = nullptr;
};

// One bit a side, so that a corner is the sum of two: top right is 2 + 4 = 6.
enum Edge
{
    kLeft = 1,
    kTop = 2,
    kRight = 4,
    kBottom = 8,
};

// The frames live on a display connection of their own: SDL's event pump drops events of windows
// it does not know, and the frames' pointer events must reach us.
class SdlPaneWindows final : public IPaneWindows
{
public:
    SdlPaneWindows(Display* sdlDisplay, Window main) : m_SdlDisplay(sdlDisplay), m_Main(main)
    {
        // Null when the connection cannot be opened. Edit frames, Geometry and Pump then do
        // nothing, while Create, Present and unframed placing go on through SDL and its
        // connection.
        m_Own = XOpenDisplay(DisplayString(sdlDisplay));
    }

    ~SdlPaneWindows() override
    {
        if (!m_Own)
            return;
        {
            // The block around this guard ends before XCloseDisplay, because the guard's
            // destructor still syncs on m_Own.
            QuietXErrors quiet(m_Own);
            // SDL's windows go back to the main window before the frames (and this connection) go.
            for (auto& [native, frame] : m_Frames)
                if (frame.frame)
                {
                    // Destroying a window destroys its children too, so the pane must leave the
                    // frame first.
                    XReparentWindow(m_Own, native, m_Main, 0, 0);
                    XDestroyWindow(m_Own, frame.frame);
                }
        }
        XCloseDisplay(m_Own);
    }

    bool Create(PaneWindowRecord& record) override
    {
        if (record.window)
            return true;
        std::snprintf(record.title, sizeof record.title, "Pane %d", record.number);
        // A rectangle that has no size yet still gives a window that can be created.
        const int w = std::max(record.rect[2], kMinPaneSize);
        const int h = std::max(record.rect[3], kMinPaneSize);
        SDL_Window* window = SDL_CreateWindow(record.title, record.rect[0] + 10, record.rect[1] + 10, w, h,
                                              SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
        if (!window)
            return false;
        // Tries the graphics hardware first, then software. If both fail the window is still made,
        // and Present returns early for want of a renderer.
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        SDL_SysWMinfo info;
        // SDL requires the version to be filled in before the call; it tells SDL which layout of
        // the structure the caller was built with.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        {
            if (renderer)
                SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(window);
            return false;
        }
        record.window = window;
        record.renderer = renderer;
        record.native = info.info.x11.window;
        record.window_id = SDL_GetWindowID(window);
        record.texture = nullptr;
        // Zero stands for no parent of its own, and the pane goes into the main window.
        const Window parent = record.parent_native ? record.parent_native : m_Main;
        // The pane window is moved through two connections (SDL's and our own): each change is
        // waited for, so that the server never takes a later one from the other connection first.
        XReparentWindow(m_SdlDisplay, record.native, parent, record.rect[0], record.rect[1]);
        XSync(m_SdlDisplay, False);
        // The map keeps the record's address, so the record must stay in place for as long as its
        // frame can receive events.
        m_Frames[record.native].record = &record;
        return true;
    }

    int FrameBorder(const PaneWindowRecord& record) override
    {
        auto it = m_Frames.find(record.native);
        return it != m_Frames.end() && it->second.frame ? kPaneFrameBorder : 0;
    }

    void SetEditFrame(PaneWindowRecord& record, bool on) override
    {
        if (!m_Own || !record.native)
            return;
        Frame& f = m_Frames[record.native];
        f.record = &record;
        // Already in the wanted state. A second frame would lose the id of the first.
        if (on == (f.frame != 0))
            return;
        int x = 0, y = 0, w = 0, h = 0;
        // Gives the pane's own position with or without a frame, so the picture stays where it is
        // when the frame comes or goes. A pane at 100, 50 of 320 x 180 gets a frame at 96, 46 of
        // 328 x 188.
        Geometry(record, x, y, w, h);
        const int b = kPaneFrameBorder;
        QuietXErrors quiet(m_Own);
        if (on)
        {
            f.frame = XCreateSimpleWindow(m_Own, m_Main, x - b, y - b, static_cast<unsigned>(w + 2 * b),
                                          static_cast<unsigned>(h + 2 * b), 0, 0, kFrameColour);
            XSetWindowAttributes attributes{};
            // An InputOnly window shows nothing but takes the pointer, so it can lie over the
            // picture without hiding it.
            f.grip = XCreateWindow(m_Own, f.frame, b, b, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                   CopyFromParent, InputOnly, CopyFromParent, 0, &attributes);
            const long mask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
            // Only the frame asks for Expose, since an InputOnly window has nothing to draw.
            XSelectInput(m_Own, f.frame, mask | ExposureMask);
            XSelectInput(m_Own, f.grip, mask);
            XMapWindow(m_Own, f.frame);
            XReparentWindow(m_Own, record.native, f.frame, b, b);
            // Comes after the reparenting, which puts the pane on top of its siblings; the grip
            // has to be above it to get the presses.
            XMapRaised(m_Own, f.grip);
        }
        else
        {
            XReparentWindow(m_Own, record.native, m_Main, x, y);
            XDestroyWindow(m_Own, f.frame);
            // With both ids at zero FrameOf no longer finds this entry, so events still queued for
            // the old windows are dropped in Pump.
            f.frame = f.grip = 0;
            f.dragging = false;
        }
        XSync(m_Own, False);
    }

    void Place(PaneWindowRecord& record, int x, int y, int w, int h) override
    {
        if (!record.window)
            return;
        auto it = m_Frames.find(record.native);
        const bool framed = m_Own && it != m_Frames.end() && it->second.frame;
        const int b = framed ? kPaneFrameBorder : 0;
        // The minimum holds for the pane, and the frame is then sized around the result. A framed
        // width of 200 gives a pane of 192; a width of 10 gives a pane of 16 in a frame of 24.
        const int cw = std::max(w - 2 * b, kMinPaneSize);
        const int ch = std::max(h - 2 * b, kMinPaneSize);
        SDL_SetWindowSize(record.window, cw, ch);
        if (framed)
        {
            const Frame& f = it->second;
            // Only the frame is moved; the pane travels with it as its child.
            XMoveResizeWindow(m_Own, f.frame, x, y, static_cast<unsigned>(cw + 2 * b), static_cast<unsigned>(ch + 2 * b));
            XMoveResizeWindow(m_Own, f.grip, b, b, static_cast<unsigned>(cw), static_cast<unsigned>(ch));
            XSync(m_Own, False);
        }
        else
        {
            // Without a frame the move goes through SDL's connection, which also works when m_Own
            // is null.
            XMoveWindow(m_SdlDisplay, record.native, x, y);
            XSync(m_SdlDisplay, False);
        }
        SDL_ShowWindow(record.window);
    }

    void Show(PaneWindowRecord& record, bool shown) override
    {
        if (!record.window)
            return;
        if (shown)
            SDL_ShowWindow(record.window);
        else
            SDL_HideWindow(record.window);
        // The frame is a window of its own and would stay on the screen, empty, if only the pane
        // were hidden.
        auto it = m_Frames.find(record.native);
        if (m_Own && it != m_Frames.end() && it->second.frame)
        {
            if (shown)
                XMapWindow(m_Own, it->second.frame);
            else
                XUnmapWindow(m_Own, it->second.frame);
            XSync(m_Own, False);
        }
    }

    bool Geometry(const PaneWindowRecord& record, int& x, int& y, int& w, int& h) override
    {
        if (!record.window || !m_Own)
            return false;
        SDL_GetWindowSize(record.window, &w, &h);
        auto it = m_Frames.find(record.native);
        const bool framed = it != m_Frames.end() && it->second.frame;
        Window root = 0;
        int wx = 0, wy = 0;
        unsigned int ww = 0, wh = 0, bw = 0, depth = 0;
        QuietXErrors quiet(m_Own);
        // X reports a position relative to the parent. For a framed pane that would be its offset
        // inside the frame, so the frame is asked instead and the border added below.
        if (!XGetGeometry(m_Own, framed ? it->second.frame : record.native, &root, &wx, &wy, &ww, &wh, &bw, &depth))
            return false;
        x = wx + (framed ? kPaneFrameBorder : 0);
        y = wy + (framed ? kPaneFrameBorder : 0);
        return true;
    }

    void Present(PaneWindowRecord& record, const uint8_t* picture, int width, int height, int stride) override
    {
        if (!record.renderer || !picture || width <= 0 || height <= 0)
            return;
        Frame& f = m_Frames[record.native];
        // A streaming texture has a fixed size, so a picture of another size needs a new one. The
        // size is kept in the map entry, which Present creates if it is not there.
        if (!record.texture || f.texture_w != width || f.texture_h != height)
        {
            if (record.texture)
                SDL_DestroyTexture(record.texture);
            record.texture = SDL_CreateTexture(record.renderer, SDL_PIXELFORMAT_UYVY, SDL_TEXTUREACCESS_STREAMING, width, height);
            f.texture_w = record.texture ? width : 0;
            f.texture_h = record.texture ? height : 0;
        }
        if (!record.texture)
            return;
        SDL_UpdateTexture(record.texture, nullptr, picture, stride);
        // Null rectangles stretch the whole picture over the whole window, whatever their
        // proportions.
        SDL_RenderCopy(record.renderer, record.texture, nullptr, nullptr);
        SDL_RenderPresent(record.renderer);
    }

    void Pump() override
    {
        if (!m_Own)
            return;
        // XNextEvent blocks on an empty queue, so it is called only while XPending reports events.
        while (XPending(m_Own) > 0)
        {
            XEvent event;
            XNextEvent(m_Own, &event);
            Frame* f = FrameOf(event.xany.window);
            if (!f || !f->record)
                continue;
            switch (event.type)
            {
            case Expose:
                DrawFrame(*f);
                break;
            case ButtonPress:
                if (event.xbutton.button == Button1)
                    StartDrag(*f, event.xbutton);
                break;
            case MotionNotify:
                // The offsets are totals since the press, in root coordinates. Coordinates
                // relative to the frame would shift as the frame itself moves under the pointer.
                if (f->dragging)
                    Drag(*f, event.xmotion.x_root - f->start_x, event.xmotion.y_root - f->start_y);
                break;
            case ButtonRelease:
                f->dragging = false;
                break;
            default:
                break;
            }
        }
    }

private:
    // What is kept for one pane window: its edit frame, the drag in progress and the size of its
    // texture. The entry outlives the frame, since the texture size is needed without one too.
    struct Frame
    {
        PaneWindowRecord* record = nullptr;
        // Zero while the pane has no edit frame; the other methods test this to tell whether it is
        // framed.
        Window frame = 0;
        Window grip = 0; // catches the pointer inside the frame: a drag there moves the pane
        bool dragging = false;
        int edge = 0;
        int start_x = 0;
        int start_y = 0;
        // Outer rectangle of the frame at the press, in main window coordinates.
        int start_rect[4] = {};
        int texture_w = 0;
        int texture_h = 0;
    };

    // The map is keyed by the pane's id while events name the frame or the grip, hence the search.
    Frame* FrameOf(Window window)
    {
        for (auto& [native, f] : m_Frames)
            if (f.frame && (f.frame == window || f.grip == window))
                return &f;
        return nullptr;
    }

    void DrawFrame(Frame& f)
    {
        // The frame is nothing but its background colour: clearing the window paints it, and the
        // pane covers the middle.
        XSetWindowBackground(m_Own, f.frame, kFrameColour);
        XClearWindow(m_Own, f.frame);
        XFlush(m_Own);
    }

    void StartDrag(Frame& f, const XButtonEvent& press)
    {
        Window root = 0;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, bw = 0, depth = 0;
        QuietXErrors quiet(m_Own);
        if (!XGetGeometry(m_Own, f.frame, &root, &x, &y, &w, &h, &bw, &depth))
            return;
        // A press on the grip is inside the pane and moves it. On the frame window, press.x and
        // press.y count from the frame's outer corner, as FrameEdgeAt expects.
        f.edge = press.window == f.grip ? 0
                                        : FrameEdgeAt(press.x, press.y, static_cast<int>(w), static_cast<int>(h), kPaneFrameBorder);
        f.start_x = press.x_root;
        f.start_y = press.y_root;
        f.start_rect[0] = x;
        f.start_rect[1] = y;
        f.start_rect[2] = static_cast<int>(w);
        f.start_rect[3] = static_cast<int>(h);
        f.dragging = true;
    }

    void Drag(Frame& f, int dx, int dy)
    {
        int rect[4];
        // Each step starts again from the rectangle at the press, so a size held at the minimum
        // recovers exactly when the pointer comes back.
        std::copy(f.start_rect, f.start_rect + 4, rect);
        ApplyFrameDrag(f.edge, dx, dy, rect);
        PaneWindowRecord& record = *f.record;
        Place(record, rect[0], rect[1], rect[2], rect[3]);
        // The layout learns the new rectangle from the pane window's own event, as after a resize.
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        event.window.windowID = record.window_id;
        // The event carries the pane's size without the frame: an outer width of 328 is reported
        // as 320.
        event.window.data1 = rect[2] - 2 * kPaneFrameBorder;
        event.window.data2 = rect[3] - 2 * kPaneFrameBorder;
        SDL_PushEvent(&event);
    }

    // Belongs to the caller and is not closed here, unlike m_Own.
    Display* m_SdlDisplay;
    Display* m_Own = nullptr;
    Window m_Main;
    std::map<unsigned long, Frame> m_Frames;
};

} // namespace

std::shared_ptr<IPaneWindows> MakeSdlPaneWindows(void* display, unsigned long mainNative)
{
    if (!display || !mainNative)
        return nullptr;
    return std::make_shared<SdlPaneWindows>(static_cast<Display*>(display), mainNative);
}

void ApplyFrameDrag(int edge, int dx, int dy, int rect[4])
{
    if (edge == 0)
    {
        rect[0] += dx;
        rect[1] += dy;
        return;
    }
    // The opposite side stays put, also at the minimum. With x 100, width 50 and dx 40 the width
    // becomes 16 and x becomes 134, so the right side remains at 150.
    if (edge & kLeft)
    {
        const int w = std::max(rect[2] - dx, kMinPaneSize);
        rect[0] += rect[2] - w;
        rect[2] = w;
    }
    if (edge & kTop)
    {
        const int h = std::max(rect[3] - dy, kMinPaneSize);
        rect[1] += rect[3] - h;
        rect[3] = h;
    }
    if (edge & kRight)
        rect[2] = std::max(rect[2] + dx, kMinPaneSize);
    if (edge & kBottom)
        rect[3] = std::max(rect[3] + dy, kMinPaneSize);
}

// Both axes are tested separately, so a corner grabs two sides. On a 328 x 188 frame with border
// 4, a press at 2, 186 gives left and bottom, 1 + 8 = 9; the right side begins at x 324.
int FrameEdgeAt(int x, int y, int outerW, int outerH, int border)
{
    int edge = 0;
    if (x < border)
        edge |= kLeft;
    else if (x >= outerW - border)
        edge |= kRight;
    if (y < border)
        edge |= kTop;
    else if (y >= outerH - border)
        edge |= kBottom;
    return edge;
}
