/*
 * Runs the ribbon commands through a test harness and checks which fields they write into the
 * working set, what reaches the applied set, and whether anything was sent to the engine. The
 * table tests hand rows to one runner, which starts a new program per row, takes an image of the
 * working set, runs the action and compares the changed fields. The tests on panes and sources
 * press controls in sequence, so later checks depend on the state that earlier steps left. Ticks
 * and idle passes stand between steps where the refresh, the captions or the hover flags have to
 * catch up.
 */
#include "CommandPatterns.h"
#include "RibbonTestSupport.h"

#include <RecordText.h>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{
using Fields = std::vector<std::string>;

// One card with four inputs; slot 1 shows its first port after start-up.
void StartWithOneCard(RibbonHarness& h)
{
    // Port 5 carries the output flag, so ports 1 to 4 are the inputs the tests pick by name, such
    // as "KVA-2178.3".
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}, {3}, {4}, {5, kPortFlagOutput}})}));
    h.z.Step(0);
}

// Turns a field list into one space-separated string, so that a failed comparison prints both
// lists whole. The comparison therefore depends on order: a row must name its fields in the order
// in which ParSetDiff reports them.
std::string Join(const Fields& f)
{
    std::string s;
    for (const auto& x : f)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

// One table case. An empty changed list together with applied == false states that the command
// must leave the working set alone and send nothing.
struct Row
{
    const char* name;
    // May be nullptr when the state after start-up will do; RunRows tests it before the call. The
    // action is called without such a test, so a row must always supply one.
    std::function<void(RibbonHarness&)> setup;   // on the started program, before the snapshot
    std::function<void(RibbonHarness&)> action;
    Fields changed;                              // fields of the working set that change
    bool applied;                                // the working set was sent to the engine
};

void RunRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows)
    {
        // A new harness for each row keeps the rows independent: none sees settings, sources or
        // send counts left by the one before.
        RibbonHarness h;
        StartWithOneCard(h);
        if (row.setup)
            row.setup(h);
        // Lets the program settle after the setup. Changes that follow from the setup itself must
        // land before the image is taken, or they would be reported as effects of the action.
        h.z.Step(0);
        const auto before = std::make_unique<ParSetImage>(h.z.Working().Image());
        const int sends = h.z.api.sends;
        row.action(h);
        EXPECT_EQ(Join(ParSetDiff(*before, h.z.Working().Image())), Join(row.changed)) << row.name;
        // Only tests whether the send count grew, not by how much. A command that sends twice
        // still passes, while a row with applied == false fails on a single send.
        EXPECT_EQ(h.z.api.sends > sends, row.applied) << row.name;
    }
}

// Names one part of one OSD item in pane records 0 to 5, record 0 included, because the OSD
// commands write the item into all six records. OsdItems(1, "on") runs from
// panes[0].osd_items[1].on to panes[5].osd_items[1].on.
Fields OsdItems(int item, const char* part)
{
    Fields f;
    for (int p = 0; p <= 5; ++p)
        f.push_back("panes[" + std::to_string(p) + "].osd_items[" + std::to_string(item) + "]." + part);
    return f;
}

// Items 0..last of every pane record 0 to 5, in record order.
Fields OsdItemRange(int last, const char* part)
{
    Fields f;
    for (int p = 0; p <= 5; ++p)
        for (int i = 0; i <= last; ++i)
            f.push_back("panes[" + std::to_string(p) + "].osd_items[" + std::to_string(i) + "]." + part);
    return f;
}

// Both sets hold a value, as after an earlier apply.
template <typename F>
void Both(RibbonHarness& h, F&& set)
{
    set(h.z.Working());
    set(h.z.Applied());
}

// Puts an item into a known state in all six pane records of both sets. Starting from 0 makes each
// record differ once the command switches the item on; a record already at the new value would be
// absent from the diff.
void OsdOn(RibbonHarness& h, int item, uint8_t on)
{
    Both(h, [&](ParSet& s) {
        for (int p = 0; p <= 5; ++p)
            s.panes[p].osd_items[item].on = on;
    });
}

