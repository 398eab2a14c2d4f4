/*
 * Gives a pane picture new black buffers, packed and planar, for a given size. Everything is
 * allocated and filled in local variables and moved into the picture last, so a failed allocation
 * leaves it empty and never half built.
 */
#include "panes/PanePicture.h"

#include <cstring>
#include <new>

bool ResizePanePicture(PanePicture& picture, int w, int h)
{
    // A size out of range also answers true, so callers that need the new size must compare it
    // themselves, as CopyPanePicture does.
    if (w <= 0 || h <= 0 || w > kPaneMaxWidth || h > kPaneMaxHeight)
        return true;
    // The old buffers go before the new ones are requested, so both sets are never held at once.
    picture.data.reset();
    picture.output = PaneYuvOutput();
    picture.width = picture.height = picture.stride = 0;

    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t chroma = static_cast<size_t>(h) * static_cast<size_t>(w / 2) / 2;
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h + 1) * 2;
    PaneYuvOutput out;
    out.y.reset(new (std::nothrow) uint8_t[luma]);
    out.u.reset(new (std::nothrow) uint8_t[chroma > 0 ? chroma : 1]);
    out.v.reset(new (std::nothrow) uint8_t[chroma > 0 ? chroma : 1]);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[bytes]);
    if (!out.y || !out.u || !out.v || !data)
        return false;
    std::memset(out.y.get(), 0, luma);
    std::memset(out.u.get(), 128, chroma);
    std::memset(out.v.get(), 128, chroma);
    out.stride = w;
    out.height = h;
    out.width = w;
    out.valid = 1;
    // Black: Cb 128, Y 0, Cr 128, Y 0; bytes outside whole pairs stay 128.
    std::memset(data.get(), 128, bytes);
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        data[i + 1] = data[i + 3] = 0;
    picture.data = std::move(data);
    picture.output = std::move(out);
    picture.width = w;
    picture.height = h;
    picture.stride = w * 2;
    picture.pixel_format = AV_PIX_FMT_UYVY422;
    return true;
}
