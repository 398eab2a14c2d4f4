// Arbitrary sample words, geometry and settings (video setting, component mode, RGB mode, selected
// line, highlight block, unit and scale words, 256 or 1,024 levels, graph style, margins, pane sizes)
// through slice decoding, both waveform drivers and the histogram. Every buffer is allocated at its
// exact size, so any access outside one is caught.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisGeometry.h"
#include "engine/AnalysisPlanes.h"
#include "engine/ColourTables.h"
#include "engine/SliceDecoding.h"
#include "FuzzInput.h"
#include "panes/Histogram.h"
#include "panes/Waveform.h"

namespace {

struct Reader
{
    const uint8_t* p;
    size_t n;
    int32_t Int() { return FuzzTake(p, n); }
    int Small(int range) { return static_cast<int>(static_cast<uint32_t>(Int()) % static_cast<uint32_t>(range)); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ColourTableSet sets[2];
    static const int kSettings[] = {kVideoFrame, kVideoField1, kVideoField2, kVideoFields, kVideoStored, 3};
    // One buffer for all runs, as an instance keeps its buffers: the large vectorscope and CIE images
    // are made again only when their size changes.
    // One buffer per level count.
    static std::unique_ptr<AnalysisBuffer> buffers[2] = {std::make_unique<AnalysisBuffer>(), std::make_unique<AnalysisBuffer>()};
    Reader in{data, size};
    const int scope1024 = in.Small(2);
    AnalysisBuffer& b = *buffers[scope1024];

    // A small frame: the video layout of width x height, or a raw frame of a standard cut down.
    KvVidStdInfo info{};
    KvapiGetVidStdInfo(in.Small(2) ? KVAPI_VIDSTD_1080I50 : KVAPI_VIDSTD_625I50, info);
    info.m_Width = 2 + in.Small(96);
    info.m_Height = 1 + in.Small(48);
    info.m_IsInterlaced = in.Small(2) != 0;
    info.m_Is4k = in.Small(4) == 0;
    b.video_info = info;
    b.frame_rate = 25;
    SetAnalysisGeometry(b, info, 0);
    for (FieldGeometry& f : b.fields)
    {
        f.line_length += in.Small(9) - 4;
        f.blanking = in.Small(12) - 2;
        f.first_active += in.Small(5) - 2;
        f.last_active += in.Small(5) - 2;
        f.last_line += in.Small(5) - 2;
    }
    b.picture_mode = kSettings[in.Small(6)];
    b.component_mask = in.Int();
    b.rgb = in.Small(2);
    b.select_line = in.Small(2);
    b.selected_line = in.Small(60) - 5;
    b.second_field = in.Small(2);
    b.active_line_offset = in.Small(200);
    b.scope_1024 = scope1024;
    b.highlight = in.Small(2);
    for (int32_t& w : b.highlight_settings)
        w = in.Small(5) == 0 ? in.Int() : in.Small(1100) - 50;
    for (int k = 0; k < 3; ++k)
    {
        b.graph[k] = in.Int() & 0x1FF;
        b.graph_settings[k][kGraphScaleWord] = in.Int();
        b.graph_settings[k][kGraphUnitWord] = in.Int();
    }
    b.graph[3] = in.Small(2) * 2048;
    b.graph[4] = in.Small(2) * 4096;
    b.skip_ycbcr = in.Small(2);
    b.skip_rgb = in.Small(2);
    b.skip_vectorscope = in.Small(2);
    b.waveform_any = in.Small(2);
    b.graph_style.flags = in.Int();
    b.graph_style.intensity1 = in.Int();
    b.graph_style.intensity2 = in.Int();
    b.graph_style.enlarged = in.Small(2);
    b.graph_style.bold = in.Small(2);
    b.cie_standard = in.Small(2) ? 709 : 2020;
    const int pictureW = 1 + in.Small(120), pictureH = 1 + in.Small(60);
    if (b.pane_graphics_width != pictureW || b.pane_graphics_height != pictureH || !b.picture_plane ||
        (b.highlight && !b.highlight_plane))
        AllocPaneGraphics(b, pictureW, pictureH);
    AllocWaveform(b, in.Small(3) ? pictureW : 1 + in.Small(200), b.scope_1024);
    if (!b.planes[kPlaneVectorscope].data)
        AllocVectorscope(b, b.scope_1024);
    if (!b.planes[kPlaneCie].data)
        AllocCie(b, b.scope_1024);
    std::memset(b.planes[kPlaneVectorscope].data.get(), 0, static_cast<size_t>(b.planes[kPlaneVectorscope].width) * b.planes[kPlaneVectorscope].height);
    std::memset(b.planes[kPlaneCie].data.get(), 0, 400 * 450);
    // Tables built for the other depth than the planes' (a set not yet rebuilt) are refused by the decoder.
    SelectAccumulationPlanes(sets, b, 1, in.Small(4) ? b.scope_1024 : !b.scope_1024);

    // The slot's samples: the rest of the input, exactly.
    const size_t words = in.n / 2;
    std::unique_ptr<uint16_t[]> samples(new uint16_t[words]);
    if (words > 0)
        std::memcpy(samples.get(), in.p, words * 2);
    b.samples = samples.get();
    b.sample_bytes = static_cast<int32_t>(words * 2);
    for (int s = 0; s < kSliceCount; ++s)
        Slice_decoding(b, s);
    std::fill(std::begin(b.graticule_drawn), std::end(b.graticule_drawn), uint8_t{0});

    const int paneW = 1 + static_cast<int>((words * 7) % 260), paneH = 1 + static_cast<int>((words * 3) % 140);
    for (int pane = 1; pane <= 4; ++pane)
    {
        ResizePanePicture(b, pane, paneW + pane, paneH);
        b.pane_slots[pane].code = pane < 4 ? kRenderCodeWaveform1 + pane - 1 : kRenderCodeHistogram;
        PaneDrawState state;
        state.margin_x = static_cast<int>(words % 55);
        state.margin_y = static_cast<int>(words % 23);
        if (pane < 4)
        {
            DrawWaveformParade(b, pane, false, state);
            b.graticule_drawn[pane] = 0;
            DrawWaveformSingle(b, pane, false, state);
        }
        else
            DrawHistogram(b, pane, false, state);
    }
    b.samples = nullptr;
    return 0;
}
