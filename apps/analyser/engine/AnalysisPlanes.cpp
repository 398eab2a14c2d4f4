/*
 * Allocates and initialises the memory that the analyser's panes draw into, and sets up a buffer
 * for a pane from what the host reports about its source. PreparePaneBuffers works out a picture
 * size, lets the pane type choose which planes to make, and then renews the pane picture, the
 * audio buffers and, on request, a standard picture. Scope planes are single blocks of three equal
 * parts, a count part followed by two colour parts, with raw pointers set into them. Those
 * pointers die with the block, so they are set again at each allocation.
 */
#include "engine/AnalysisPlanes.h"

#include <cstring>
#include <new>

#include <kvapi/KvVidStd.h>

#include "PaneType.h"
#include "engine/AnalysisPool.h"

namespace {

// Allocates `bytes` into `p`, freeing what it held first; false (and null) when memory ran out.
bool Renew(std::unique_ptr<uint8_t[]>& p, size_t bytes)
{
    // Releasing first means the old and the new block never exist together, which keeps the peak
    // memory down. The old content is lost even if the new allocation fails.
    p.reset();
    // A request for zero bytes still takes one, so null can only mean that memory ran out. The
    // bytes are not initialised; the caller must fill them.
    p.reset(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
    return p != nullptr;
}

// The pattern is laid once over a short run, then the filled part is copied onto the rest in
// doubling blocks; every block starts on a multiple of four, so the phase stays.
void FillPattern(uint8_t* p, size_t bytes, const uint8_t (&pattern)[4])
{
    const size_t first = bytes < 64 ? bytes : 64;
    for (size_t i = 0; i < first; ++i)
        p[i] = pattern[i & 3];
    // The block never exceeds what is already filled, so source and target cannot overlap in
    // memcpy. For 200 bytes, 64 are laid by hand, then 64 and finally 72 are copied.
    for (size_t done = first; done < bytes;) {
        const size_t n = done < bytes - done ? done : bytes - done;
        std::memcpy(p + done, p, n);
        done += n;
    }
}

// Waveform planes: width x levels cells, counts 0 and colours 128.
void AllocWaveformPlane(AnalysisPlane& plane, int width, int levels, int scope_1024)
{
    plane.Free();
    const size_t cells = static_cast<size_t>(width) * levels;
    // The width test must come before Renew: a negative width has already become a huge unsigned
    // number in cells.
    if (width <= 0 || !Renew(plane.data, cells * 3))
        return;
    std::memset(plane.data.get(), 0, cells);
    std::memset(plane.data.get() + cells, 128, cells * 2);
    plane.bytes = cells * 3;
    plane.width = width;
    plane.height = levels;
    // Start of the last row of the count part, 255 * 1920 = 489,600 for a 1920-wide plane of 256
    // levels. In the CIE planes the same pointer marks the second part instead.
    plane.second = plane.data.get() + static_cast<size_t>(levels - 1) * width;
    plane.mode = scope_1024;
    plane.scale = 1;
    plane.valid = 1;
}

} // namespace

void GetPanePictureSize(const AnalysisBuffer& buffer, int& width, int& height)
{
    const KvVidStdInfo& info = buffer.video_info;
    const int category = buffer.stream_mirror.ribbon_category;
    // These categories show the whole raster, blanking included, whatever picture_mode says. A
    // pixel takes two symbols, so 1080i50 gives 5280 / 2 = 2640 by 1125. 4K is shown at half size
    // in both directions.
    if (category == 2 || category == 3)
    {
        if (info.m_Is4k)
        {
            width = info.m_Width / 2;
            height = info.m_Height / 2;
        }
        else
        {
            width = info.m_NumSymsPerLine / 2;
            height = info.m_NumLines;
        }
        return;
    }
    switch (buffer.picture_mode)
    {
    // A single field: the full width at half the lines, 1920 by 540 for 1080i.
    case 1:
    case 2:
        width = info.m_Width;
        height = info.m_Height / 2;
        break;
    case 16:
        width = info.m_NumSymsPerLine / 2;
        height = info.m_NumLines;
        break;
    default:
        width = info.m_Width;
        height = info.m_Height;
        if (info.m_Is4k)
        {
            width /= 2;
            height /= 2;
        }
        break;
    }
}

int AllocPaneGraphics(AnalysisBuffer& buffer, int width, int height)
{
    // Only the exact UHD size is reduced. Any other size is taken as given, so a caller that has
    // already halved its size is not halved twice.
    if (buffer.video_info.m_Is4k && width == 3840 && height == 2160)
    {
        width = 1920;
        height = 1080;
    }
    // Two pixels of 8-bit 4:2:2, chroma before luma: neutral chroma with luma 16 is studio black,
    // and luma 0 sets the overlay's clear cells apart from black.
    static constexpr uint8_t kBlack[4] = {128, 16, 128, 16};
    static constexpr uint8_t kClear[4] = {128, 0, 128, 0};
    const size_t bytes = width > 0 && height > 0 ? static_cast<size_t>(width) * height * 2 : 0;
    // A picture pane asks for its graphics with every frame while it rebuilds them: planes of the
    // same size are cleared where they are instead of being made again.
    const bool keep = bytes > 0 && buffer.picture_plane && buffer.picture_plane_bytes == bytes;
    if (!keep)
    {
        // Both planes go together, so a highlight plane that still exists further down is known to
        // have the current size. The byte count stays 0 if the new allocation fails.
        buffer.picture_plane.reset();
        buffer.highlight_plane.reset();
        buffer.picture_plane_bytes = 0;
    }
    if (bytes > 0 && (keep || Renew(buffer.picture_plane, bytes)))
    {
        FillPattern(buffer.picture_plane.get(), bytes, kBlack);
        buffer.picture_plane_bytes = bytes;
        if (!buffer.highlight)
            buffer.highlight_plane.reset();
        else if (buffer.highlight_plane || Renew(buffer.highlight_plane, bytes))
            FillPattern(buffer.highlight_plane.get(), bytes, kBlack);
    }
    // The overlay has a fixed size that does not depend on the pane, so once made it is only
    // cleared.
    if (buffer.audio_overlay || Renew(buffer.audio_overlay, kAudioOverlayBytes))
        FillPattern(buffer.audio_overlay.get(), kAudioOverlayBytes, kClear);
    buffer.pane_graphics_width = width;
    buffer.pane_graphics_height = height;
    for (int32_t& w : buffer.rebuild)
        w = 1;
    return 0;
}

int AllocVectorscope(AnalysisBuffer& buffer, int scope_1024)
{
    AnalysisPlane& plane = buffer.planes[kPlaneVectorscope];
    plane.Free();
    // Set ahead of the allocation, so both hold -1 even when it fails.
    plane.cached[0] = plane.cached[1] = -1;
    const int n = scope_1024 ? 1024 : 256;
    const int a = scope_1024 ? 4 : 1;
    const size_t cells = static_cast<size_t>(n) * n;
    if (!Renew(plane.data, cells * 3))
        return 0;
    uint8_t* p = plane.data.get();
    std::memset(p, 0, cells);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
        {
            p[cells + static_cast<size_t>(row) * n + col] = static_cast<uint8_t>(col / a);
            // The byte keeps the value modulo 256, so both sizes give the same vertical ramp. Row
            // 512 of 1024 gives 1024 - 128 = 896, which is stored as 128, the neutral value.
            p[2 * cells + static_cast<size_t>(row) * n + col] = static_cast<uint8_t>(n - row / a);
        }
    plane.bytes = cells * 3;
    plane.width = plane.height = n;
    // Half the cells lead to the start of the middle row, and the rest moves to the middle column:
    // 512 for the large plane, 512 - 384 = 128 for the small one.
    plane.centre = p + cells / 2 + 512 - (n == 256 ? 384 : 0);
    plane.mode = scope_1024;
    plane.valid = 1;
    return 0;
}

int AllocCie(AnalysisBuffer& buffer, int scope_1024)
{
    for (int k : {kPlaneCie, kPlaneCieBackground})
    {
        AnalysisPlane& plane = buffer.planes[k];
        plane.Free();
        plane.cached[0] = plane.cached[1] = -1;
        // The two planes are independent: if one cannot be had, the other is still tried. Their
        // size is the same for both scope settings, which only go into mode.
        if (!Renew(plane.data, static_cast<size_t>(kCiePartBytes) * 3))
            continue;
        uint8_t* p = plane.data.get();
        std::memset(p, 0, kCiePartBytes);
        std::memset(p + kCiePartBytes, 128, static_cast<size_t>(kCiePartBytes) * 2);
        plane.bytes = static_cast<size_t>(kCiePartBytes) * 3;
        plane.width = kCiePlaneWidth;
        plane.height = kCiePlaneHeight;
        plane.second = p + kCiePartBytes;
        plane.third = p + 2 * kCiePartBytes;
        plane.mode = scope_1024;
        plane.valid = 1;
    }
    // Start of the count part's last row, 180,000 - 400 = 179,600 bytes in.
    if (buffer.planes[kPlaneCie].data)
        buffer.planes[kPlaneCie].last_row = buffer.planes[kPlaneCie].data.get() + kCiePartBytes - kCiePlaneWidth;
    return 0;
}

int AllocWaveform(AnalysisBuffer& buffer, int width, int scope_1024)
{
    if (buffer.video_info.m_Is4k)
        width /= 2;
    const int levels = scope_1024 ? 1024 : 256;
    for (int k : {kPlaneY, kPlaneR, kPlaneG, kPlaneB})
        AllocWaveformPlane(buffer.planes[k], width, levels, scope_1024);
    // Chroma has half the luma's horizontal samples in 4:2:2. A 4K width of 3840 has become 1920
    // by now, which leaves 960 here.
    for (int k : {kPlaneCb, kPlaneCr})
        AllocWaveformPlane(buffer.planes[k], width / 2, levels, scope_1024);
    return 0;
}

int AllocAudioBuffers(AnalysisBuffer& buffer)
{
    // 8,000-byte buffers hold 4,000 samples, enough for the 2,002 of a 23.98 Hz frame at 48 kHz.
    buffer.audio_capacity = kAudioCapacitySamples;
    auto renew = [](std::unique_ptr<int16_t[]>& p) {
        p.reset();
        // The trailing parentheses zero the samples, so a new buffer starts as silence. Pointers
        // to the old samples are invalid from here on.
        p.reset(new (std::nothrow) int16_t[kAudioCapacitySamples]());
    };
    for (auto& channel : buffer.audio)
        renew(channel);
    renew(buffer.audio_extra);
    return kAudioBuffersTotalBytes;
}

int AllocStdPicture(AnalysisBuffer& buffer, int slot, int io_std, int io_sub)
{
    if (slot < 0 || slot >= kPaneSlotCount)
        return 0;
    int vidStd = -1;
    KvVidStdInfo info{};
    // Both queries run before the slot is touched, so an unknown standard leaves the picture it
    // already holds in place.
    if (KvapiFailed(KvapiIoStd2VidStd(io_std, io_sub, vidStd)) || KvapiFailed(KvapiGetVidStdInfo(vidStd, info)))
        return 0;
    AnalysisBuffer::StdPicture& picture = buffer.std_pictures[slot];
    // Resetting the whole record first drops the old picture, so running out of memory leaves an
    // empty slot and no old dimensions beside a null pointer.
    picture = AnalysisBuffer::StdPicture();
    const size_t bytes = static_cast<size_t>(info.m_Width) * info.m_Height * 2;
    picture.data.reset(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
    if (!picture.data)
        return kAllocOutOfMemory;
    picture.height = info.m_Height;
    picture.width = info.m_Width;
    picture.stride = info.m_Width * 2;
    picture.io_std = io_std;
    picture.io_sub = io_sub;
    picture.info = info;
    return 0;
}

void ResizePanePicture(AnalysisBuffer& buffer, int slot, int width, int height)
{
    if (slot >= 0 && slot < kPaneSlotCount)
        ResizePanePicture(buffer.pane_pictures[slot], width, height);
}

namespace {

void BindAudioDisplays(AnalysisBuffer& buffer, const IPaneBufferHost& host)
{
    for (int i = 0; i < 3; ++i)
        buffer.audio_display[i] = host.AudioDisplay(i);
}

} // namespace

void PreparePaneBuffers(AnalysisPool& pool, IPaneBufferHost& host, int c, int s)
{
    const int inUse = pool.SlotsInUse();
    if (c == -1 && s == -1)
    {
        for (int i = 0; i < inUse; ++i)
        {
            AnalysisBuffer& b = *pool.Slot(i).buffer;
            for (int kind : {kBackgroundVectorscope, kBackgroundPictureOverlay, kBackgroundWaveform})
                host.LoadBackground(b, kind);
            b.overlay = &b.backgrounds[kBackgroundPictureOverlay];
            BindAudioDisplays(b, host);
            host.LoadBackground(b, kBackgroundAudioMeter);
            AllocAudioBuffers(b);
        }
        return;
    }
    if (c < 0 || c >= kInputContexts || s < 0)
        return;

    const PaneContextInfo ctx = host.Context(c);
    // Only a card has a device entry. A file leaves entry null and, like context 0, takes the main
    // window's size below.
    const bool card = ctx.source_index >= 0 && ctx.source_index < 1000;
    const PaneDeviceEntry* entry = card ? host.Device(ctx.source_index) : nullptr;
    int w = 0, h = 0;
    if (card && c != 0 && s < inUse)
    {
        if (ctx.quad)
        {
            w = 3840;
            h = 2160;
        }
        else if (entry)
        {
            w = entry->picture_width;
            h = entry->picture_height;
        }
    }
    else
        host.MainWindowSize(w, h);
    // The link mode divides whichever size was chosen above, the main window's included.
    if (entry && entry->link_mode == 2)
    {
        w /= 2;
        h /= 2;
    }
    else if (entry && entry->link_mode == 3)
    {
        w /= 4;
        h /= 4;
    }
    // Multiplying before dividing keeps the precision. The width is cut to a multiple of four and
    // one more group of four is added: 966 at 500 thousandths gives 483, then 480, then 484.
    const int paneW = w * ctx.layout_width / 1000 / 4 * 4 + 4;
    const int paneH = h * ctx.layout_height / 1000;

    if (s >= inUse)
    {
        // Not a slot in use: only the pane picture follows the window.
        if (s < kAnalysisBufferCount)
            ResizePanePicture(pool.Buffer(s), c, paneW, paneH);
        return;
    }

    AnalysisBuffer& b = *pool.Slot(s).buffer;
    const int32_t* highlight = host.HighlightSettings();
    // This must precede the switch, because AllocPaneGraphics reads b.highlight to decide on the
    // highlight plane. Word 0 does not switch highlighting on; one nonzero word among 1 to 3 does.
    // Null settings keep what the buffer had.
    if (highlight)
    {
        std::memcpy(b.highlight_settings, highlight, sizeof(b.highlight_settings));
        b.highlight = (highlight[1] | highlight[2] | highlight[3]) != 0 ? 1 : 0;
    }
    switch (ctx.pane_type)
    {
    case PaneType::Video:
        AllocPaneGraphics(b, w, h);
        host.LoadBackground(b, kBackgroundPictureOverlay);
        break;
    case PaneType::Vectorscope:
    case PaneType::Stereoscope:
    case PaneType::SdiData:
        AllocVectorscope(b, b.scope_1024);
        host.LoadBackground(b, kBackgroundVectorscope);
        break;
    case PaneType::AudioMeter:
        host.LoadBackground(b, kBackgroundAudioMeter);
        break;
    case PaneType::Waveform1:
    case PaneType::Waveform2:
    case PaneType::Waveform3:
        AllocWaveform(b, w, b.scope_1024);
        host.LoadBackground(b, kBackgroundWaveform);
        break;
    case PaneType::CieDiagram:
        host.LoadBackground(b, kBackgroundCie);
        break;
    default:
        break;
    }
    // Contexts other than 0 get these backgrounds whatever their pane type, so the one loaded in
    // the switch may be loaded a second time.
    if (c != 0)
    {
        for (int kind : {kBackgroundVectorscope, kBackgroundCie, kBackgroundPictureOverlay, kBackgroundWaveform})
            host.LoadBackground(b, kind);
        BindAudioDisplays(b, host);
    }
    ResizePanePicture(b, c, paneW, paneH);
    host.LoadBackground(b, kBackgroundAudioMeter);
    AllocAudioBuffers(b);
    // Without a device entry the standard picture uses 38 and 82, the same pair that
    // PaneDeviceEntry starts with.
    if (ctx.std_picture_request)
        AllocStdPicture(b, c, entry ? entry->io_std : 38, entry ? entry->io_sub : 82);
    if (entry)
    {
        b.video_info = entry->info;
        b.graticule_hd = entry->hd;
    }
    b.waveform_any = 0;
}