// Joins the lists in the order given, which has to match the order of the diff: the pane fields
// come before the single settings such as signal_type.
Fields Concat(std::initializer_list<Fields> parts)
{
    Fields out;
    for (const Fields& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace


TEST(CommandTableTest, OsdQuadViewMappingAndFullScreen)
{
    // Toggling rows preset both sets, since the new value is worked out from the applied one. The
    // 2SI command writes 0, so its row starts from 1 to make a difference visible. Rows for
    // disabled commands also expect Run or Slide to return false. The "Esc" row goes through the
    // accelerator and must change the same field as the full screen command.
    const std::vector<Row> rows = {
        {"signal type", [](RibbonHarness& h) { OsdOn(h, 1, 0); }, [](RibbonHarness& h) { h.Run(550); },
         Concat({OsdItems(1, "on"), {"signal_type"}}), true},
        {"CC 608 waits for the tick", [](RibbonHarness& h) { OsdOn(h, 3, 0); }, [](RibbonHarness& h) { h.Run(552); },
         Concat({OsdItems(3, "on"), {"cc608"}}), false},
        {"audio meter", [](RibbonHarness& h) { OsdOn(h, 0, 0); }, [](RibbonHarness& h) { h.Run(553); },
         Concat({OsdItems(0, "on"), {"audio_meter"}}), true},
        {"overlay from side by side",
         [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.signal_type = 1, s.overlay = 1; }); },
         [](RibbonHarness& h) { h.Run(555); }, Concat({OsdItemRange(3, "mode"), {"overlay"}}), true},
        {"overlay disabled without an OSD item",
         [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.signal_type = 0, s.cc608 = 0, s.audio_meter = 0, s.card_port_osd = 0; }); },
         [](RibbonHarness& h) { EXPECT_FALSE(h.Run(555)); }, {}, false},
        {"transparency", [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.overlay = 2; }); },
         [](RibbonHarness& h) { h.Slide(565, 200); }, Concat({OsdItemRange(4, "opacity"), {"opacity"}}), true},
        {"transparency disabled side by side", [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.overlay = 1; }); },
         [](RibbonHarness& h) { EXPECT_FALSE(h.Slide(565, 200)); }, {}, false},
        {"quad split", [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.quad_split_available = 1, s.view_quad_split = 0; }); },
         [](RibbonHarness& h) { h.Run(585); }, {"view_quad_split"}, true},
        {"quad split off", [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.quad_split_available = 1, s.view_quad_split = 2; }); },
         [](RibbonHarness& h) { h.Run(585); }, {"view_quad_split"}, true},
        {"quad split unavailable", [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.quad_split_available = 0; }); },
         [](RibbonHarness& h) { EXPECT_FALSE(h.Run(585)); }, {}, false},
        {"2SI", [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.mapping_2si = 1, s.sources[1].quad_mapping_2si = 1; }); },
         [](RibbonHarness& h) { h.Run(661); }, {"sources[1].quad_mapping_2si", "mapping_2si"}, true},
        {"Quadrant", nullptr, [](RibbonHarness& h) { h.Run(662); }, {"sources[1].quad_mapping_2si", "mapping_2si"}, true},
        {"mapping while quad split is available",
         [](RibbonHarness& h) { Both(h, [](ParSet& s) { s.quad_split_available = 1; }); },
         [](RibbonHarness& h) { EXPECT_FALSE(h.Run(662)); }, {}, false},
        {"full screen", nullptr, [](RibbonHarness& h) { h.Run(ID_FULL_SCREEN); }, {"fullscreen"}, true},
        {"Esc", nullptr, [](RibbonHarness& h) { h.z.Frame().Commands().TranslateAccelerator("Esc"); }, {"fullscreen"}, true},
    };
    RunRows(rows);
}

