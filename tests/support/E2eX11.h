#pragma once
// The X side of the end-to-end tests: the window tree, names and geometry, and the luma of a
// window region as it is shown.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e
{
struct WindowBox
{
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool viewable = false;
};

// A luma picture (row by row, width x height bytes).
struct LumaPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;
    uint8_t At(int x, int row) const { return y[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

class XClient
{
public:
    XClient() = default;
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Windows come and go under the test's feet: errors about gone windows are not failures here.
    bool Open(const std::string& display);
    ::Display* Get() const { return m_Display; }
    Window Root() const;

    std::vector<Window> Children(Window w) const;
    // The parent, or 0 for a top-level window (or one that is gone).
    Window Parent(Window w) const;
    std::string Name(Window w) const;
    bool Box(Window w, WindowBox& box) const;
    // The first window below root (depth first) whose name starts with prefix, or 0.
    Window FindByName(Window root, const std::string& prefix) const;
    // The luma (BT.709, video range as the engine drew it) of a region of the window.
    bool CaptureLuma(Window w, int x, int y, int width, int height, LumaPicture& out) const;

private:
    ::Display* m_Display = nullptr;
};
} // namespace e2e
