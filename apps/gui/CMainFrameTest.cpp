/*
 * Runs the whole application headless and checks what the main frame does on its refresh timer. A
 * tick sends the working set, reads the engine's status back, updates the status bar and, unless
 * the frame is minimised, adopts changes into the last-applied set. The tests change the working
 * set or the fake engine's status, let time pass, and then look at the recorded calls, the
 * engine's block, both sets and the frame's texts. Title, source pane and category tables are also
 * called directly, without a tick.
 */
#include "GuiTestSupport.h"
#include "VideoStandardNames.h"
#include "ZivraStrings.h"

#include <RecordText.h>

#include <gtest/gtest.h>

namespace
{
// Gives each test its own started application. The ASSERT in SetUp keeps a test body from running
// when the start fails.
class Started : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(z.Init(), -1000); }
    HeadlessZivra z;
};
} // namespace

// What the timer sends and when it saves: every tick sends the working set, and the save counter
// (which the start-up's forced refresh also advances) saves without a path on the fifth run of the
// refresh, then on every fourth.
TEST_F(Started, TicksSendTheWorkingSetAndSaveEveryFourthTick)
{
    EXPECT_TRUE(z.App().HasTimer(CMainFrame::kRefreshTimer));
    std::vector<int> savedAt;
    // Twelve ticks cover three saves, which shows the steady interval as well as the first save.
    for (int tick = 1; tick <= 12; ++tick)
    {
        // Remembers where this tick's calls begin, so that the order and the count below ignore
        // earlier ticks.
        const size_t before = z.api.calls.size();
        // A different level on each tick, 101 to 112, so that a block left over from the previous
        // tick cannot pass.
        z.Working().decoder_level = 100 + tick;
        z.Ticks(1);
        EXPECT_EQ(z.api.block->decoder_level, 100 + tick) << tick;
        if (z.api.CountSince(before, "save - 0") == 1)
            savedAt.push_back(tick);
        // A tick sends before it saves, and reads the status after both.
        ASSERT_GE(z.api.calls.size(), before + 3);
        EXPECT_EQ(z.api.calls[before], "set");
    }
    // The start-up refresh is run 1, so tick 4 is run 5 and saves; ticks 8 and 12 follow at
    // intervals of four.
    EXPECT_EQ(savedAt, (std::vector<int>{4, 8, 12}));
    // Time that passes without a pump (a modal dialog) does not bring extra ticks afterwards.
    const int sends = z.api.sends;
    {
        // The inner braces matter: the modal scope has to end before the next step, which then
        // delivers the overdue refresh.
        AppBase::ModalScope modal(z.App());
        z.Step(5000);
        EXPECT_EQ(z.api.sends, sends);
    }
    z.Step(0);
    EXPECT_GT(z.api.sends, sends);
    const int after = z.api.sends;
    // No time has passed since the last step, so anything sent here would be a missed tick made up
    // for.
    z.Step(0);
    EXPECT_EQ(z.api.sends, after);
}

// The dropped-frames pane shows the sum of skipped, dropped and lost frames, and the rate and load
// are padded to two digits.
TEST_F(Started, StatusReachesTheStatusBarAndTheLastAppliedRecord)
{
    StatInfo_& e = *z.api.engineStatus;
    e.analysis_rate = 7;
    e.cpu_load = 5;
    e.frames_skipped = 1;
    e.frames_dropped = 2;
    // Beyond 32 bits on purpose: 4294967296 lost plus 1 skipped plus 2 dropped must read
    // 4294967299, so the sum has to be 64 bits wide.
    e.frames_lost = 0x100000000LL;
    e.new_frame = 1;
    z.Ticks(1);
    StatusBar& bar = z.Frame().StatusBarModel();
    EXPECT_EQ(bar.Text(ID_STATUS_FPS), "FPS: 07 fps");
    EXPECT_EQ(bar.Text(ID_STATUS_CPU), "CPU Load: 05 %");
    EXPECT_EQ(bar.Text(ID_STATUS_DROPPED), "#Dropped Frames: 4294967299");
    EXPECT_EQ(z.Applied().Stat().analysis_rate, 7);
    EXPECT_GT(bar.Redraws(), 0);

    // A negative rate leaves the rate and drop panes alone; several inputs in Input Select hide the rate.
    e.analysis_rate = -1;
    e.frames_skipped = 0;
    z.Ticks(1);
    EXPECT_EQ(bar.Text(ID_STATUS_FPS), "FPS: 07 fps");
    e.analysis_rate = 3;
    // Two configured sources together with category 0 make it a multi-input view, where the rate
    // of 3 gives way to dashes.
    z.Working().sources[0].configured = 1;
    z.Working().sources[4].configured = 1;
    z.Working().ribbon_category = 0;
    z.Applied().ribbon_category = 0;
    // Separate pane windows: the refresh of "Input Select" leaves the sources as they are.
    z.Working().view_quad_split = 0;
    z.Applied().view_quad_split = 0;
    z.Ticks(1);
    EXPECT_EQ(bar.Text(ID_STATUS_FPS), "FPS: ---");
}