TEST(CommandTableTest, SourcesAndAudio)
{
    // ASSERT_TRUE leaves only this lambda when it fails, so the row still runs its action and may
    // report further failures that follow from the missing second source.
    auto twoSources = [](RibbonHarness& h) { ASSERT_TRUE(h.Run(ID_ADD_SOURCE)); };
    // Pane 2 is shown or hidden through pane_view[1], one index lower than its record in panes.
    // Adding a source changes panes[2].pane_type, but the row for removing one does not list it:
    // the pane is hidden and its type stays.
    const std::vector<Row> rows = {
        {"add a source", nullptr, [](RibbonHarness& h) { h.Run(ID_ADD_SOURCE); },
         {"sources[2].configured", "sources[2].card_type", "sources[2].card_port", "sources[2].card_serial",
          "panes[2].pane_type", "audio_list_flag", "source_count", "chosen_source_count"},
         true},
        // In separate windows the pane of the removed source is hidden (the quad views show their own panes).
        {"remove a source",
         [twoSources](RibbonHarness& h) {
             Both(h, [](ParSet& s) { s.view_quad_split = 0; });
             twoSources(h);
         },
         [](RibbonHarness& h) { h.Run(ID_REMOVE_SOURCE); },
         // The multiviewer grid is laid out again for one pane.
         {"sources[2].configured", "sources[2].card_type", "sources[2].card_port", "sources[2].card_serial",
          "audio_list_flag", "pane_view[0].grid_width_pct", "pane_view[0].grid_derived_b", "pane_view[1].show_pane",
          "pane_view[4].grid_y", "pane_view[4].grid_height_pct", "pane_view[4].grid_derived_a",
          "pane_view[4].grid_derived_b", "source_count", "chosen_source_count"},
         true},
        {"another port for slot 2", twoSources, [](RibbonHarness& h) { h.Pick(505, "KVA-2178.4"); },
         {"sources[2].card_port", "audio_list_flag"}, true},
        {"audio of the pane under the mouse", twoSources, [](RibbonHarness& h) { h.Pick(502, "Mouse Over"); },
         {"audio_source"}, true},
        {"audio of slot 2", twoSources, [](RibbonHarness& h) { h.Pick(502, "KVA-2178.2"); }, {"audio_source"}, true},
    };
    RunRows(rows);
}

TEST(CommandPatternTest, ToggleUsedTwice)
{
    // Accepted: the second use flips the setting back.
    {
        RibbonHarness h;
        StartWithOneCard(h);
        // Read from the applied set because the toggle starts from there. The expected value is 1
        // for 0 and 0 for anything else, so the test does not depend on the default setting.
        const int32_t was = h.z.Applied().signal_type;
        h.Run(550);
        EXPECT_EQ(h.z.Applied().signal_type, was == 0 ? 1 : 0);
        h.Run(550);
        // Two toggles end on the old value only if that value was 0 or 1, since a toggle writes
        // nothing else.
        EXPECT_EQ(h.z.Working().signal_type, was);
        EXPECT_EQ(h.z.Applied().signal_type, was);
    }
    // Not accepted (the engine is not started): the last-applied set keeps the old value, so the
    // second use writes the same new value again.
    {
        RibbonHarness h;
        StartWithOneCard(h);
        h.z.View().OnDestroy();
        const int32_t was = h.z.Applied().signal_type;
        h.Run(550);
        EXPECT_EQ(h.z.Working().signal_type, was == 0 ? 1 : 0);
        EXPECT_EQ(h.z.Applied().signal_type, was);
        // With an old value of 0, the first use writes 1 to the working set and the applied set
        // stays 0. The second use again starts from 0 and writes 1, not 0.
        h.Run(550);
        EXPECT_EQ(h.z.Working().signal_type, was == 0 ? 1 : 0);
        EXPECT_EQ(h.z.Applied().signal_type, was);
    }
}

TEST(CommandPatternTest, HelpersFollowTheLastAppliedValue)
{
    using namespace CommandPattern;
    // The working value 5 plays no part: the applied 0 gives 1. Any nonzero applied value counts
    // as on, so 3 gives 0 in the next call.
    int32_t w = 5, a = 0;
    EXPECT_EQ(Toggle(w, a), 1);
    a = 3;
    EXPECT_EQ(Toggle(w, a), 0);
    // The applied set has bit 0x4, so the bit is cleared in the working value, which lacks it
    // anyway and stays 0x10. Bit 0x1 is missing from the applied set, so it is set and gives 0x11.
    // The other bits are those of the working value.
    w = 0x10, a = 0x4;
    ToggleBit(w, a, 0x4);
    EXPECT_EQ(w, 0x10);
    ToggleBit(w, a, 0x1);
    EXPECT_EQ(w, 0x11);
    // Unlike ToggleBit, the result takes its other bits from the applied value: 0x6 loses 0x2 and
    // gains 0x1, which makes 0x5, although the working value was 0.
    w = 0, a = 0x6;
    EXPECT_TRUE(ExclusiveBit(w, a, 0x1, 0x2, false));
    EXPECT_EQ(w, 0x5);
    // Here the applied value already holds 0x4 and the last argument is true. The helper returns
    // false and must leave the working value untouched.
    w = 0;
    EXPECT_FALSE(ExclusiveBit(w, a, 0x4, 0x2, true));
    EXPECT_EQ(w, 0);
    char16_t path[8] = {};
    // The new counter is the applied 41 plus one, not the working 0 plus one, so a request
    // repeated before it is accepted would carry the same number.
    int32_t counter = 0;
    Request(counter, 41, path, u"/a");
    EXPECT_EQ(counter, 42);
    EXPECT_EQ(std::u16string(path), u"/a");
    struct TextCode
    {
        std::string_view text;
        int code;
    };
    static constexpr TextCode table[] = {{"EBU R128", 0}, {"OP 59", 3}};
    // The text must match exactly: another case or a trailing space gives no code instead of a
    // near match.
    EXPECT_EQ(CodeOfText(table, "OP 59"), 3);
    EXPECT_EQ(CodeOfText(table, "op 59"), std::nullopt);
    EXPECT_EQ(CodeOfText(table, "OP 59 "), std::nullopt);
}

