/*
 * Tests the view inside a fully started headless application. The fixture fixes the client size,
 * and a test then edits the working or the applied set, calls ApplyParSet and reads back the pane
 * flags, the grid, the info-tab mask or the number of invalidations. Where force is false, the
 * differences between the two sets decide whether a redraw happens, so some tests first copy one
 * set over the other. Painting is checked through a painter that records its operations.
 */
#include "GuiTestSupport.h"
#include "ZivraStrings.h"

#include <gtest/gtest.h>

namespace
{
class ViewTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the 1000
    // x 800 client area that the expected percentages come from.
    void SetUp() override
    {
        ASSERT_EQ(z.Init(), -1000);
        z.Frame().SetWindowPlacement({ShowState::Normal, {0, 0, 1008, 998}}); // view 1000 x 800
        ASSERT_EQ(z.View().ClientRect().Width(), 1000);
        ASSERT_EQ(z.View().ClientRect().Height(), 800);
    }

    ParSet& W() { return z.Working(); }
    HeadlessZivra z;
};

struct Grid
{
    int shown, x, y, w, h;
};

Grid GridOf(const ParSet& s, int k)
{
    const PaneView& p = s.pane_view[k];
    return {p.show_pane, p.grid_x, p.grid_y, p.grid_width_pct, p.grid_height_pct};
}
} // namespace

// Checks order as well as content: settings are loaded first, and the start call directly follows
// the one that names the view's window as parent.
TEST_F(ViewTest, EngineIsStartedInTheViewsWindowWithTheCommandLineMode)
{
    EXPECT_EQ(z.api.calls[0].rfind("load", 0), 0u);
    const std::string parent = "parent " + std::to_string(z.View().NativeWindow());
    auto at = std::find(z.api.calls.begin(), z.api.calls.end(), parent);
    ASSERT_NE(at, z.api.calls.end());
    EXPECT_EQ(*(at + 1), "start 0");
    EXPECT_EQ(z.View().SizeHint(), (GuiSize{800, 600}));
    const CSdiAnalysisGraph::DisplayCache fresh;
    EXPECT_EQ(fresh, (CSdiAnalysisGraph::DisplayCache{true, 0x207, true, true}));
}

TEST_F(ViewTest, MultiviewerGrid)
{
    W().view_mode = 9;
    // Quad split: panes 1, 2, 4 and 5 in a 2 x 2 grid.
    for (int split : {1, 2})
    {
        W().view_quad_split = split;
        ASSERT_TRUE(z.View().ApplyParSet(W(), true));
        for (int k : {0, 1, 3, 4})
        {
            const Grid g = GridOf(W(), k);
            EXPECT_EQ(g.shown, 1) << k;
            EXPECT_EQ(g.w, 50) << k;
            EXPECT_EQ(g.h, 50) << k;
        }
        EXPECT_EQ(GridOf(W(), 2).shown, 0);
        EXPECT_EQ(GridOf(W(), 5).shown, 0);
        EXPECT_EQ(GridOf(W(), 1).x, 50);
        EXPECT_EQ(GridOf(W(), 3).x, 0); // pane 4 starts its row at the left
        EXPECT_EQ(GridOf(W(), 4).y, 50);
    }
    // One pane fills the view.
    W().view_quad_split = 0;
    // Pane 1 is given 7 to show that a non-zero flag is stored back as 1.
    for (int k = 0; k < 6; ++k)
        W().pane_view[k].show_pane = k == 0 ? 7 : 0;
    ASSERT_TRUE(z.View().ApplyParSet(W(), true));
    const Grid one = GridOf(W(), 0);
    EXPECT_EQ(one.shown, 1);
    EXPECT_EQ(one.w, 100);
    EXPECT_EQ(one.h, 100);
    // Three in the top row, one below: integer thirds, and full height for the lone columns.
    for (int k = 0; k < 6; ++k)
        W().pane_view[k].show_pane = k < 3 || k == 4;
    ASSERT_TRUE(z.View().ApplyParSet(W(), true));
    // 1000 / 3 is 333 pixels, or 33 percent; pane 3 therefore starts at 33 + 33 = 66.
    EXPECT_EQ(GridOf(W(), 0).w, 33);
    EXPECT_EQ(GridOf(W(), 0).h, 100);
    EXPECT_EQ(GridOf(W(), 1).h, 50);
    EXPECT_EQ(GridOf(W(), 2).x, 66);
    EXPECT_EQ(GridOf(W(), 4).w, 100);
    EXPECT_EQ(GridOf(W(), 4).y, 50);
}

