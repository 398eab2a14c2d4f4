// Every driver and helper, on pictures from 1 x 1 to the largest pane, with margins 0, 20 and 50 and
// texts at negative and past-the-edge positions: nothing is written outside the picture. The pane
// pictures keep one spare row, which is checked; AddressSanitizer sees the rest.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/SliceDecoding.h"
#include "engine/SliceTestSupport.h"
#include "panes/Histogram.h"
#include "panes/Waveform.h"

#include "TestScale.h"

namespace {

constexpr uint8_t kSpare = 0x5A;

void MarkSpareRow(PanePicture& p)
{
    std::memset(p.data.get() + static_cast<size_t>(p.stride) * p.height, kSpare, static_cast<size_t>(p.stride));
}

bool SpareRowIntact(const PanePicture& p)
{
    const uint8_t* row = p.data.get() + static_cast<size_t>(p.stride) * p.height;
    for (int i = 0; i < p.stride; ++i)
        if (row[i] != kSpare)
            return false;
    return true;
}

TEST(PaneBounds, EveryDriverStaysInsideItsPicture)
{
    std::string error;
    KvVidStdInfo info{};
    std::vector<uint16_t> raw;
    ASSERT_TRUE(GenerateRawFrame("625I50", info, raw, error)) << error;
    SliceTestFrame f(info, raw, true);
    AnalysisBuffer& b = *f.buffer;
    b.graph[0] = kWaveYCbCr;
    b.graph[1] = kWaveY;
    b.graph[2] = kWaveCr;
    b.highlight_settings[0] = 8;
    b.highlight_settings[1] = b.highlight_settings[3] = 1;
    b.highlight_settings[8] = 250;
    b.highlight_settings[12] = 250;
    b.graph_settings[1][kGraphScaleWord] = kScalePq;
    b.graph_settings[1][kGraphUnitWord] = kUnitNits | kUnitNames;
    b.select_line = 1;
    b.selected_line = 100;
    f.Decode();
    const struct
    {
        int pane, code;
    } panes[] = {{1, kRenderCodeWaveform1}, {2, kRenderCodeWaveform1 + 1}, {3, kRenderCodeWaveform1 + 2}, {4, kRenderCodeHistogram}};
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {30, 30}, {4000, 2700}})
    {
        // Each pane's picture is made once per size: what a draw left in it does not move the bounds.
        for (const auto& p : panes)
            f.AddPane(p.pane, p.code, w, h);
        for (int margin : {0, 20, 50})
            for (int style = 0; style < 4; ++style)
            {
                if (w == 4000 && style > 0)
                    continue; // the largest pane draws its graticule only, whatever the style
                // Under a sanitizer, where filling the largest picture takes seconds, it is drawn with
                // the margins at the ends only: none, and the widest.
                if (w == 4000 && margin == 20 && kTestSanitized)
                    continue;
                SCOPED_TRACE(testing::Message() << w << "x" << h << " margin " << margin << " style " << style);
                b.graph_style.enlarged = style & 1;
                b.graph_style.bold = (style >> 1) & 1;
                b.graph_style.flags = style == 3 ? 0x11 : (style == 2 ? 0x10 : 0);
                for (const auto& p : panes)
                {
                    MarkSpareRow(b.pane_pictures[p.pane]);
                    b.graticule_drawn[p.pane] = 0;
                    PaneDrawState state;
                    state.margin_x = state.margin_y = margin;
                    if (p.code == kRenderCodeHistogram)
                        DrawHistogram(b, p.pane, false, state);
                    else
                        DrawWaveformPane(b, p.pane, false, state);
                    EXPECT_TRUE(SpareRowIntact(b.pane_pictures[p.pane])) << "pane " << p.pane;
                }
            }
        // The helpers see only the picture (its size), whatever pane, margin and style it belongs to.
        {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " helpers");
            MarkSpareRow(b.pane_pictures[1]);
            const PaneTarget t = TargetOf(b.pane_pictures[1]);
            const std::vector<int> xs = w > 100 ? std::vector<int>{-60, w - 3} : std::vector<int>{-60, -1, w - 3, w + 5};
            const std::vector<int> ys = h > 100 ? std::vector<int>{h - 2} : std::vector<int>{-20, h - 2, h + 1};
            for (int x : xs)
                for (int y : ys)
                {
                    DrawPaneText(std::string_view("T2 [NITS]"), b, t, x, y, x > 0);
                    FillRectUyvy(t, x, y, 40, 1, 2, 3, 20);
                    FillPaneFrame(4, t, x, y, 10, 10);
                }
            EXPECT_TRUE(SpareRowIntact(b.pane_pictures[1]));
        }
    }
    // Pane numbers outside the slots, and output pictures that were never made, draw nothing.
    PaneDrawState state;
    EXPECT_EQ(DrawWaveformPane(b, -1, false, state), 0);
    EXPECT_EQ(DrawWaveformPane(b, kPaneSlotCount, false, state), 0);
    EXPECT_EQ(DrawHistogram(b, 40, false, state), 0);
    EXPECT_EQ(DrawWaveformPane(b, 1, true, state), 0);
    EXPECT_EQ(DrawHistogram(b, 4, true, state), 0);
}

} // namespace
