#pragma once
// The engine's side of being hosted in the GUI's window, on X11: a window handle is an X11 window id.
// Reparenting, geometry and the liveness test of a window, and the error handler that keeps a
// vanished host from ending the process through Xlib's default handler.

#include <cstdint>

typedef struct _XDisplay Display;

struct HostRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const HostRect&) const = default;
};

namespace XHost
{
// True while the window exists. A handle that names no window (stale, or garbage) is "gone"; the
// error is swallowed on the calling thread.
bool IsWindow(Display* display, unsigned long window);
// The window's client area: (0, 0, width, height). False when the window is gone.
bool GetClientRect(Display* display, unsigned long window, HostRect& rect);
// The window's outer rectangle in root coordinates. False when the window is gone.
bool GetWindowRect(Display* display, unsigned long window, HostRect& rect);
// Makes `child` a child of `parent` at (0, 0).
bool SetParent(Display* display, unsigned long child, unsigned long parent);
// Moves a child window relative to its parent.
void MoveWindow(Display* display, unsigned long window, int x, int y);
void UpdateWindow(Display* display);

// Installs the error handler after SDL's start. BadWindow and BadDrawable (and any other error)
// about the host or the engine's window are recorded instead of ending the process; every other
// error goes to the handler that was installed before.
void InstallErrorHandler(unsigned long host, unsigned long engine);
void SetErrorWindows(unsigned long host, unsigned long engine);
// Errors recorded for the two windows since the start.
int RecordedErrors();
} // namespace XHost