TEST_F(Started, StatusBarElementsAndTheirStates)
{
    z.Step(0);
    const auto& elems = z.Frame().StatusBarModel().Elements();
    // Must hold before the loops below index the elements.
    ASSERT_EQ(elems.size(), 6u);
    EXPECT_EQ(z.Frame().StatusBarModel().Id(), ID_STATUSBAR);
    // Command ids in display order; the separator has none and reports 0.
    const int ids[] = {201, 395, 37807, 0, 37808, 319};
    for (size_t i = 0; i < elems.size(); ++i)
        EXPECT_EQ(elems[i].id, ids[i]);
    EXPECT_EQ(elems[3].kind, StatusBar::Element::Separator);
    EXPECT_EQ(elems[5].kind, StatusBar::Element::Button);
    EXPECT_EQ(elems[5].tooltip, "Reset Frame Count");
    // Leaves out index 3, the separator, and index 5, the button checked separately below.
    for (size_t i : {0u, 1u, 2u, 4u})
        EXPECT_TRUE(elems[i].enabled) << i;
    // The counter reset has no command yet.
    EXPECT_FALSE(elems[5].enabled);
}

// The title takes category and source index from the working set, but the source record from the
// last-applied set. The test therefore writes to both.
TEST_F(Started, TitleNamesEveryVideoStandard)
{
    // Any category but 0 would do; Input Select has a title of its own that hides the standard.
    z.Working().ribbon_category = 1;
    z.Working().current_source_index = 2;
    SourceRecord& src = z.Applied().sources[2];
    src.card_type = 2178;
    src.card_port = 3;
    StatInfo_ st;
    st.new_frame = 1;
    // Both end codes, 47 and 88, give "No valid Input detected", so the range includes the edges
    // around the named standards.
    for (int code = 47; code <= 88; ++code)
    {
        st.input_vid_std_info.m_VidStd = code;
        z.Frame().UpdateTitle(st);
        // Built with the same name function the frame may use, so this loop checks how the title
        // is put together; the literal names are pinned in the table below.
        const std::string expected = std::string("Zivra -  KVA-2178, Port 3, - ") + std::string(VideoStandardTitleName(code));
        EXPECT_EQ(z.Frame().Title(), expected) << code;
    }
    // Spot checks with literal texts. Trailing blanks, double blanks and the line break are part
    // of the names and must be kept.
    const struct
    {
        int code;
        const char* name;
    } spots[] = {{47, "No valid Input detected"}, {48, "2160p50 (4K)\n"}, {54, "1080p50  (3G)"}, {59, "1080p60 (3G, Lvl.B)"},
                 {70, "1080p25  (HD) "}, {81, "720p29.97 (HD)"}, {85, "720p60  (HD) "}, {87, "576i25 (SD)"},
                 {88, "No valid Input detected"}};
    for (const auto& s : spots)
        EXPECT_EQ(VideoStandardTitleName(s.code), s.name) << s.code;

    // The other sources and states.
    st.input_vid_std_info.m_VidStd = 65;
    src.card_type = 372;
    z.Frame().UpdateTitle(st);
    EXPECT_EQ(z.Frame().Title(), "Zivra -  KVU-372, Port 3, - 1080i25  (HD)");
    // This port value marks a group: the title then lists the four group ports instead of the port
    // number.
    src.card_port = 0xffff;
    src.card_type = 2178;
    src.group_ports[0] = 1, src.group_ports[1] = 2, src.group_ports[2] = 3, src.group_ports[3] = 4;
    z.Frame().UpdateTitle(st);
    EXPECT_EQ(z.Frame().Title(), "Zivra -  KVA-2178, Port 1,2,3,4 - 1080i25  (HD)");
    // The port alone selects the file title; the card type is still 2178 here.
    src.card_port = 1002;
    SetFieldText(src.file_path, std::u16string_view(u"/rec/bars.kvsdi"));
    z.Frame().UpdateTitle(st);
    EXPECT_EQ(z.Frame().Title(), "Zivra -  KVSDI File - /rec/bars.kvsdi - 1080i25  (HD)");
    // Without a new frame the title drops source and standard altogether.
    st.new_frame = 0;
    z.Frame().UpdateTitle(st);
    EXPECT_EQ(z.Frame().Title(), "Zivra - No Input Signal");
    // Input Select takes precedence even over the missing signal, since new_frame is still 0.
    z.Working().ribbon_category = 0;
    z.Frame().UpdateTitle(st);
    EXPECT_EQ(z.Frame().Title(), "Zivra - Input Source Selection");
}