TEST(CommandPatternTest, SharedUpdateHandlerAlwaysEnables)
{
    // The ids are read right after construction, with no card published by the test, so the
    // enabled state of the first four cannot hang on a chosen source.
    RibbonHarness h;
    for (int id : {4000, 3200, 633, 641})
        EXPECT_TRUE(h.Ui(id).enabled) << id;
    // Controls whose commands are not built yet stay disabled.
    for (int id : {353, 310, 246, 611})
        EXPECT_FALSE(h.Ui(id).enabled) << id;
}

// Starts each test in the "Analyser" category with slot 1 under analysis. The tick after the
// button lets the refresh notice the new category before the pane boxes are used. A failed
// assertion in SetUp keeps the test body from running.
class AnalyserPanes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartWithOneCard(h);
        ASSERT_TRUE(h.Run(601));
        h.z.Ticks(1);
        ASSERT_EQ(h.Ribbon().ActiveCategory(), 1);
    }
    std::vector<std::string> Types(int pane) { return h.Items(ID_PANE_TYPE_BASE + pane); }
    RibbonHarness h;
};

TEST_F(AnalyserPanes, PaneTypesAreOfferedToOnePaneOnly)
{
    // Box 510 holds the type of pane 1 and box 538 its setting; the boxes of the following panes
    // have the next ids. Choosing a type also shows the pane and selects a default setting, here
    // "Frame" with code 4.
    ASSERT_TRUE(h.Pick(510, "Video"));
    EXPECT_EQ(h.z.Applied().panes[1].pane_type, 1);
    EXPECT_EQ(h.z.Applied().pane_view[0].show_pane, 1);
    EXPECT_EQ(h.Items(538), (std::vector<std::string>{"Frame", "Field 1", "Field 2", "Field 1+2"}));
    EXPECT_EQ(h.z.Applied().panes[1].pane_setting, 4);
    // The new pane takes the current source.
    EXPECT_EQ(h.z.Working().sources[1].card_type, 2178);
    // The type disappears from the lists of the other five panes, while the pane that shows it
    // keeps the entry; otherwise its own selection would have no item.
    for (int pane = 2; pane <= 6; ++pane)
        EXPECT_EQ(h.Find(509 + pane)->FindItem("Video"), -1) << pane;
    EXPECT_NE(h.Find(510)->FindItem("Video"), -1);

    // Not every type is exclusive. "Audio Meter" and "Histogram" are each taken by two panes and
    // stay on offer, whereas "Waveform 1", taken by pane 6, drops out of the lists of panes 1 and
    // 4. "Video" remains only for pane 1.
    ASSERT_TRUE(h.Pick(511, "Audio Meter"));
    ASSERT_TRUE(h.Pick(512, "Audio Meter"));
    ASSERT_TRUE(h.Pick(513, "Histogram"));
    ASSERT_TRUE(h.Pick(514, "Histogram"));
    ASSERT_TRUE(h.Pick(515, "Waveform 1"));
    EXPECT_EQ(Types(1), (std::vector<std::string>{"-", "Video", "Audio Meter", "Vectorscope", "CIE Diagram",
                                                   "Waveform 2", "Waveform 3", "Histogram", "Anc Data"}));
    EXPECT_EQ(Types(4), (std::vector<std::string>{"-", "Audio Meter", "Vectorscope", "CIE Diagram", "Waveform 2",
                                                   "Waveform 3", "Histogram", "Anc Data"}));
    EXPECT_EQ(h.Selected(514), "Histogram");
    EXPECT_EQ(h.Items(539), (std::vector<std::string>{"Peak Meter", "Stereoscope", "Loudness Meter", "Loudness Graph",
                                                      "Surround Meter"}));
    EXPECT_EQ(h.z.Applied().panes[6].pane_type, 4);
    EXPECT_EQ(h.z.Applied().panes[6].pane_setting, 64);

    // "-" hides the pane and offers its type again.
    ASSERT_TRUE(h.Pick(510, "-"));
    // Hiding must clear both the visibility flag and the type. The type frees "Video" for pane 2,
    // and the setting list shrinks to the single entry "-".
    EXPECT_EQ(h.z.Applied().pane_view[0].show_pane, 0);
    EXPECT_EQ(h.z.Applied().panes[1].pane_type, 0);
    EXPECT_NE(h.Find(511)->FindItem("Video"), -1);
    EXPECT_EQ(h.Items(538), (std::vector<std::string>{"-"}));
    // Settings of a hidden pane are disabled.
    EXPECT_FALSE(h.Ui(538).enabled);
    EXPECT_TRUE(h.Ui(539).enabled);
}

