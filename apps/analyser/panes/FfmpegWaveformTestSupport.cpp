/*
 * Runs 4:2:2 pictures through FFmpeg's waveform filter and reports which levels the result shows
 * in a column. Open builds the graph from buffer source through waveform to buffer sink and has to
 * succeed before the other calls. Then Convert fills the input frame, Run pushes it through and
 * fetches one output frame, and Levels reads that frame until the next Run replaces it.
 */
#include "panes/FfmpegWaveformTestSupport.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// Owns the filter graph and both frames. source and sink belong to the graph and go with it, so
// they are not freed on their own. The FFmpeg free functions accept null pointers, so a graph that
// Open left half built is released in the same way.
struct FfmpegWaveform::Graph
{
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* input = nullptr;
    AVFrame* output = nullptr;
    int width = 0;
    int height = 0;
    int64_t pts = 0;

    ~Graph()
    {
        av_frame_free(&input);
        av_frame_free(&output);
        avfilter_graph_free(&graph);
    }
};

// Defined here, where Graph is a complete type, as the unique_ptr needs that to delete it.
FfmpegWaveform::FfmpegWaveform() = default;
FfmpegWaveform::~FfmpegWaveform() = default;

bool FfmpegWaveform::Open(int width, int height)
{
    m_Graph = std::make_unique<Graph>();
    Graph& g = *m_Graph;
    g.width = width;
    g.height = height;
    g.graph = avfilter_graph_alloc();
    if (!g.graph)
        return false;
    char args[256];
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", width, height,
                  AV_PIX_FMT_YUV422P);
    AVFilterContext* waveform = nullptr;
    // The first step to fail ends the chain. components=1 keeps the luma plane only, and Levels
    // depends on mode=column and mirror=1 for its row arithmetic.
    if (avfilter_graph_create_filter(&g.source, avfilter_get_by_name("buffer"), "in", args, nullptr, g.graph) < 0 ||
        avfilter_graph_create_filter(&waveform, avfilter_get_by_name("waveform"), "waveform",
                                     "mode=column:components=1:display=overlay:intensity=1:mirror=1:envelope=none:"
                                     "filter=lowpass:graticule=none:bgopacity=0",
                                     nullptr, g.graph) < 0 ||
        avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, g.graph) < 0 ||
        avfilter_link(g.source, 0, waveform, 0) < 0 || avfilter_link(waveform, 0, g.sink, 0) < 0 ||
        avfilter_graph_config(g.graph, nullptr) < 0)
        return false;
    g.input = av_frame_alloc();
    g.output = av_frame_alloc();
    if (!g.input || !g.output)
        return false;
    g.input->format = AV_PIX_FMT_YUV422P;
    g.input->width = width;
    g.input->height = height;
    return av_frame_get_buffer(g.input, 32) >= 0;
}

void FfmpegWaveform::Convert(const uint8_t* uyvy)
{
    Graph& g = *m_Graph;
    // The graph may still hold a reference to the buffer from the last Run; this gives the frame
    // its own copy in that case, before it is overwritten.
    av_frame_make_writable(g.input);
    for (int y = 0; y < g.height; ++y)
    {
        const uint8_t* s = uyvy + static_cast<size_t>(y) * g.width * 2;
        // Frame rows can be padded, so they are stepped by linesize, while the packed source has
        // exactly width * 2 bytes per row.
        uint8_t* py = g.input->data[0] + static_cast<ptrdiff_t>(y) * g.input->linesize[0];
        uint8_t* pu = g.input->data[1] + static_cast<ptrdiff_t>(y) * g.input->linesize[1];
        uint8_t* pv = g.input->data[2] + static_cast<ptrdiff_t>(y) * g.input->linesize[2];
        for (int p = 0; p < g.width / 2; ++p)
        {
            // Four bytes U, Y, V, Y hold two pixels, which share one sample in each chroma plane.
            pu[p] = s[4 * p];
            py[2 * p] = s[4 * p + 1];
            pv[p] = s[4 * p + 2];
            py[2 * p + 1] = s[4 * p + 3];
        }
    }
}

bool FfmpegWaveform::Run()
{
    Graph& g = *m_Graph;
    // Gives each frame a later timestamp than the one before.
    g.input->pts = g.pts++;
    // Drops the previous picture first, so after a failed run Levels finds no data and returns an
    // empty list.
    av_frame_unref(g.output);
    // The buffer source takes over the reference it is given. Handing it a clone leaves g.input
    // with its buffer for the next Convert.
    AVFrame* ref = av_frame_clone(g.input);
    if (!ref || av_buffersrc_add_frame(g.source, ref) < 0)
    {
        av_frame_free(&ref);
        return false;
    }
    av_frame_free(&ref);
    return av_buffersink_get_frame(g.sink, g.output) >= 0;
}

std::vector<int> FfmpegWaveform::Levels(int x) const
{
    const Graph& g = *m_Graph;
    std::vector<int> levels;
    if (!g.output->data[0] || x < 0 || x >= g.output->width)
        return levels;
    // Column mode, mirrored: level L on row 255 - L. The empty background is the value of the top row
    // of a column no picture reaches (level 255).
    const int rows = g.output->height;
    const uint8_t background = g.output->data[0][x];
    // Scanning from the top lists the levels from high to low: row 20 gives 255 - 20 = 235. The
    // limit of 256 rows keeps them from going negative.
    for (int r = 0; r < rows && r < 256; ++r)
        if (g.output->data[0][static_cast<ptrdiff_t>(r) * g.output->linesize[0] + x] != background)
            levels.push_back(255 - r);
    return levels;
}
