/*
 * Pins down the arithmetic that places panes and the functions that apply it. Most tests share a
 * fixture with a 1280 x 720 main window and a double for the pane windows, so a test sets context
 * rectangles, calls one layout function and reads back three copies of the result: the context's
 * thousandths, its pixels and the pane-window record. State carries over between steps inside a
 * test, and several later steps depend on what an earlier one left. The last test needs no window
 * at all, as edge detection and frame dragging work on plain numbers.
 */
#include "engine/PaneLayout.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneWindowsDouble.h"

namespace
{

using Rect = std::array<int, 4>;

// Returns a copy, so a rectangle can be compared as a whole with == and printed by the test when
// it differs.
Rect Permille(const MxAvRecorderDemo& d, int c)
{
    const int* r = d.m_InputContexts[c].rect_permille;
    return {r[0], r[1], r[2], r[3]};
}
Rect Pixels(const MxAvRecorderDemo& d, int c)
{
    const int* r = d.m_InputContexts[c].rect_pixels;
    return {r[0], r[1], r[2], r[3]};
}
void SetPermille(MxAvRecorderDemo& d, int c, Rect r)
{
    for (int i = 0; i < 4; ++i)
        d.m_InputContexts[c].rect_permille[i] = r[static_cast<size_t>(i)];
}
void SetPixels(MxAvRecorderDemo& d, int c, Rect r)
{
    for (int i = 0; i < 4; ++i)
        d.m_InputContexts[c].rect_pixels[i] = r[static_cast<size_t>(i)];
}
Rect RecordRect(const MxAvRecorderDemo& d, int c)
{
    const int* r = d.m_PaneWindows[c].rect;
    return {r[0], r[1], r[2], r[3]};
}

// The event starts zeroed, so fields not set here are 0. For a window event data1 is the width and
// data2 the height.
SDL_Event WindowEvent(uint32_t id, int w, int h)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.windowID = id;
    e.window.data1 = w;
    e.window.data2 = h;
    return e;
}

// The main window has id 1, which is how the resize tests address it. Each test gets a fresh
// fixture, while the cases of a table inside one test share it.
struct Layout : ::testing::Test
{
    Layout()
    {
        d.m_MainWidth = 1280;
        d.m_MainHeight = 720;
        d.m_MainWindowId = 1;
        d.m_PaneWindowSystem = windows;
    }
    MxAvRecorderDemo d;
    std::shared_ptr<PaneWindowsDouble> windows = std::make_shared<PaneWindowsDouble>();
};

} // namespace

