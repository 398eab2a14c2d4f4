#include "engine/XHostWindow.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace
{
std::atomic<unsigned long> g_Host{0};
std::atomic<unsigned long> g_Engine{0};
std::atomic<int> g_Recorded{0};
std::atomic<XErrorHandler> g_Previous{nullptr};
std::once_flag g_Installed;

// Set while this thread runs a query whose failure it expects (a vanished window).
thread_local int t_Expecting = 0;
thread_local int t_Failed = 0;

int OnXError(Display* display, XErrorEvent* error)
{
    if (t_Expecting)
    {
        t_Failed = 1;
        return 0;
    }
    const unsigned long id = error->resourceid;
    if (id != 0 && (id == g_Host.load() || id == g_Engine.load()))
    {
        g_Recorded.fetch_add(1);
        return 0;
    }
    if (XErrorHandler previous = g_Previous.load())
        return previous(display, error);
    return 0;
}

// Runs a request whose errors are answered as a failure instead of reaching the handlers. Errors
// are only dispatched while the thread reads replies, so a sync inside the window catches them.
template <typename F>
bool Expecting(Display* display, F&& request)
{
    t_Expecting = 1;
    t_Failed = 0;
    const bool ok = request();
    XSync(display, False);
    t_Expecting = 0;
    return ok && !t_Failed;
}
} // namespace

namespace XHost
{
bool IsWindow(Display* display, unsigned long window)
{
    if (!display || window == 0)
        return false;
    // Make sure our handler sees the error even when nobody installed it yet (the watchdog's own
    // connection, or a process without SDL).
    InstallErrorHandler(g_Host.load(), g_Engine.load());
    XWindowAttributes attributes;
    return Expecting(display, [&] { return XGetWindowAttributes(display, window, &attributes) != 0; });
}

bool GetClientRect(Display* display, unsigned long window, HostRect& rect)
{
    if (!display || window == 0)
        return false;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!Expecting(display, [&] { return XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) != 0; }))
        return false;
    rect = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    return true;
}

bool GetWindowRect(Display* display, unsigned long window, HostRect& rect)
{
    if (!display || window == 0)
        return false;
    Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    const bool ok = Expecting(display, [&] {
        return XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) != 0 &&
               XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child) != 0;
    });
    if (!ok)
        return false;
    rect = {rootX, rootY, rootX + static_cast<int>(width), rootY + static_cast<int>(height)};
    return true;
}

bool SetParent(Display* display, unsigned long child, unsigned long parent)
{
    if (!display || child == 0 || parent == 0)
        return false;
    return Expecting(display, [&] {
        XReparentWindow(display, child, parent, 0, 0);
        return true;
    });
}

void MoveWindow(Display* display, unsigned long window, int x, int y)
{
    if (!display || window == 0)
        return;
    XMoveWindow(display, window, x, y);
    XFlush(display);
}

void UpdateWindow(Display* display)
{
    if (display)
        XFlush(display);
}

void SetErrorWindows(unsigned long host, unsigned long engine)
{
    g_Host.store(host);
    g_Engine.store(engine);
}

void InstallErrorHandler(unsigned long host, unsigned long engine)
{
    SetErrorWindows(host, engine);
    std::call_once(g_Installed, [] {
        XErrorHandler previous = XSetErrorHandler(OnXError);
        if (previous != OnXError)
            g_Previous.store(previous);
    });
}

int RecordedErrors() { return g_Recorded.load(); }
} // namespace XHost
