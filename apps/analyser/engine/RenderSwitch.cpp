/*
 * Finds the drawing function for a render code in a table of atomic pointers, with a slot of its
 * own for the output code, so a lookup may run while another thread registers a driver. RenderPane
 * first deals with the codes that draw no pane, then checks the slot index, and then calls the
 * driver or clears the picture if there is none. ConvertPaneToYuv420 is a separate step that
 * scales a drawn picture into its output planes. Until RegisterDefaultRenderDrivers has run,
 * waveform and histogram panes only get the cleared background, unless a driver was registered
 * separately.
 */
#include "engine/RenderSwitch.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <SDL.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/AnalysisBuffer.h"
#include "engine/SliceDecoding.h"
#include "engine/SubAnalyser.h"
#include "panes/Histogram.h"
#include "panes/Waveform.h"

namespace {

constexpr int kTableCodes = 16; // 0 .. 15
// Static storage starts the entries at null, which reads as no driver. Entry 0 stays null, because
// registration refuses codes below 1.
std::atomic<RenderDriver> g_Drivers[kTableCodes];
std::atomic<RenderDriver> g_OutputDriver{nullptr};

void Sleep(SubAnalyser& sub, int ms)
{
    if (sub.m_Env && sub.m_Env->sleep)
        sub.m_Env->sleep(ms);
    else
        SDL_Delay(static_cast<Uint32>(ms));
}

int DrawWaveformByGraph(SubAnalyser& sub, AnalysisBuffer& buffer, int k)
{
    const int code = buffer.pane_slots[k].code;
    const int graphWord = (code >= kRenderCodeWaveform1 && code <= kRenderCodeWaveform3) ? buffer.graph[code - 4] : 0;
    // Either of the top two bits of the low byte selects the parade: 0x40 and 0x80 do, 0x3F does
    // not.
    if (graphWord & 0xC0)
        DrawWaveformParade(buffer, k, sub.m_OutputMode != 0, sub.m_Draw);
    else
        DrawWaveformSingle(buffer, k, sub.m_OutputMode != 0, sub.m_Draw);
    return 1;
}

int DrawHistogramPane(SubAnalyser& sub, AnalysisBuffer& buffer, int k)
{
    DrawHistogram(buffer, k, sub.m_OutputMode != 0, sub.m_Draw);
    return 1;
}

} // namespace

bool RegisterRenderDriver(int code, RenderDriver driver)
{
    if (code == kRenderCodeOutput) {
        g_OutputDriver.store(driver);
        return true;
    }
    if (code < 1 || code >= kTableCodes)
        return false;
    g_Drivers[code].store(driver);
    return true;
}

RenderDriver FindRenderDriver(int code)
{
    if (code == kRenderCodeOutput)
        return g_OutputDriver.load();
    if (code < 1 || code >= kTableCodes)
        return nullptr;
    return g_Drivers[code].load();
}

void RegisterDefaultRenderDrivers()
{
    for (int code = kRenderCodeWaveform1; code <= kRenderCodeWaveform3; ++code)
        RegisterRenderDriver(code, DrawWaveformByGraph);
    RegisterRenderDriver(kRenderCodeHistogram, DrawHistogramPane);
}

void ClearPanePicture(AnalysisBuffer& buffer, int k)
{
    if (k < 0 || k >= kPaneSlotCount)
        return;
    PanePicture& picture = buffer.pane_pictures[k];
    if (!picture.data || picture.width <= 0 || picture.height <= 0)
        return;
    uint8_t* p = picture.data.get();
    const size_t bytes = static_cast<size_t>(picture.stride) * static_cast<size_t>(picture.height);
    // Four bytes hold two pixels in the order Cb, Y, Cr, Y. The bound leaves an incomplete last
    // group alone: of 10 bytes, 8 are written.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        p[i] = 128;
        p[i + 1] = 0;
        p[i + 2] = 128;
        p[i + 3] = 0;
    }
}

int RenderPane(SubAnalyser& sub, AnalysisBuffer& buffer, int code, int k)
{
    if (code == kRenderCodeDecode) {
        // This code works on a slice and ignores k, so it is handled ahead of the slot check.
        if (sub.m_Index >= 0 && sub.m_Index < kSliceCount)
            Slice_decoding(buffer, sub.m_Index);
        return 0;
    }
    if (code == kRenderCodeIdle || code == 0) {
        Sleep(sub, 2);
        return 0;
    }
    const bool known = code == kRenderCodeOutput || (code >= 1 && code < kTableCodes);
    if (!known) {
        Sleep(sub, 2);
        return 1;
    }
    if (k < 0 || k >= kPaneSlotCount)
        return 0;
    if (RenderDriver driver = FindRenderDriver(code))
        return driver(sub, buffer, k);
    // Without a driver the output code leaves the picture as it is and answers 0, unlike the table
    // codes, which clear it and answer 1.
    if (code == kRenderCodeOutput)
        return 0;
    ClearPanePicture(buffer, k);
    return 1;
}

int ConvertPaneToYuv420(SubAnalyser& sub, AnalysisBuffer& buffer, int k)
{
    if (k < 0 || k >= kPaneSlotCount)
        return 0;
    PanePicture& picture = buffer.pane_pictures[k];
    PaneYuvOutput& out = picture.output;
    if (!picture.data || !out.y || !out.u || !out.v || picture.width < 2 || picture.height < 2 || out.width < 2 ||
        out.height < 2)
        return 0;
    // Even sizes keep the chroma rows inside the set's planes, which hold floor(h / 2) rows of w / 2.
    const int dstW = out.width & ~1;
    const int dstH = out.height & ~1;
    // sws_getCachedContext reuses the context passed in or frees it and makes a new one. Ownership
    // is therefore released first and the result taken back below; keeping the old pointer would
    // free it twice.
    SwsContext* scaler = sws_getCachedContext(sub.m_Scaler.release(), picture.width, picture.height,
                                              AV_PIX_FMT_UYVY422, dstW, dstH, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                              nullptr, nullptr);
    sub.m_Scaler.reset(scaler);
    if (!scaler) {
        if (sub.m_Env && sub.m_Env->debug) {
            char line[128];
            std::snprintf(line, sizeof line, "ScalePicture::img_convert_ctx:%x  %d x %d => %d x %d\n", 0,
                          picture.width, picture.height, dstW, dstH);
            sub.m_Env->debug(line);
        }
        return 0;
    }
    const uint8_t* src[4] = {picture.data.get(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {picture.stride, 0, 0, 0};
    uint8_t* dst[4] = {out.y.get(), out.u.get(), out.v.get(), nullptr};
    const int dstStride[4] = {out.stride, out.stride / 2, out.stride / 2, 0};
    sws_scale(scaler, src, srcStride, 0, picture.height, dst, dstStride);
    return 0;
}