TEST_F(AnalyserPanes, AncDataSettingsAreShownByOnePaneOnly)
{
    ASSERT_TRUE(h.Pick(510, "Anc Data"));
    EXPECT_EQ(h.Selected(538), "Anc Data List");
    EXPECT_EQ(h.z.Applied().panes[1].pane_setting, 2);
    // A second ANC pane comes from the saved settings (the type lists offer it to one pane only).
    EXPECT_EQ(h.Find(511)->FindItem("Anc Data"), -1);
    // Adds the missing entry by hand to imitate that saved state, since Pick needs an item to
    // select.
    h.Find(511)->AddItem("Anc Data");
    ASSERT_TRUE(h.Pick(511, "Anc Data"));
    // The second pane starts on the first setting that no other pane shows, and lacks the others'.
    EXPECT_EQ(h.Selected(539), "EDH/CRC Errors");
    EXPECT_EQ(h.z.Applied().panes[2].pane_setting, 13);
    EXPECT_EQ(h.Items(539), (std::vector<std::string>{"EDH/CRC Errors", "CC 608", "Teletext Decoder", "Teletext Statistics"}));
    // Each list leaves out what the other pane shows and keeps its own selection: pane 1 lacks
    // "EDH/CRC Errors" and pane 2 lacks "Anc Data List".
    EXPECT_EQ(h.Items(538), (std::vector<std::string>{"Anc Data List", "CC 608", "Teletext Decoder", "Teletext Statistics"}));

    ASSERT_TRUE(h.Pick(538, "Teletext Decoder"));
    EXPECT_EQ(h.z.Applied().panes[1].pane_setting, 14);
    // Pane 1 no longer shows "Anc Data List": pane 2 may take it again.
    EXPECT_EQ(h.Items(539), (std::vector<std::string>{"Anc Data List", "EDH/CRC Errors", "CC 608", "Teletext Statistics"}));
    // Pane 1's own list does not change, as pane 2 still shows "EDH/CRC Errors". Rebuilding pane
    // 2's list must not move its selection either.
    EXPECT_EQ(h.Items(538), (std::vector<std::string>{"Anc Data List", "CC 608", "Teletext Decoder", "Teletext Statistics"}));
    EXPECT_EQ(h.Selected(539), "EDH/CRC Errors");

    // A video setting ends the search at once; the ANC lists stay.
    ASSERT_TRUE(h.Pick(512, "Video"));
    ASSERT_TRUE(h.Pick(540, "Field 2"));
    // Code 2 means "Field 2" here, but "Anc Data List" for pane 1 earlier in this test. A
    // pane_setting value can be read only together with the pane's type.
    EXPECT_EQ(h.z.Applied().panes[3].pane_setting, 2);
}