// The pane flags are written before the grid's early return, so show_pane changes while the width
// stays. With a client area the split would have replaced 77 by 50.
TEST_F(ViewTest, GridWordsStayWhenTheViewHasNoClientArea)
{
    W().view_mode = 9;
    W().view_quad_split = 1;
    W().pane_view[0].grid_width_pct = 77;
    z.View().SetWindowRect({10, 10, 10, 10});
    ASSERT_TRUE(z.View().ApplyParSet(W(), true));
    EXPECT_EQ(W().pane_view[0].grid_width_pct, 77);
    EXPECT_EQ(W().pane_view[0].show_pane, 1);
}

// Flags 2 to 4 are the graph mask cut by 0x49, 0x92 and 0x124, so they hold mask bits and not just
// 1: 0x140 gives 0x40, 0 and 0x100. Flags 1, 5 and 6 stand for the picture, the scope and the
// meter. Refused rows have their flags checked too, since SetDisplay runs before the refusal.
TEST_F(ViewTest, DisplayModesSetThePaneFlags)
{
    const struct
    {
        const char* name;
        int viewMode;
        int picture, loudness, gonio, meterType;
        bool accepted;
        int flags[6];
    } rows[] = {
        {"home", 0, 0, 0, 0, 1, true, {0, 0x40 & 0x49, 0, 0x100 & 0x124, 1, 1}},
        {"video forces the picture", 1, 0, 0, 0, 0, true, {1, 0x40, 0, 0x100, 1, 0}},
        {"audio all off", 2, 0, 0, 0, 0, false, {0, 0, 0, 0, 0, 0}},
        {"audio loudness without goniometer", 2, 0, 1, 0, 0, false, {0, 0x201 & 0x49, 0x201 & 0x92, 0x201 & 0x124, 0, 0}},
        {"audio meter without picture", 2, 0, 0, 1, 1, false, {0, 0, 0, 0, 1, 1}},
        {"audio goniometer", 2, 0, 0, 1, 0, true, {0, 0, 0, 0, 1, 0}},
        {"audio with picture", 2, 1, 0, 0, 0, true, {1, 0, 0, 0, 0, 0}},
        {"SDI data", 3, 0, 0, 0, 0, true, {1, 0, 0, 0, 1, 0}},
        {"ANC data", 4, 0, 0, 0, 0, true, {1, 219 & 0x49, 219 & 0x92, 219 & 0x124, 0, 0}},
        {"mode 5", 5, 0, 0, 0, 0, true, {1, 0, 0, 0, 0, 0}},
    };
    for (const auto& row : rows)
    {
        W().view_mode = row.viewMode;
        W().show_picture = static_cast<uint8_t>(row.picture);
        W().show_loudness_graph = row.loudness;
        W().show_goniometer = static_cast<uint8_t>(row.gonio);
        W().audio_meter_type = row.meterType;
        // The same in every row, so that modes which ignore these values show it: SDI data gets no
        // graph bits in spite of 0x140, and ANC data no scope in spite of 1.
        W().graph_mask = 0x140;
        W().show_vectorscope = 1;
        W().force_display = 1; // every row sets its flags
        EXPECT_EQ(z.View().ApplyParSet(W(), true), row.accepted) << row.name;
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(W().pane_view[k].show_pane, row.flags[k]) << row.name << " pane " << k + 1;
    }
}

TEST_F(ViewTest, NoRedrawWithoutChangeAndTheInfoTabMask)
{
    z.Ticks(1);
    // With both sets equal, the two tab flags changed below are what brings about the redraw.
    z.Applied() = W();
    const int invalidations = z.View().Invalidations();
    W().info_tab[2].flag = 1; // "CC" is bit 3
    W().info_tab[3].flag = 1; // "AFD" is bit 2
    EXPECT_TRUE(z.View().ApplyParSet(W(), false));
    // Tabs 2 and 3 contribute 8 and 4; the other four are taken from their current flags, so the
    // test does not depend on their defaults.
    EXPECT_EQ(W().info_tab_mask, 0xC | (W().info_tab[0].flag ? 1 : 0) | (W().info_tab[1].flag ? 2 : 0) |
                                     (W().info_tab[4].flag ? 16 : 0) | (W().info_tab[5].flag ? 32 : 0));
    EXPECT_GT(z.View().Invalidations(), invalidations);

    // Equal again, so the next apply finds nothing to redraw and the count stands still.
    z.Applied() = W();
    const int settled = z.View().Invalidations();
    EXPECT_TRUE(z.View().ApplyParSet(W(), false));
    EXPECT_EQ(z.View().Invalidations(), settled);

    // A redraw request is honoured once and cleared.
    W().redraw_request[1] = 1;
    EXPECT_TRUE(z.View().ApplyParSet(W(), false));
    EXPECT_EQ(W().redraw_request[1], 0);
    EXPECT_GT(z.View().Invalidations(), settled);
}

