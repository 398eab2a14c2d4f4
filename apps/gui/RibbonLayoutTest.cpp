/*
 * Checks the ribbon's start-up layout, its rebuilds and its category visibility through a headless
 * program, and the list, label and combo helpers directly on hand-made elements. The golden
 * comparisons read a text dump from disk, expand its list placeholders and compare it line by line
 * with what the model dumps. Tests that need the running program create their own RibbonHarness,
 * so changes to the working set, the inventory or the shown categories do not reach another test.
 * Where a handler is tested, the working set, status record and active category are filled in
 * first, then the rebuild or update runs, and only then is the ribbon read.
 */
#include "RibbonTestSupport.h"

#include <PaneType.h>

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace
{
// Written from the pane-type and channel lists, not taken from the code under test.
const std::string kTypes = R"("-", "Video", "Audio Meter", "Vectorscope", "CIE Diagram", "Waveform 1", "Waveform 2", "Waveform 3", "Histogram", "Anc Data")";
// Seventeen entries, the dash first, so an entry's index equals its channel number. The quotes
// belong to the text; ReadGolden adds the square brackets.
const std::string kChannels = R"("-", "Chan.01", "Chan.02", "Chan.03", "Chan.04", "Chan.05", "Chan.06", "Chan.07", "Chan.08", "Chan.09", "Chan.10", "Chan.11", "Chan.12", "Chan.13", "Chan.14", "Chan.15", "Chan.16")";

std::string ReadGolden(const std::string& name)
{
    std::ifstream f(std::string(ZIVRA_GUI_TESTDATA) + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    // The search goes on behind the inserted text, so a replacement is not scanned again and the
    // loop ends even if a list were to contain its own placeholder.
    for (const auto& [key, value] : {std::pair{std::string("[TYPES]"), "[" + kTypes + "]"},
                                     std::pair{std::string("[CHANNELS]"), "[" + kChannels + "]"}})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// The sections of a golden file, by their "== name" lines.
std::map<std::string, std::string> GoldenSections(const std::string& name)
{
    // Keyed by the text after "== ". Lines before the first header land under the empty name, and
    // a header without body lines makes no entry, because only body lines touch the map.
    std::map<std::string, std::string> out;
    std::istringstream in(ReadGolden(name));
    std::string line, current;
    while (std::getline(in, line))
    {
        // rfind with position 0 can match only at the start of the line, so it is a prefix test; a
        // "== " further inside a line stays body text.
        if (line.rfind("== ", 0) == 0)
            current = line.substr(3);
        else
            out[current] += line + "\n";
    }
    return out;
}

// Compares line by line, so a failure names the first line that differs.
void ExpectSameLines(const std::string& expected, const std::string& actual, const std::string& what)
{
    // ASSERT_EQ leaves only this helper, not the calling test, so a loop over cases still compares
    // the remaining ones after a mismatch. It also requires the function to return void.
    std::istringstream e(expected), a(actual);
    std::string le, la;
    int n = 0;
    while (true)
    {
        const bool he = static_cast<bool>(std::getline(e, le));
        const bool ha = static_cast<bool>(std::getline(a, la));
        ++n;
        if (!he && !ha)
            return;
        // The shorter text is stood in for by "<end>", so missing or surplus lines fail as well.
        // With 3 expected and 4 actual lines, the fourth round compares "<end>" with the extra
        // line.
        ASSERT_EQ(he ? le : "<end>", ha ? la : "<end>") << what << ", line " << n;
    }
}
} // namespace

TEST(RibbonLayoutTest, StartUpRibbonMatchesTheGoldenDump)
{
    RibbonHarness h;
    ExpectSameLines(ReadGolden("ribbon-startup.txt"), h.Ribbon().Dump(), "start-up");
}

TEST(RibbonLayoutTest, InputSelectRebuildsMatchTheGoldenDump)
{
    const auto golden = GoldenSections("ribbon-input-select.txt");
    struct Case
    {
        const char* name;
        int sources;
        int inventoryPorts;
        // Goes into quadlink_capable of slot 1; 0 leaves that source without the capability.
        int32_t fourth;      // of the configured source in slot 1
        int32_t groupPort;   // port of the configured source in slot 2, 0 none
    };
    const Case cases[] = {
        {"one source", 1, 5, 0, 0},
        {"two sources, quad-capable on a one-port inventory", 2, 1, kQuadLinkCapableKey, 0},
        {"three sources, quad-capable", 3, 5, kQuadLinkCapableKey, 0},
        {"four sources, one on a group port", 4, 1, 0, kPortCodeQuadGroup2},
        {"five sources", 5, 5, 0, 0},
    };
    for (const Case& c : cases)
    {
        // A new program for each case, since RebuildInputSelect changes the ribbon and the case
        // changes the applied status record and the working set.
        RibbonHarness h;
        h.z.Applied().Stat().device_inventory.port_count = c.inventoryPorts;
        ParSet& w = h.z.Working();
        w.sources[1].configured = 1;
        w.sources[1].quadlink_capable = c.fourth;
        w.sources[2].configured = c.groupPort != 0 ? 1 : 0;
        w.sources[2].card_port = c.groupPort;
        // An unconfigured record counts for nothing.
        w.sources[3].card_port = kPortCodeQuadGroup1;
        h.z.Frame().RebuildInputSelect(c.sources);
        // Ends the test with the case's name when the golden file lacks the section; golden.at
        // would throw instead.
        ASSERT_EQ(golden.count(c.name), 1u) << c.name;
        ExpectSameLines(golden.at(c.name), h.CategoryDump(0), c.name);
    }
}

TEST(RibbonLayoutTest, SliderOfLineSelectIsToldApartByElementData)
{
    RibbonHarness h;
    RibbonModel& r = h.Ribbon();
    // Hidden categories are skipped by the lookups, so they are shown first. Otherwise a missing
    // copy could simply be one in a hidden category.
    for (int i = 1; i < r.CategoryCount(); ++i)
        r.ShowCategory(i, true);
    const struct
    {
        int data;
        const char* category;
        int width;
    } rows[] = {{4002, "SDI Data", 90}, {4003, "ANC Data", 90}, {4009, "Graph Settings", 80}};
    for (const auto& row : rows)
    {
        const RibbonElement* s = r.FindByData(row.data);
        ASSERT_NE(s, nullptr) << row.data;
        // The three copies share id 4000, so only the element data tells them apart. The width
        // confirms that the copy of the expected category was found.
        EXPECT_EQ(s->id, 4000);
        EXPECT_EQ(s->width, row.width);
        // Hidden, its copy is not found.
        r.ShowCategory(r.FindCategory(row.category), false);
        EXPECT_EQ(r.FindByData(row.data), nullptr) << row.category;
        r.ShowCategory(r.FindCategory(row.category), true);
    }
    // By id, the first visible copy in tab order.
    r.ShowCategory(2, false);
    // With category 2 hidden, its copy with data 4002 drops out and the lookup by id moves on to
    // the next one, 4003.
    ASSERT_NE(r.FindById(4000), nullptr);
    EXPECT_EQ(r.FindById(4000)->elementData, 4003);
}

TEST(RibbonLayoutTest, LookupsNeverFindAControlOfAHiddenCategory)
{
    RibbonHarness h;
    RibbonModel& r = h.Ribbon();
    // One control per category from 1 to 10. An id here must not occur in another category that is
    // visible at that moment, or the lookup would still find it after hiding its own.
    const struct
    {
        int id;
        int category;
    } rows[] = {{510, 1}, {353, 2}, {645, 3}, {625, 4}, {640, 5}, {424, 6}, {32795, 7}, {634, 8}, {649, 9}, {380, 10}};
    for (const auto& row : rows)
    {
        r.ShowCategory(row.category, false);
        EXPECT_EQ(r.FindById(row.id), nullptr) << row.id;
        // A control that cannot be found reads as selection -1, the same value as a box without a
        // selection.
        EXPECT_EQ(h.z.Frame().ComboSelection(row.id), -1) << row.id;
        r.ShowCategory(row.category, true);
        EXPECT_NE(r.FindById(row.id), nullptr) << row.id;
    }
    // Rows default to id 0 and data 0, so 0 means "not set" and must not match a control that has
    // none.
    EXPECT_EQ(r.FindById(0), nullptr);
    EXPECT_EQ(r.FindByData(0), nullptr);
}

TEST(RibbonLayoutTest, ComboListKinds)
{
    // Only the fields that the lists depend on are set. The loop below overwrites channel_pair and
    // channels for each row, and after it they keep the values of the last row, 1 and 15.
    ParSet set;
    set.channel_pair = 1;
    set.channels = 15;
    set.audio_source = 0;
    const struct
    {
        int kind;
        int channelPair;
        int channels;
        std::vector<std::string> items;
        // -1 is no selection. For kind 441, pair 6 expects index 2, "Chan. 05+06", the entry that
        // contains channel 6, while -7 falls back to the first entry. For kind 621 the low bits of
        // channels count groups of four: 7 has three bits set and expects index 2, "12".
        int selection;
    } rows[] = {
        {640, 1, 15, {"1", "1.5", "2.5", "3.5"}, 3},
        {634, 1, 15, {"EBU R128", "ATSC A/85", "ARIB TR-B32", "OP 59"}, 0},
        {441, 1, 15, {"Chan. 01+02", "Chan. 03+04", "Chan. 05+06", "Chan. 07+08", "Chan. 09+10", "Chan. 11+12", "Chan. 13+14", "Chan. 15+16"}, 0},
        {441, 6, 15, {"Chan. 01+02", "Chan. 03+04", "Chan. 05+06", "Chan. 07+08", "Chan. 09+10", "Chan. 11+12", "Chan. 13+14", "Chan. 15+16"}, 2},
        {441, -7, 15, {"Chan. 01+02", "Chan. 03+04", "Chan. 05+06", "Chan. 07+08", "Chan. 09+10", "Chan. 11+12", "Chan. 13+14", "Chan. 15+16"}, 0},
        // A pair from the settings file that the list cannot take leaves the box without selection.
        {441, 99, 15, {"Chan. 01+02", "Chan. 03+04", "Chan. 05+06", "Chan. 07+08", "Chan. 09+10", "Chan. 11+12", "Chan. 13+14", "Chan. 15+16"}, -1},
        {621, 1, 15, {"4", "8", "12", "16"}, 3},
        {621, 1, 7, {"4", "8", "12", "16"}, 2},
        {621, 1, 3, {"4", "8", "12", "16"}, 1},
        {621, 1, 1, {"4", "8", "12", "16"}, 0},
        {200, 1, 15, {"No Packets available"}, 0},
        {201, 1, 15, {"No Packets available"}, -1},
        {502, 1, 15, {}, -1},
        {513, 1, 15, {"-", "Video", "Audio Meter", "Vectorscope", "CIE Diagram", "Waveform 1", "Waveform 2", "Waveform 3", "Histogram", "Anc Data"}, 0},
        {538, 1, 15, {}, -1},
        {999, 1, 15, {}, -1},
    };
    for (const auto& row : rows)
    {
        set.channel_pair = row.channelPair;
        set.channels = row.channels;
        // A fresh element for each row, so neither items nor selection of the previous list can
        // remain.
        RibbonElement e;
        FillRibbonComboList(e, row.kind, set);
        std::vector<std::string> items;
        for (const auto& i : e.items)
            items.push_back(i.text);
        EXPECT_EQ(items, row.items) << row.kind;
        EXPECT_EQ(e.selection, row.selection) << row.kind << " pair " << row.channelPair;
        for (const auto& i : e.items)
            EXPECT_EQ(i.data, 0);
    }
    RibbonElement status;
    FillRibbonComboList(status, 103, set);
    ASSERT_EQ(status.items.size(), 24u);
    EXPECT_EQ(status.items[0].text, "Channel Status #1");
    EXPECT_EQ(status.items[15].text, "Channel Status #16");
    EXPECT_EQ(status.items[17].text, "Dolby\u00ae Metadata");
    EXPECT_EQ(status.items[23].text, "Anc Data List");
    EXPECT_EQ(status.selection, 3);
    RibbonElement mapping;
    FillRibbonComboList(mapping, 443, set);
    // Sixteen channels plus one leading entry, so index 16 is "Chan.16".
    ASSERT_EQ(mapping.items.size(), 17u);
    EXPECT_EQ(mapping.items[16].text, "Chan.16");
    EXPECT_EQ(mapping.selection, 2);
}

TEST(RibbonLayoutTest, PaddedLabelsAndMissingStrings)
{
    const ParSet set;
    // The context keeps a reference to the set, so the set must outlive it. Its loader returns an
    // empty string for an unknown number, which is what the missing-string checks rely on.
    const RibbonContext ctx{[](int id) {
                                const auto& t = RibbonStrings();
                                const auto it = t.find(id);
                                return it == t.end() ? std::string() : it->second;
                            },
                            set};
    // A missing string gives spaces only, and at least one even with minimum length 0.
    EXPECT_EQ(MakePaddedLabel(ctx, -1, 0).caption, " ");
    EXPECT_EQ(MakePaddedLabel(ctx, -1, 4).caption, "    ");
    // "Up/Down" has 7 characters and is filled with 3 spaces to reach 10. "Right / Left" has 12
    // and stays as it is, because the minimum never cuts a caption.
    EXPECT_EQ(MakePaddedLabel(ctx, 361, 10).caption, "Up/Down   ");
    EXPECT_EQ(MakePaddedLabel(ctx, 364, 10).caption, "Right / Left");
    EXPECT_EQ(MakePaddedLabel(ctx, 631, 3).caption, "   ");
    for (int missing : {631, 620, 59417})
        EXPECT_EQ(ctx.loadString(missing), "") << missing;
    const RibbonElement combo = MakeRibbonComboBox(ctx, 640, 640, 640, 60);
    EXPECT_EQ(combo.caption, "Decoder level");
    EXPECT_EQ(combo.selection, 3);
}

TEST(RibbonLayoutTest, CategoryVisibilityByActiveCategoryPanesAndAncType)
{
    enum : int
    {
        P = 1,
        A = 2,
        G = 4,
        D = 8
    }; // settings flags: picture, audio, graph, ANC data
    const struct
    {
        const char* name;
        // Index of the active category. It decides which inputs count: the pane types with 1, the
        // packet type with 3, the chosen sources with 0.
        int active;
        std::vector<int> paneTypes; // panes 1.., all shown; a negative type is a hidden pane
        // Types 10 and 14 bring up category 5, types 21 and 29 category 4, and 30 neither.
        int ancType;
        int chosenSources;          // source boxes with a chosen source (Input Select)
        int quad;
        std::vector<int> visible;
        int flags;
    } rows[] = {
        {"input select, none chosen", 0, {}, 0, 0, 0, {0}, 0},
        {"input select, one chosen", 0, {}, 0, 1, 0, {0, 1}, 0},
        {"input select, two chosen", 0, {}, 0, 2, 0, {0}, 0},
        {"input select, quad link", 0, {}, 0, 2, 1, {0, 1}, 0},
        {"analyser, video and waveform", 1, {1, 5}, 0, 0, 0, {0, 1, 2, 3, 6}, P | G},
        {"analyser, meters and anc", 1, {3, 13, 9}, 0, 0, 0, {0, 1, 2, 3, 6}, A | D},
        {"analyser, vectorscope, histogram, cie", 1, {2, 7, 15, 12}, 0, 0, 0, {0, 1, 2, 3, 6}, G},
        {"analyser, a hidden video pane", 1, {-1, 6}, 0, 0, 0, {0, 1, 2, 3, 6}, G},
        {"sdi data", 2, {}, 0, 0, 0, {0, 1, 2, 3, 6}, P},
        {"anc data, teletext packet", 3, {}, 10, 0, 0, {0, 1, 2, 3, 5, 6}, 0},
        {"anc data, op-47 packet", 3, {}, 14, 0, 0, {0, 1, 2, 3, 5, 6}, 0},
        {"anc data, dolby packet", 3, {}, 21, 0, 0, {0, 1, 2, 3, 4, 6}, 0},
        {"anc data, last dolby type", 3, {}, 29, 0, 0, {0, 1, 2, 3, 4, 6}, 0},
        {"anc data, other packet", 3, {}, 30, 0, 0, {0, 1, 2, 3, 6}, 0},
        {"capture", 6, {1}, 0, 0, 0, {0, 1, 2, 3, 6}, 0},
    };
    for (const auto& row : rows)
    {
        RibbonHarness h;
        h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}, {3}})}));
        // A reference into the running program, so the assignments below are what
        // UpdateCategoryVisibility sees, and the flags are read back through it.
        ParSet& w = h.z.Working();
        // Start-up chose the first port for slot 1.
        h.Find(504)->SelectItem(row.chosenSources == 0 ? 0 : 1);
        if (row.chosenSources >= 2)
        {
            // The rebuild to two sources creates the box of slot 2, id 505. Both boxes are looked
            // up after it, because pointers into the old category may no longer be valid.
            h.z.Frame().RebuildInputSelect(2);
            h.Find(504)->SelectItem(1);
            h.Find(505)->SelectItem(2);
        }
        w.quad_link_4k_on = row.quad;
        for (int k = 1; k <= 6; ++k)
        {
            // The sign only carries the visibility: -1 becomes type 1 with show_pane 0, and panes
            // beyond the list get type 0 and stay hidden. Note the two bases: panes is indexed by
            // k, pane_view by k - 1.
            const int t = k <= static_cast<int>(row.paneTypes.size()) ? row.paneTypes[size_t(k - 1)] : 0;
            w.panes[k].pane_type = t < 0 ? -t : t;
            w.pane_view[k - 1].show_pane = t > 0 ? 1 : 0;
        }
        h.z.Applied().Stat().selected_anc_type = row.ancType;
        h.Ribbon().SetActiveCategory(row.active);
        h.z.Frame().UpdateCategoryVisibility();
        std::vector<int> visible;
        for (int i = 0; i < h.Ribbon().CategoryCount(); ++i)
            if (h.Ribbon().Category(i).visible)
                visible.push_back(i);
        EXPECT_EQ(visible, row.visible) << row.name;
        const int flags = (w.settings_available[0] ? P : 0) | (w.settings_available[1] ? A : 0) |
                          (w.settings_available[2] ? G : 0) | (w.settings_available[3] ? D : 0);
        EXPECT_EQ(flags, row.flags) << row.name;
        if (row.active == 0)
        {
            EXPECT_EQ(w.chosen_source_count, row.chosenSources) << row.name;
        }
    }

    // With "Dolby® Metadata" or "Teletext" active nothing is shown or hidden; the flags are cleared.
    for (int active : {4, 5})
    {
        RibbonHarness h;
        RibbonModel& r = h.Ribbon();
        // Alternating visibility exposes a change in either direction, whether a category is shown
        // or hidden.
        for (int i = 0; i < r.CategoryCount(); ++i)
            r.ShowCategory(i, i % 2 == 0);
        h.z.Working().settings_available[2] = 1;
        r.SetActiveCategory(active);
        // Taken after SetActiveCategory, so that the switch itself does not count as a difference.
        const std::string before = r.Dump();
        h.z.Frame().UpdateCategoryVisibility();
        EXPECT_EQ(r.Dump(), before) << active;
        EXPECT_EQ(h.z.Working().settings_available[2], 0);
    }
}