// Products are truncated, not rounded: 333 x 1280 / 1000 = 426.24 gives 426, and 498 x 720 / 1000
// = 358.56 gives 358.
TEST(PaneLayoutConversions, Table)
{
    struct Case
    {
        const char* name;
        Rect permille;
        int w, h;
        Rect pixels;
    };
    const Case cases[] = {
        {"quarter", {500, 500, 500, 500}, 1280, 720, {640, 360, 640, 360}},
        {"integer division", {333, 1, 330, 498}, 1280, 720, {426, 0, 422, 358}},
        {"negative x and y", {-10, -1, 100, 100}, 1000, 1000, {0, 0, 100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rect px{};
        ASSERT_TRUE(PermilleToPixels(c.permille.data(), c.w, c.h, px.data()));
        EXPECT_EQ(px, c.pixels);
    }
    Rect back{};
    // Converting back does not restore the start value: 426 x 1000 / 1280 = 332.8 gives 332, so a
    // rectangle that came from 333 loses a thousandth on the round trip.
    ASSERT_TRUE(PixelsToPermille(Rect{640, 360, 426, 358}.data(), 1280, 720, back.data()));
    EXPECT_EQ(back, (Rect{500, 500, 332, 497}));
    // Here -5 would scale to -3 and -8 to -11, so truncation alone would not make them 0; the
    // clamp has to.
    ASSERT_TRUE(PixelsToPermille(Rect{-5, -8, 128, 72}.data(), 1280, 720, back.data()));
    EXPECT_EQ(back, (Rect{0, 0, 100, 100}));

    // A size of 0 divides nothing and keeps what was there.
    for (auto [w, h] : {std::pair{0, 720}, std::pair{1280, 0}, std::pair{0, 0}})
    {
        // Four different values, so that a single overwritten element shows up.
        Rect kept{1, 2, 3, 4};
        EXPECT_FALSE(PixelsToPermille(Rect{10, 10, 10, 10}.data(), w, h, kept.data()));
        EXPECT_FALSE(PermilleToPixels(Rect{10, 10, 10, 10}.data(), w, h, kept.data()));
        EXPECT_EQ(kept, (Rect{1, 2, 3, 4}));
    }

    // The width goes up to the next multiple of 4, never down: 1278 becomes 1280 and 1 becomes 4,
    // while 0 stays 0.
    EXPECT_EQ(LayoutWidth(1278), 1280);
    EXPECT_EQ(LayoutWidth(1280), 1280);
    EXPECT_EQ(LayoutWidth(1), 4);
    EXPECT_EQ(LayoutWidth(0), 0);
    // Scaling rounds to two decimals before it truncates.
    EXPECT_EQ(ScaleRounded(1, 1995, 2000), 1);
    // 1989 / 2000 = 0.9945 rounds to 0.99 and truncates to 0, while 0.9975 above rounds to 1.00
    // and gives 1. The next one is 499.5, which stays 499.
    EXPECT_EQ(ScaleRounded(1, 1989, 2000), 0);
    EXPECT_EQ(ScaleRounded(333, 1500, 1000), 499);
    EXPECT_EQ(ScaleRounded(7, 3, 0), 7);
}

// A shown pane is its share of the grid less the gap of 2: 1000 - 2 = 998 or 500 - 2 = 498. Only
// the left panes widen over an absent neighbour; pane 2 stays at x 500 even when it is alone.
TEST_F(Layout, SourceLayoutGrid)
{
    struct Case
    {
        const char* name;
        bool p1, p2, p4, p5;
        std::vector<std::pair<int, Rect>> rects;
    };
    const Case cases[] = {
        {"lone pane 1 fills the window less the gap", true, false, false, false, {{1, {0, 0, 998, 998}}}},
        {"1 and 2 side by side", true, true, false, false, {{1, {0, 0, 498, 998}}, {2, {500, 0, 498, 998}}}},
        {"1 over 4", true, false, true, false, {{1, {0, 0, 998, 498}}, {4, {0, 500, 998, 498}}}},
        {"the full grid", true, true, true, true,
         {{1, {0, 0, 498, 498}}, {2, {500, 0, 498, 498}}, {4, {0, 500, 498, 498}}, {5, {500, 500, 498, 498}}}},
        {"pane 5 keeps to its quarter", false, false, true, true, {{4, {0, 500, 498, 498}}, {5, {500, 500, 498, 498}}}},
        {"lone pane 2", false, true, false, false, {{2, {500, 0, 498, 998}}}},
    };
    auto received = std::make_unique<ParSet>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // pane_view counts from 0, so pane n sits at index n - 1; the two fixed false entries are
        // panes 3 and 6, which this grid does not use.
        const bool show[6] = {c.p1, c.p2, false, c.p4, c.p5, false};
        for (int k = 0; k < 6; ++k)
            received->pane_view[k].show_pane = show[k] ? 1 : 0;
        SourceLayout(d, *received);
        for (int ctx = 0; ctx < kUsedInputContexts; ++ctx)
        {
            // Contexts a case does not list must end with an empty rectangle, which also proves
            // that a pane shown in the previous case is cleared.
            Rect expected{0, 0, 0, 0};
            for (const auto& [n, r] : c.rects)
                if (n == ctx)
                    expected = r;
            EXPECT_EQ(Permille(d, ctx), expected) << "context " << ctx;
        }
        EXPECT_EQ(d.m_PaneWindows[1].valid, 1);
    }

    // Every combination of the four panes: shown panes only, inside the window, apart.
    for (int mask = 0; mask < 16; ++mask)
    {
        // Bit i of the mask shows panes[i], so mask 5 shows panes 1 and 4.
        const int panes[4] = {1, 2, 4, 5};
        for (int i = 0; i < 4; ++i)
            received->pane_view[panes[i] - 1].show_pane = (mask >> i) & 1;
        SourceLayout(d, *received);
        for (int i = 0; i < 4; ++i)
        {
            const Rect a = Permille(d, panes[i]);
            const bool shown = (mask >> i) & 1;
            EXPECT_EQ(a[2] > 0 && a[3] > 0, shown) << mask << " pane " << panes[i];
            EXPECT_LE(a[0] + a[2], 1000) << mask;
            EXPECT_LE(a[1] + a[3], 1000) << mask;
            EXPECT_EQ(Pixels(d, panes[i])[2], a[2] * 1280 / 1000) << mask;
            // Compares each pair once, and only for a shown pane; an earlier pane that is hidden
            // passes through its width of 0.
            for (int j = 0; j < i && shown; ++j)
            {
                const Rect b = Permille(d, panes[j]);
                // Two rectangles are apart when one starts at or beyond the other's far edge, in x
                // or in y.
                const bool apart = a[0] >= b[0] + b[2] || b[0] >= a[0] + a[2] || a[1] >= b[1] + b[3] || b[1] >= a[1] + a[3];
                EXPECT_TRUE(apart || b[2] == 0) << mask << " panes " << panes[i] << ", " << panes[j];
            }
        }
    }
}

// Each row divides the width among its shown panes: three give 1000 / 3 = 333 each, 331 after the
// gap, starting at 0, 333 and 666. With the info pane, 800 remain from x 200, so two panes get 400
// - 2 = 398 and a lone one 798.
TEST_F(Layout, CategoryLayoutRows)
{
    struct Case
    {
        const char* name;
        std::vector<int> shown;
        std::vector<std::pair<int, Rect>> rects;
    };
    const Case cases[] = {
        {"one pane", {1}, {{1, {0, 0, 998, 998}}}},
        {"one row of three", {1, 2, 3}, {{1, {0, 0, 331, 998}}, {2, {333, 0, 331, 998}}, {3, {666, 0, 331, 998}}}},
        {"two rows", {1, 4, 5}, {{1, {0, 0, 998, 498}}, {4, {0, 500, 498, 498}}, {5, {500, 500, 498, 498}}}},
        {"bottom row alone starts at the top", {5}, {{5, {0, 0, 998, 998}}}},
        {"info column at 200", {1, 2, 4, 7},
         {{7, {0, 0, 198, 998}}, {1, {200, 0, 398, 498}}, {2, {600, 0, 398, 498}}, {4, {200, 500, 798, 498}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the cases, so both the shown flags and the rectangles of the
        // previous case are wiped first.
        for (int ctx = 1; ctx <= 8; ++ctx)
        {
            d.m_InputContexts[ctx].shown = 0;
            SetPermille(d, ctx, {0, 0, 0, 0});
        }
        for (int ctx : c.shown)
            d.m_InputContexts[ctx].shown = 1;
        CategoryLayout(d, 1);
        for (const auto& [ctx, r] : c.rects)
        {
            EXPECT_EQ(Permille(d, ctx), r) << "context " << ctx;
            EXPECT_EQ(Pixels(d, ctx)[0], r[0] * 1280 / 1000) << "context " << ctx;
        }
    }

    // Relayout 0 leaves the rectangles and refreshes the pane windows' frames and places.
    windows->Give(d.m_PaneWindows[1], 1);
    d.m_pCurParSet->layout_modify = 1;
    // A rectangle no layout would produce, so any recalculation would be noticed. Context 1 is
    // still shown from the last case.
    SetPermille(d, 1, {1, 2, 3, 4});
    CategoryLayout(d, 0);
    EXPECT_EQ(Permille(d, 1), (Rect{1, 2, 3, 4}));
    EXPECT_TRUE(windows->Of(d.m_PaneWindows[1]).framed);
    EXPECT_EQ(windows->Of(d.m_PaneWindows[1]).places, 1);
}

// At 1900 pixels the data pane takes 950 x 1000 / 1900 = 500 thousandths. No gap is taken off in
// this layout, so the panes touch.
TEST_F(Layout, DataLayoutGivesTheDataPane950Pixels)
{
    d.m_MainWidth = 1900;
    d.m_MainHeight = 1000;
    d.m_InputContexts[1].shown = 1;
    DataLayout(d);
    EXPECT_EQ(Permille(d, 1), (Rect{0, 0, 500, 500}));
    EXPECT_EQ(Permille(d, 2), (Rect{500, 0, 500, 500}));
    EXPECT_EQ(Permille(d, 4), (Rect{0, 500, 1000, 500}));
    EXPECT_EQ(Pixels(d, 1), (Rect{0, 0, 950, 500}));

    d.m_InputContexts[1].shown = 0;
    DataLayout(d);
    EXPECT_EQ(Permille(d, 1)[2], 0);
    EXPECT_EQ(Permille(d, 2), (Rect{0, 0, 1000, 500}));

    // Narrower than the data pane: it takes the whole width, and pane 2 none.
    d.m_InputContexts[1].shown = 1;
    d.m_MainWidth = 800;
    DataLayout(d);
    EXPECT_EQ(Permille(d, 1)[2], 1000);
    EXPECT_EQ(Permille(d, 2)[2], 0);

    // The 1000 expected below is what the 800-pixel layout left behind; with a width of 0 it must
    // survive.
    d.m_MainWidth = 0;
    DataLayout(d);
    EXPECT_EQ(Permille(d, 1)[2], 1000) << "no width, no change";
}

TEST_F(Layout, InitPaneSlotRoundsXDownAndKeepsTheWidth)
{
    // Any recognisable number will do; it is only compared with parent_native below.
    d.m_MainNative = 77;
    SetPermille(d, 3, {333, 500, 330, 500});
    EXPECT_FALSE(InitPaneSlot(d, 3));
    // 333 x 1280 / 1000 = 426 -> 424; 330 x 1280 / 1000 = 422 stays.
    EXPECT_EQ(Pixels(d, 3), (Rect{424, 360, 422, 360}));
    EXPECT_EQ(RecordRect(d, 3), (Rect{424, 360, 422, 360}));
    EXPECT_EQ(d.m_PaneWindows[3].number, 3);
    EXPECT_EQ(d.m_PaneWindows[3].parent_native, 77u);
    EXPECT_EQ(d.m_PaneWindows[3].permille[0], 333);

    // Slot 0 is the loop's own pane window: a fixed rectangle, shown, its window made once.
    EXPECT_FALSE(InitPaneSlot(d, 0));
    EXPECT_EQ(Pixels(d, 0), (Rect{100, 100, 400, 400}));
    EXPECT_EQ(RecordRect(d, 0), (Rect{100, 100, 400, 400}));
    EXPECT_EQ(d.m_InputContexts[0].shown.load(), 1);
    EXPECT_EQ(d.m_PaneWindows[0].shown, 1);
    EXPECT_NE(d.m_PaneWindows[0].window, nullptr);
    // The count stays at 1 over both calls for slot 0 and the earlier call for slot 3.
    EXPECT_FALSE(InitPaneSlot(d, 0));
    EXPECT_EQ(windows->created, 1);

    // An SDI output that cannot be attached: the only true answer.
    std::vector<std::string> lines;
    d.m_Log = [&](const char* line) { lines.emplace_back(line); };
    d.m_InputContexts[2].sdi_out = 2;
    d.m_InputContexts[2].output_index = 5;
    // Set to 1 beforehand, so the 0 expected afterwards can only come from the failed attach.
    d.m_InputContexts[2].output_ready = 1;
    EXPECT_TRUE(InitPaneSlot(d, 2));
    EXPECT_EQ(d.m_InputContexts[2].output_ready.load(), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to init SDI Decoder\n"), lines.end());

    // Slots outside 0 to 8 also answer false, so false does not prove that a slot was prepared.
    EXPECT_FALSE(InitPaneSlot(d, 9));
    EXPECT_FALSE(InitPaneSlot(d, -1));
}

// The context's pixels and thousandths deliberately disagree, which shows where each result comes
// from. Pixels scale from the old pixels: 10 x 1500 / 1000 = 15 and 333 x 1.5 = 499.5, cut to 499.
// The record follows the thousandths: 500 of 1500 is 750.
TEST_F(Layout, OnWindowResizedScalesTheMainWindow)
{
    SetPermille(d, 1, {0, 0, 500, 500});
    SetPixels(d, 1, {10, 20, 333, 111});
    d.m_MainWidth = 1000;
    d.m_MainHeight = 500;
    windows->Give(d.m_PaneWindows[1], 1);
    d.m_pCurParSet->layout_modify = 1;

    OnWindowResized(d, WindowEvent(1, 1498, 1000));
    EXPECT_EQ(d.m_RelayoutInProgress, 1);
    EXPECT_EQ(d.m_MainWidth, 1500) << "1,498 is laid out as 1,500";
    EXPECT_EQ(d.m_MainHeight, 1000);
    EXPECT_EQ(Pixels(d, 1), (Rect{15, 40, 499, 222}));
    EXPECT_EQ(RecordRect(d, 1), (Rect{0, 0, 750, 500}));
    EXPECT_EQ(windows->Of(d.m_PaneWindows[1]).places, 1) << "moved there in layout-edit mode";

    // A pane-window event in the same pass waits for the next one.
    OnWindowResized(d, WindowEvent(101, 300, 200));
    EXPECT_EQ(RecordRect(d, 1), (Rect{0, 0, 750, 500}));

    // A minimised window (size 0) changes nothing.
    d.m_RelayoutInProgress = 0;
    OnWindowResized(d, WindowEvent(1, 0, 0));
    EXPECT_EQ(d.m_MainWidth, 1500);
    EXPECT_EQ(Pixels(d, 1), (Rect{15, 40, 499, 222}));
}

// The event carries the size inside the frame. 320 x 180 arrives, the frame adds 8 in each
// direction, and the record becomes 328 x 188; in thousandths 328 x 1000 / 1280 gives 256 and 188
// x 1000 / 720 gives 261.
TEST_F(Layout, OnWindowResizedTakesAPaneWindowsNewRectangle)
{
    windows->Give(d.m_PaneWindows[2], 2);
    d.m_pCurParSet->layout_modify = 1;
    windows->SetEditFrame(d.m_PaneWindows[2], true);
    windows->Place(d.m_PaneWindows[2], 640, 360, 320, 180);

    OnWindowResized(d, WindowEvent(102, 312 + 8, 172 + 8)); // the user widened it by 8 x 8
    EXPECT_EQ(RecordRect(d, 2), (Rect{640, 360, 328, 188}));
    EXPECT_EQ(Permille(d, 2), (Rect{500, 500, 256, 261}));
    EXPECT_EQ(d.m_PaneWindows[2].border, kPaneFrameBorder);

    // Outside layout-edit mode only the size is taken; the thousandths stay.
    d.m_pCurParSet->layout_modify = 0;
    // The window still wears its frame, so 100 is recorded as 108.
    OnWindowResized(d, WindowEvent(102, 100, 100));
    EXPECT_EQ(RecordRect(d, 2)[2], 108);
    EXPECT_EQ(Permille(d, 2), (Rect{500, 500, 256, 261}));
    // Zero sizes and unknown windows change nothing.
    OnWindowResized(d, WindowEvent(102, 0, 50));
    OnWindowResized(d, WindowEvent(555, 10, 10));
    EXPECT_EQ(RecordRect(d, 2)[2], 108);
}

// The direction of the change comes from comparing layout_modify in the previous and the current
// set, so both are written before each call.
TEST_F(Layout, UpdatePaneWindowFrameBothWays)
{
    PaneWindowRecord& record = d.m_PaneWindows[4];
    windows->Give(record, 4);
    d.m_InputContexts[4].shown = 1;
    SetPixels(d, 4, {0, 360, 640, 360});

    // Into layout-edit mode: placed at its rectangle with the frame.
    d.m_pPrevParSet->layout_modify = 0;
    d.m_pCurParSet->layout_modify = 1;
    UpdatePaneWindowFrame(d, 4);
    EXPECT_TRUE(windows->Of(record).framed);
    EXPECT_EQ(windows->Of(record).places, 1);

    // The user moves and resizes it; out of the mode its place, frame included, is the layout.
    windows->Place(record, 320, 180, 640, 360);
    // Leaving the mode reads the window's place back: 320 x 1000 / 1280 = 250 and 180 x 1000 / 720
    // = 250, and the context's pixels are renewed as well.
    d.m_pPrevParSet->layout_modify = 1;
    d.m_pCurParSet->layout_modify = 0;
    UpdatePaneWindowFrame(d, 4);
    EXPECT_FALSE(windows->Of(record).framed);
    EXPECT_EQ(Permille(d, 4), (Rect{250, 250, 500, 500}));
    EXPECT_EQ(Pixels(d, 4), (Rect{320, 180, 640, 360}));

    // A context not shown is left alone; so is a window whose main window has no size yet.
    d.m_InputContexts[4].shown = 0;
    // Had this place been taken, the thousandths would have become 0, 0, 7 and 13.
    windows->Place(record, 0, 0, 10, 10);
    UpdatePaneWindowFrame(d, 4);
    EXPECT_EQ(Permille(d, 4), (Rect{250, 250, 500, 500}));
    // Shown again, so the missing main width is the only thing left that can stop the update.
    d.m_InputContexts[4].shown = 1;
    d.m_MainWidth = 0;
    UpdatePaneWindowFrame(d, 4);
    EXPECT_EQ(Permille(d, 4), (Rect{250, 250, 500, 500}));
    // Beyond the slots the layout uses: the call has nothing to check except that it returns.
    UpdatePaneWindowFrame(d, 12);
}

// The edge is a set of bits: 1 left, 2 top, 4 right, 8 bottom, and 0 for the inside. A corner is
// the sum of two, and 99 is the last pixel of a window 100 wide.
TEST(PaneFrameDrag, EdgesAndDrags)
{
    const int b = kPaneFrameBorder;
    EXPECT_EQ(FrameEdgeAt(50, 50, 100, 100, b), 0);
    EXPECT_EQ(FrameEdgeAt(0, 50, 100, 100, b), 1);
    EXPECT_EQ(FrameEdgeAt(99, 99, 100, 100, b), 4 | 8);
    EXPECT_EQ(FrameEdgeAt(0, 0, 100, 100, b), 1 | 2);

    struct Case
    {
        int edge, dx, dy;
        Rect expected;
    };
    const Case cases[] = {
        {0, 5, -7, {15, 13, 100, 50}},      // inside: moves
        {4 | 8, 10, 20, {10, 20, 110, 70}}, // right and bottom grow
        {1, 30, 0, {40, 20, 70, 50}},       // left edge follows the pointer
        {2, 0, 100, {10, 54, 100, 16}},     // never below 16 pixels, the far edge stays
    };
    for (const Case& c : cases)
    {
        // Rebuilt for each case because the drag changes it in place. Pulling the top down by 100
        // stops at height 16: the bottom stays at 20 + 50 = 70, so y becomes 54.
        Rect r{10, 20, 100, 50};
        ApplyFrameDrag(c.edge, c.dx, c.dy, r.data());
        EXPECT_EQ(r, c.expected) << c.edge;
    }
}