// The pane text is chosen by case: several inputs in category 0 give "Multi Input", file playback
// hides the card, and otherwise the card or file of the current source is named.
TEST_F(Started, SourcePaneTexts)
{
    const struct
    {
        const char* name;
        int configured;      // how many of sources 0 to 5
        int category;
        int filePlayback;
        int index;
        int type;
        int port;
        const char* text;
    } rows[] = {
        {"multi input", 2, 0, 0, 1, 2178, 1, "Multi Input\n"},
        {"multi input outside Input Select", 2, 1, 0, 1, 2178, 1, "KVA-2178, Port 1"},
        {"file playback", 0, 1, 1, 1, 2178, 1, "KVSDI File Input\n"},
        {"index 0 means source 1", 1, 1, 0, 0, 268, 2, "KVU-268, Port 2"},
        {"file port", 1, 1, 0, 3, 1000, 1002, "KVSDI File"},
    };
    for (const auto& row : rows)
    {
        // Writes all six flags, so that a row does not inherit configured sources from the row
        // before.
        for (int s = 0; s < 6; ++s)
            z.Working().sources[s].configured = s < row.configured ? 1 : 0;
        z.Working().ribbon_category = row.category;
        z.Working().Stat().file_playback = row.filePlayback;
        z.Working().current_source_index = row.index;
        // The record has to go where the frame will look: index 0 or below stands for slot 1.
        const int slot = row.index <= 0 ? 1 : row.index;
        z.Applied().sources[slot].card_type = row.type;
        z.Applied().sources[slot].card_port = row.port;
        EXPECT_TRUE(z.Frame().UpdateSourcePane(z.Working(), true));
        EXPECT_EQ(z.Frame().StatusBarModel().Text(ID_STATUS_SOURCE), row.text) << row.name;
    }
    // Without force only a changed source index rewrites the pane.
    z.Frame().StatusBarModel().SetText(ID_STATUS_SOURCE, "kept");
    // Equal indexes in both sets mean that there is no change to report.
    z.Applied().current_source_index = z.Working().current_source_index;
    z.Frame().UpdateSourcePane(z.Working(), false);
    EXPECT_EQ(z.Frame().StatusBarModel().Text(ID_STATUS_SOURCE), "kept");
}

// While minimised, a tick still sends and reads once, but the view geometry in the working set and
// the whole last-applied set stay as they were.
TEST_F(Started, MinimisedFrameStillExchangesButDoesNotApply)
{
    z.Ticks(1);
    const GuiRect shown = z.View().WindowRect();
    EXPECT_EQ(z.Working().view_rect[2], shown.Width());
    EXPECT_EQ(z.Working().view_pos[1], shown.top);

    z.Frame().ShowWindow(ShowState::Minimised);
    // Flipping a bit guarantees a difference whatever the mask was before.
    z.Working().graph_mask ^= 0x40; // a change that would be adopted by an apply
    const size_t before = z.api.calls.size();
    z.Ticks(1);
    EXPECT_EQ(z.api.CountSince(before, "set"), 1);
    EXPECT_EQ(z.api.CountSince(before, "get"), 1);
    EXPECT_EQ(z.Working().view_rect[2], shown.Width());
    EXPECT_NE(z.Applied().graph_mask, z.Working().graph_mask);

    z.Frame().ShowWindow(ShowState::Normal);
    // The change made while minimised is not lost; the first tick after restoring adopts it.
    z.Ticks(1);
    EXPECT_EQ(z.Applied().graph_mask, z.Working().graph_mask);
}

// View mode 2 with picture, loudness graph, goniometer and meter all switched off is refused. The
// level of 25 merely marks the refused set, so that the engine's block shows which set was sent
// last.
TEST_F(Started, RefusedSetSendsTheLastAppliedSetAgain)
{
    z.Ticks(1);
    z.Working().view_mode = 2;
    z.Working().show_picture = 0;
    z.Working().show_loudness_graph = 0;
    z.Working().show_goniometer = 0;
    z.Working().audio_meter_type = 0;
    z.Working().decoder_level = 25;
    // Read before the apply, and required to differ from 25, as the last check could not tell the
    // two sets apart otherwise.
    const int appliedLevel = z.Applied().decoder_level;
    ASSERT_NE(appliedLevel, 25);
    EXPECT_FALSE(z.Frame().ApplySettings(z.Working(), false, false));
    EXPECT_NE(z.Applied().view_mode, 2);
    // The last send of the apply carried the last-applied set, not the refused one.
    EXPECT_EQ(z.api.block->decoder_level, appliedLevel);
}