TEST_F(AnalyserPanes, VideoSettingsRefreshAndHoverFlags)
{
    ASSERT_TRUE(h.Pick(510, "Video"));
    ASSERT_TRUE(h.Pick(538, "Field 1+2"));
    EXPECT_EQ(h.z.Applied().panes[1].pane_setting, 8);
    // Filling the lists again drops the earlier choice: the selection returns from "Field 1+2" (8)
    // to "Frame" (4), and the working set follows it.
    h.z.Frame().FillVideoPaneSettings();
    EXPECT_EQ(h.Selected(538), "Frame");
    EXPECT_EQ(h.z.Working().panes[1].pane_setting, 4);
    EXPECT_EQ(h.z.Working().settings_available[0], 1);

    const int sends = h.z.api.sends;
    // Box 512 is the type box of pane 3, so hover[1] of pane_view[2] is set. Box 543 is the
    // setting box of pane 6 and sets hover[2] of pane_view[5]. The flags are polled in the idle
    // pass, and moving on must clear the previous one.
    h.Ribbon().SetPointerOver(512);
    h.Idle();
    EXPECT_EQ(h.z.Applied().pane_view[2].hover[1], 1);
    EXPECT_EQ(h.z.Applied().pane_view[2].hover[0], 0);
    EXPECT_GT(h.z.api.sends, sends);
    h.Ribbon().SetPointerOver(543);
    h.Idle();
    EXPECT_EQ(h.z.Applied().pane_view[2].hover[1], 0);
    EXPECT_EQ(h.z.Applied().pane_view[5].hover[2], 1);
}

TEST(InputSelectTest, StartAnalyserPressedAndReleased)
{
    RibbonHarness h;
    StartWithOneCard(h);
    ASSERT_TRUE(h.Run(ID_ADD_SOURCE));
    // The button captions are copied from the source boxes by the update handlers, so an idle pass
    // is needed before they can be compared.
    h.Idle();
    EXPECT_EQ(h.Find(602)->caption, "KVA-2178.2");
    EXPECT_EQ(h.Find(601)->caption, "KVA-2178.1");
    ASSERT_TRUE(h.Run(602));
    EXPECT_EQ(h.Ribbon().ActiveCategory(), 1);
    EXPECT_TRUE(h.Ribbon().Category(1).visible);
    EXPECT_EQ(h.z.Applied().current_source_index, 2);
    EXPECT_EQ(h.z.Applied().input_select_state, 2);
    // The same button is a switch: applied state 2 equals slot 2, so the second press writes 0,
    // releases the source and returns to category 0.
    ASSERT_TRUE(h.Run(602));
    EXPECT_EQ(h.Ribbon().ActiveCategory(), 0);
    EXPECT_EQ(h.z.Applied().current_source_index, 0);
    EXPECT_EQ(h.z.Applied().input_select_state, 0);
    // A slot without a configured source cannot be analysed.
    ASSERT_TRUE(h.Pick(505, "-"));
    EXPECT_FALSE(h.Ui(602).enabled);
}

TEST(InputSelectTest, AddingAndRemovingSources)
{
    // With one port listed the second source starts on "KVSDI File", and the file dialog opens.
    {
        RibbonHarness h;
        h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}})}));
        // The answer is queued before the command because the dialog opens while the command runs.
        h.z.dialogs.QueuePath(std::string("/rec/b.kvsdi"));
        ASSERT_TRUE(h.Run(ID_ADD_SOURCE));
        ASSERT_EQ(h.z.dialogs.shown.size(), 1u);
        EXPECT_EQ(h.Selected(505), "KVSDI File");
        EXPECT_EQ(h.z.Applied().sources[2].card_type, 1000);
    }
    // With no port the new box stays on "-".
    {
        RibbonHarness h;
        h.Publish(MakeInventory({}));
        const size_t shown = h.z.dialogs.shown.size();
        ASSERT_TRUE(h.Run(ID_ADD_SOURCE));
        EXPECT_EQ(h.Selected(505), "-");
        EXPECT_EQ(h.z.dialogs.shown.size(), shown);
    }
    RibbonHarness h;
    StartWithOneCard(h);
    EXPECT_FALSE(h.Ui(ID_REMOVE_SOURCE).enabled);
    for (int n = 2; n <= 4; ++n)
        ASSERT_TRUE(h.Run(ID_ADD_SOURCE)) << n;
    EXPECT_EQ(h.z.Working().source_count, 4);
    EXPECT_FALSE(h.Run(ID_ADD_SOURCE));
    // Slots 1 and 2 take the list item of their own number, slots 4 and 5 the item one lower. Item
    // 3 thus goes to box 507 and item 4 to box 508, and no port is used twice.
    EXPECT_EQ(h.Selected(504), "KVA-2178.1");
    EXPECT_EQ(h.Selected(505), "KVA-2178.2");
    EXPECT_EQ(h.Selected(507), "KVA-2178.3");
    EXPECT_EQ(h.Selected(508), "KVA-2178.4");
    EXPECT_EQ(h.z.Working().chosen_source_count, 4);
    ASSERT_NE(h.Find(605), nullptr);

    // Four chosen: slot 5 goes; three: slot 4.
    ASSERT_TRUE(h.Run(ID_REMOVE_SOURCE));
    EXPECT_EQ(h.Find(508), nullptr);
    EXPECT_EQ(h.z.Working().sources[5].configured, 0);
    EXPECT_EQ(h.z.Working().sources[4].configured, 1);
    ASSERT_TRUE(h.Run(ID_REMOVE_SOURCE));
    EXPECT_EQ(h.Find(507), nullptr);
    EXPECT_EQ(h.z.Working().sources[4].configured, 0);
    // With two sources chosen, slot 2 goes. The analysis buttons disappear with it, and slot 1
    // keeps its port.
    ASSERT_TRUE(h.Run(ID_REMOVE_SOURCE));
    EXPECT_EQ(h.z.Working().source_count, 1);
    EXPECT_EQ(h.Find(601), nullptr);
    EXPECT_EQ(h.Selected(504), "KVA-2178.1");
    EXPECT_FALSE(h.Run(ID_REMOVE_SOURCE));
}