TEST(RibbonModelTest, ComboOperationsKeepTheSelectionConsistent)
{
    RibbonElement e;
    e.kind = RibbonKind::ComboBox;
    for (const char* t : {"a", "b", "c"})
        e.AddItem(t);
    // Index 3 is one past the end of three items; the call is refused and the selection stays at
    // -1.
    EXPECT_FALSE(e.SelectItem(3));
    EXPECT_EQ(e.selection, -1);
    EXPECT_TRUE(e.SelectItem(2));
    // Deleting "a" in front of the selected "c" moves the selection from 2 to 1, so the text stays
    // "c". Deleting index 1 then removes the selected item itself and leaves no selection.
    EXPECT_TRUE(e.DeleteItem(0));
    EXPECT_EQ(e.SelectedText(), "c");
    EXPECT_FALSE(e.DeleteItem(-1));
    EXPECT_TRUE(e.DeleteItem(1));
    EXPECT_EQ(e.selection, -1);
    EXPECT_EQ(e.SelectedText(), "");
    e.kind = RibbonKind::Slider;
    e.rangeMin = 0;
    e.rangeMax = 255;
    // Positions outside the range are clamped to its nearer end, 300 to 255 and -4 to 0.
    e.SetPosition(300);
    EXPECT_EQ(e.position, 255);
    e.SetPosition(-4);
    EXPECT_EQ(e.position, 0);
}
