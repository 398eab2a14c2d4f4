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
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}, {3}, {4}, {5, kPortFlagOutput}})}));
    h.z.Step(0);
}

std::string Join(const Fields& f)
{
    std::string s;
    for (const auto& x : f)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

struct Row
{
    const char* name;
    std::function<void(RibbonHarness&)> setup;   // on the started program, before the snapshot
    std::function<void(RibbonHarness&)> action;
    Fields changed;                              // fields of the working set that change
    bool applied;                                // the working set was sent to the engine
};

void RunRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows)
    {
        RibbonHarness h;
        StartWithOneCard(h);
        if (row.setup)
            row.setup(h);
        h.z.Step(0);
        const auto before = std::make_unique<ParSetImage>(h.z.Working().Image());
        const int sends = h.z.api.sends;
        row.action(h);
        EXPECT_EQ(Join(ParSetDiff(*before, h.z.Working().Image())), Join(row.changed)) << row.name;
        EXPECT_EQ(h.z.api.sends > sends, row.applied) << row.name;
    }
}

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

void OsdOn(RibbonHarness& h, int item, uint8_t on)
{
    Both(h, [&](ParSet& s) {
        for (int p = 0; p <= 5; ++p)
            s.panes[p].osd_items[item].on = on;
    });
}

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
    auto twoSources = [](RibbonHarness& h) { ASSERT_TRUE(h.Run(ID_ADD_SOURCE)); };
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