TEST(InputSelectTest, QuadLink4KOnAndOff)
{
    RibbonHarness h;
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}, {3}, {4}}, 0, kQuadLinkCapableKey)}));
    h.z.Step(0);
    for (int n = 2; n <= 4; ++n)
        ASSERT_TRUE(h.Run(ID_ADD_SOURCE));
    ASSERT_NE(h.Find(615), nullptr) << "a quad-capable source shows the 4K panel";
    EXPECT_FALSE(h.Ui(615).enabled);
    // Set by hand, because the sources carry no signal from which the refresh could find 4K
    // quadrants; the switch is enabled only while this is nonzero or quad link is on.
    h.z.Working().quad_split_available = 1;
    ASSERT_TRUE(h.Run(615));
    // A reference, not a copy: the checks further down read the applied set as it stands at that
    // moment.
    const ParSet& a = h.z.Applied();
    EXPECT_EQ(a.quad_link_4k_on, 1);
    EXPECT_EQ(a.sources[1].card_port, 0xFFFF);
    EXPECT_EQ(a.sources[1].port_group, 1);
    EXPECT_EQ(a.sources[1].configured, 1);
    EXPECT_EQ(a.sources[1].quad_mapping, 1);
    EXPECT_EQ(std::vector<int>(a.sources[1].group_ports, a.sources[1].group_ports + 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(a.view_quad_split, 0);
    // Slot 3 is included although no source was added there: the switch clears records 2 to 5
    // without a gap.
    for (int s = 2; s <= 5; ++s)
    {
        EXPECT_EQ(a.sources[s].configured, 0) << s;
        EXPECT_EQ(a.sources[s].card_type, 0) << s;
        EXPECT_EQ(a.sources[s].card_port, 0) << s;
        EXPECT_EQ(a.sources[s].card_serial, 0) << s;
        EXPECT_EQ(a.pane_view[s - 1].show_pane, 0) << s;
    }
    // The source boxes and the analysis buttons wait while quad link is on.
    EXPECT_FALSE(h.Ui(504).enabled);
    EXPECT_FALSE(h.Ui(601).enabled);
    EXPECT_TRUE(h.Ui(615).checked);
    EXPECT_TRUE(h.Ribbon().Category(1).visible);

    // Leaving for "Analyser" keeps quad link; coming back to "Input Select" leaves it.
    h.Ribbon().SetActiveCategory(1);
    h.z.Ticks(1);
    EXPECT_EQ(a.quad_link_4k_on, 1);
    EXPECT_EQ(a.sources[1].card_port, 0xFFFF);
    // Returning to "Input Select" reads the sources from their boxes again, which replaces the
    // special port code 0xFFFF with port 1.
    h.Ribbon().SetActiveCategory(0);
    h.z.Ticks(1);
    EXPECT_EQ(a.quad_link_4k_on, 0);
    EXPECT_EQ(a.sources[1].card_port, 1);
    EXPECT_EQ(a.sources[2].card_port, 2);

    // The refresh found no 4K quadrants in the (signal-less) sources.
    EXPECT_FALSE(h.Ui(615).enabled);
    h.z.Working().quad_split_available = 1;
    ASSERT_TRUE(h.Run(615));
    EXPECT_EQ(a.quad_link_4k_on, 1);
    // The group is collected anew from the four records, so this also shows that leaving quad link
    // had restored all four ports.
    EXPECT_EQ(std::vector<int>(a.sources[1].group_ports, a.sources[1].group_ports + 4), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_TRUE(h.Run(615));
    EXPECT_EQ(a.quad_link_4k_on, 0);
    // Indexed by slot; entries 0 and 3 are fillers that the loop does not read. Slot 4 expects
    // port 3 and slot 5 port 4.
    const int ports[] = {0, 1, 2, 0, 3, 4};
    for (int s : {1, 2, 4, 5})
    {
        EXPECT_EQ(a.sources[s].card_port, ports[s]) << s;
        EXPECT_EQ(a.sources[s].configured, 1) << s;
        EXPECT_EQ(a.sources[s].port_group, 0) << s;
    }
}

TEST(InputSelectTest, SlotOneInTheQuadOverlayViewSwitchesToWindows)
{
    RibbonHarness h;
    StartWithOneCard(h);
    ParSet& w = h.z.Working();
    w.view_quad_split = 1;
    // Both values are read before the pick, because leaving the overlay view is expected to flip
    // them along with OSD item 3 in the pane records.
    const int32_t cc = h.z.Applied().cc608;
    const int32_t meter = h.z.Applied().audio_meter;
    ASSERT_TRUE(h.Pick(504, "KVA-2178.3"));
    EXPECT_EQ(h.z.Applied().view_quad_split, 0);
    EXPECT_EQ(h.z.Applied().cc608, cc == 0 ? 1 : 0);
    EXPECT_EQ(h.z.Applied().audio_meter, meter == 0 ? 1 : 0);
    EXPECT_EQ(h.z.Applied().panes[4].osd_items[3].on, cc == 0 ? 1 : 0);
    EXPECT_EQ(h.z.Applied().sources[1].card_port, 3);
}

TEST(InputSelectTest, CategoryRefreshForEveryCategory)
{
    // (category, view mode, picture mode) after the refresh of each category; the settings
    // categories keep the view.
    const struct
    {
        int category;
        // -1 marks a category that must keep the current mode. The order of the rows matters:
        // category 5 leaves 8, so categories 6 to 10 each expect 8, and category 0, which comes
        // last, sets 9.
        int viewMode;
    } rows[] = {{1, 10}, {2, 3}, {3, 4}, {4, 12}, {5, 8}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {10, -1}, {0, 9}};
    RibbonHarness h;
    StartWithOneCard(h);
    for (const auto& row : rows)
    {
        const int before = h.z.Working().view_mode;
        h.Ribbon().ShowCategory(row.category, true);
        h.Ribbon().SetActiveCategory(row.category);
        h.z.Ticks(1);
        EXPECT_EQ(h.z.Working().ribbon_category, row.category);
        EXPECT_EQ(h.z.Working().view_mode, row.viewMode < 0 ? before : row.viewMode) << row.category;
        EXPECT_EQ(h.z.Applied().view_mode, h.z.Working().view_mode) << row.category;
    }
    // Back in Input Select: the sources are read from the boxes again and the analysis source is released.
    EXPECT_EQ(h.z.Working().input_select_state, 0);
    EXPECT_EQ(h.z.Working().current_source_index, 0);
    EXPECT_EQ(h.z.Working().sources[1].configured, 1);
    EXPECT_EQ(h.z.Working().sources[1].card_port, 1);
    EXPECT_EQ(h.Ribbon().ActiveCategory(), 0);
    // Entering Analyser with one source examines it, and the pane lists are filled from the saved types.
    h.z.Applied().panes[1].pane_type = 1;
    SetFieldText(h.z.Applied().panes[1].pane_type_name, std::u16string_view(u"Video"));
    SetFieldText(h.z.Applied().panes[1].pane_setting_name, std::u16string_view(u"Field 2"));
    h.Ribbon().SetActiveCategory(1);
    h.Ribbon().ShowCategory(1, true);
    h.z.Ticks(1);
    EXPECT_EQ(h.z.Working().current_source_index, 1);
    EXPECT_EQ(h.Selected(510), "Video");
    EXPECT_EQ(h.Selected(538), "Field 2");
    EXPECT_EQ(h.z.Working().panes[1].pane_setting, 2);
}