// Full screen must be reversible: the placement taken first has to come back exactly after a key
// press.
TEST_F(Started, FullScreenCoversTheDesktopWithTheViewAndComesBack)
{
    const WindowPlacement before = z.Frame().GetWindowPlacement();
    z.Working().fullscreen = 1;
    z.Frame().ApplySettings(z.Working(), false, false);
    EXPECT_EQ(z.Applied().fullscreen, 1);
    const GuiRect desk = z.Frame().DesktopRect();
    // The view starts one border width outside the desktop, which pushes its border out of sight.
    EXPECT_EQ(z.View().WindowRect().left, desk.left - z.Frame().BorderSize().cx);
    EXPECT_EQ(z.View().WindowRect().top, desk.top - z.Frame().BorderSize().cy);
    const MinMaxInfo mm = z.Frame().QueryMinMaxInfo();
    // The tracking limit has to reach the full-screen size, which is larger than a framed window
    // needs, while the minimum stays at 800 by 600.
    EXPECT_EQ(mm.maxTrackSize.cx, z.Frame().FullScreenRect().Width());
    EXPECT_EQ(mm.minTrackSize.cx, 800);
    EXPECT_EQ(mm.minTrackSize.cy, 600);

    // A key in full screen ends it.
    z.api.engineStatus->key_pressed = 1;
    // The key arrives with the status, which a tick reads after sending, so a second tick runs
    // before the result is checked.
    z.Ticks(1);
    z.Ticks(1);
    EXPECT_EQ(z.Applied().fullscreen, 0);
    EXPECT_EQ(z.Working().fullscreen, 0);
    EXPECT_EQ(z.Frame().GetWindowPlacement(), before);
}

// The name is matched literally: the index lookup is given the Dolby name with its sign, the
// view-mode lookup the one without. -1 stands for an unknown name, and also for Input Select,
// which has no view mode in this table.
TEST(CMainFrameCategoryTest, CategoryTables)
{
    EXPECT_EQ(CMainFrame::CategoryIndex("Input Select"), 0);
    EXPECT_EQ(CMainFrame::CategoryIndex("Dolby\u00ae Metadata"), 4);
    EXPECT_EQ(CMainFrame::CategoryIndex("AncData Settings"), 10);
    EXPECT_EQ(CMainFrame::CategoryIndex("END"), -1);
    EXPECT_EQ(CMainFrame::ViewModeOfCategory("Dolby Metadata"), 12);
    EXPECT_EQ(CMainFrame::ViewModeOfCategory("Teletext"), 8);
    EXPECT_EQ(CMainFrame::ViewModeOfCategory("Input Select"), -1);
}

// Activating a category rewrites view mode, highlight bits, pane types and pane flags on the next
// tick, and panes with a type receive the current source's identity.
TEST_F(Started, CategoryRefreshSetsTheViewOfTheCategory)
{
    z.Applied().sources[0].card_type = 2178;
    z.Applied().sources[0].card_port = 2;
    // A negative index must fall back to source 0, whose record was prepared above.
    z.Working().current_source_index = -3;
    z.Frame().SetActiveCategory("ANC Data");
    z.Ticks(1);
    EXPECT_EQ(z.Working().ribbon_category, 3);
    EXPECT_EQ(z.Working().view_mode, 4);
    // Looks at bits 2 and 3 only: bit 3 has to be set and bit 2 clear, whatever the other bits
    // hold.
    EXPECT_EQ(z.Working().highlight_mode & 0xC, 8);
    EXPECT_EQ(z.Working().panes[4].pane_type, 13);
    EXPECT_EQ(z.Working().panes[3].pane_type, 0);
    // Panes with a type take the identity of source 0 (the index was negative); the others keep theirs.
    EXPECT_EQ(z.Working().sources[4].card_type, 2178);
    EXPECT_EQ(z.Working().sources[2].card_type, 2178);
    EXPECT_NE(z.Working().sources[3].card_type, 2178);
    // The ANC view's pane flags.
    EXPECT_EQ(z.Working().pane_view[2].show_pane, 219 & 0x92);
    EXPECT_EQ(z.Applied().view_mode, 4);

    z.Frame().SetActiveCategory("Input Select");
    z.Ticks(1);
    EXPECT_EQ(z.Working().view_mode, 9);
    EXPECT_EQ(z.Working().picture_mode, 4);
    EXPECT_EQ(z.Working().ribbon_category, 0);
}