TEST_F(ViewTest, LayoutModifyFallsBackToLayoutTwo)
{
    z.Applied().layout_index = 2;
    z.Applied().layout_modify = 0;
    W().layout_index = 3;
    W().layout_modify = 1;
    // force has to be false: a forced apply skips the layout comparison in which the fallback is
    // made.
    EXPECT_TRUE(z.View().ApplyParSet(W(), false));
    EXPECT_EQ(W().layout_index, 2);
    EXPECT_EQ(W().layout_modify, 0);
}

TEST_F(ViewTest, HighlightChangesAskForRedrawOfTheHighlights)
{
    z.Applied() = W();
    // One raised threshold is expected to mark the entry with its own index and entry 0 as well.
    W().highlight.highlight_thresholds[2] += 1;
    EXPECT_TRUE(z.View().ApplyParSet(W(), false));
    EXPECT_EQ(W().highlight.highlight_redraw[0], 1);
    EXPECT_EQ(W().highlight.highlight_redraw[2], 1);
}

TEST_F(ViewTest, StoppedViewAppliesNothing)
{
    z.View().OnDestroy();
    // Counted after OnDestroy, so that calls made while stopping are left out.
    const size_t before = z.api.calls.size();
    EXPECT_FALSE(z.View().ApplyParSet(W(), true));
    EXPECT_EQ(z.api.calls.size(), before);
    EXPECT_FALSE(z.Frame().ApplySettings(W(), false, false));
}

// A message screen is three operations, the fill and two texts, even when the second text is
// empty. The first row sets stream-out as well, to show that the missing device wins, and -1
// paints plain black because only a positive value counts.
TEST_F(ViewTest, MessageScreensAsPainted)
{
    const GuiRect client = z.View().ClientRect();
    const struct
    {
        const char* name;
        int noCapture;
        int streamOut;
        int preview;
        GuiColour background;
        const char* title; // null: black only
        const char* text;
    } rows[] = {
        {"no capture device", 1, 2, 0, {24, 24, 96}, "No capture source detected.",
         "Please shutdown the application and install a supported Vorlix SDI input adapter."},
        {"stream out", 0, 2, 0, {0, 0, 0}, "Streamout Mode activated! Analysis Results are streamed to SDI Output!", ""},
        {"stream out with preview", 0, 2, 1, {0, 0, 0}, nullptr, nullptr},
        {"never published", -1, 0, 0, {0, 0, 0}, nullptr, nullptr},
        {"analysing", 0, 0, 0, {0, 0, 0}, nullptr, nullptr},
    };
    for (const auto& row : rows)
    {
        // OnDraw reads the device status through the working set, but stream-out and preview from
        // the applied one.
        W().Stat().no_capture_device = row.noCapture;
        z.Applied().stream_out = row.streamOut;
        z.Applied().preview = row.preview;
        RecordingPainter p;
        const GuiFont before = p.Font();
        z.View().Paint(p);
        ASSERT_FALSE(p.ops.empty()) << row.name;
        EXPECT_EQ(p.ops[0].kind, RecordingPainter::Op::Fill);
        EXPECT_EQ(p.ops[0].rect, client);
        EXPECT_EQ(p.ops[0].colour, row.background) << row.name;
        if (!row.title)
        {
            EXPECT_EQ(p.ops.size(), 1u) << row.name;
            continue;
        }
        ASSERT_EQ(p.ops.size(), 3u) << row.name;
        const auto& title = p.ops[1];
        const auto& text = p.ops[2];
        EXPECT_EQ(title.text, row.title);
        EXPECT_EQ(text.text, row.text);
        EXPECT_EQ(title.font, (GuiFont{"Arial", 36, 700, true}));
        EXPECT_EQ(text.font, (GuiFont{"Arial", 18, 400, true}));
        EXPECT_EQ(title.colour, (GuiColour{255, 255, 255}));
        EXPECT_EQ(title.rect, (GuiRect{0, 0, client.right, client.Height() / 4}));
        EXPECT_EQ(title.placement, TextPlacement::CentreBottom);
        EXPECT_EQ(text.rect.top, title.rect.bottom + 3);
        EXPECT_EQ(text.rect.Height(), title.rect.Height());
        // The screen changes font and text colour while drawing, and both must be back at their
        // earlier values.
        EXPECT_EQ(p.Font(), before);
        EXPECT_EQ(p.TextColour(), (GuiColour{0, 0, 0}));
    }
}
