/*
 * Queries an X server over one connection for its window tree, names, geometry and pixels. The
 * connection is opened once by Open and closed by the destructor; Open must succeed before the
 * queries, which hand the stored display straight to Xlib. FindByName descends through Children
 * and Name, while CaptureLuma turns fetched pixels into 8-bit luma using the channel positions
 * MaskShape finds. Failed requests surface as empty, zero or false results.
 */
#include "E2eX11.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

namespace e2e
{
namespace
{
// Xlib's default handler ends the process on a protocol error. With this one the failed call
// simply returns its failure status, which the methods below test.
int IgnoreErrors(::Display*, XErrorEvent*)
{
    return 0;
}

// The position of a channel mask's lowest bit and its width.
void MaskShape(unsigned long mask, int& shift, int& bits)
{
    // For a mask of 0xFF00 the first loop shifts 8 times and the second counts 8 ones, giving
    // shift 8 and bits 8.
    shift = 0;
    bits = 0;
    // A zero mask has no lowest set bit, so the loop below would never end.
    if (mask == 0)
        return;
    while (!(mask & 1ul))
    {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1ul)
    {
        mask >>= 1;
        ++bits;
    }
}
} // namespace

XClient::~XClient()
{
    if (m_Display)
        XCloseDisplay(m_Display);
}

bool XClient::Open(const std::string& display)
{
    m_Display = XOpenDisplay(display.c_str());
    // Xlib keeps one error handler per process, so this applies to every display connection in the
    // program.
    if (m_Display)
        XSetErrorHandler(IgnoreErrors);
    return m_Display != nullptr;
}

Window XClient::Root() const
{
    return DefaultRootWindow(m_Display);
}

std::vector<Window> XClient::Children(Window w) const
{
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(m_Display, w, &root, &parent, &kids, &n) && kids)
        out.assign(kids, kids + n);
    if (kids)
        XFree(kids);
    return out;
}

Window XClient::Parent(Window w) const
{
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(m_Display, w, &root, &parent, &kids, &n))
        return 0;
    if (kids)
        XFree(kids);
    // A top-level window's parent is the root itself, which is reported as 0 so that callers can
    // climb until they reach 0.
    return parent == root ? 0 : parent;
}

std::string XClient::Name(Window w) const
{
    char* name = nullptr;
    std::string out;
    if (XFetchName(m_Display, w, &name) && name)
    {
        out = name;
        XFree(name);
    }
    return out;
}

bool XClient::Box(Window w, WindowBox& box) const
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m_Display, w, &a))
        return false;
    // The position is relative to the parent window, not to the screen.
    box.x = a.x;
    box.y = a.y;
    box.width = a.width;
    box.height = a.height;
    box.viewable = a.map_state == IsViewable;
    return true;
}

Window XClient::FindByName(Window root, const std::string& prefix) const
{
    for (Window w : Children(root))
    {
        if (Name(w).rfind(prefix, 0) == 0)
            return w;
        // The whole subtree is searched before the next sibling.
        if (const Window below = FindByName(w, prefix))
            return below;
    }
    return 0;
}

bool XClient::CaptureLuma(Window w, int x, int y, int width, int height, LumaPicture& out) const
{
    if (width <= 0 || height <= 0)
        return false;
    XImage* image = XGetImage(m_Display, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
    // A region reaching outside the window, or a window that is not viewable, makes the request
    // fail and ends here.
    if (!image)
        return false;
    int rs = 0, rb = 0, gs = 0, gb = 0, bs = 0, bb = 0;
    MaskShape(image->red_mask, rs, rb);
    MaskShape(image->green_mask, gs, gb);
    MaskShape(image->blue_mask, bs, bb);
    out.width = width;
    out.height = height;
    out.y.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    auto channel = [](unsigned long p, int shift, int bits) {
        // Scales any channel width to 0..255: with 5 bits max is 31, so 31 becomes 255. The
        // fallback of 1 keeps the divisor from being zero.
        const unsigned long max = bits > 0 ? (1ul << bits) - 1 : 1;
        return static_cast<double>((p >> shift) & max) * 255.0 / static_cast<double>(max);
    };
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
        {
            const unsigned long p = XGetPixel(image, c, r);
            // Back from full-range RGB to the video-range luma the engine put into its texture.
            const double luma = 0.2126 * channel(p, rs, rb) + 0.7152 * channel(p, gs, gb) + 0.0722 * channel(p, bs, bb);
            // Black (0) becomes 16 and full white (255) becomes 235.
            const double video = 16.0 + luma * 219.0 / 255.0;
            out.y[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] =
                static_cast<uint8_t>(std::clamp(std::lround(video), 0l, 255l));
        }
    XDestroyImage(image);
    return true;
}
} // namespace e2e
