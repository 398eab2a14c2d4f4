/*
 * Feeds made-up device inventories to a headless ribbon and checks what the source lists make of
 * them. An inventory becomes entry texts with parallel keys; a saved key or a pick selects an
 * entry, and the selection fills the slot's source record, its pane flag and the set sent to the
 * engine. Combos 504, 505, 507 and 508 serve source slots 1, 2, 4 and 5, and combo 502 lists the
 * audio choices derived from them. A list is built once per harness, so a case that needs another
 * inventory needs a new harness, and saved keys must be stored before the inventory is published.
 */
#include "RibbonTestSupport.h"

#include <RecordText.h>

#include <gtest/gtest.h>

namespace
{
using Items = std::vector<std::string>;

// Reads the key that belongs to list entry i; keys and entry texts share one index, with "-" at 0.
std::string Key(const ParSetImage& set, int i)
{
    return Utf16ToUtf8(FieldText(set.source_item_keys[i]));
}

// The array reference accepts only fields of exactly kPathLength, which fits both the path in a
// source record and the stored path of a slot.
std::string Path(const char16_t (&field)[SourceRecord::kPathLength])
{
    return Utf16ToUtf8(FieldText(field));
}

// Stands in for a key saved by an earlier session, so it must run before Publish, when the
// start-up selection looks for it.
void StoreKey(ParSet& set, int slot, std::string_view key)
{
    SetFieldText(set.source_keys[slot], std::u16string_view(AsciiToUtf16(key)));
}
} // namespace

// Keys read type.port.serial.last number: port 1 of the 2178 card with serial 7 gives
// "2178.1.7.0". Serials appear in the text only where the rows expect them, but the key carries
// the serial in each case here.
TEST(SourceListTest, ItemsAndKeysFromInventories)
{
    const struct
    {
        const char* name;
        DeviceInventory inventory;
        Items items;
        // Pairs of entry index and expected key, for chosen entries only. Skipped ports leave no
        // gap: in the first row port 4 is entry 3, because port 3 is an output.
        std::vector<std::pair<int, std::string>> keys;
    } rows[] = {
        {"one card: outputs and the special port are skipped",
         MakeInventory({MakeDevice(2178, 7, {{1}, {2}, {3, kPortFlagOutput}, {kPortCodeSpecial}, {4, 3}})}),
         {"-", "KVA-2178.1", "KVA-2178.2", "KVA-2178.4", "KVSDI File"},
         {{0, "-"}, {1, "2178.1.7.0"}, {3, "2178.4.7.0"}, {4, "1000.1002.0.0"}}},
        {"two cards of one type show their serial numbers",
         MakeInventory({MakeDevice(2178, 11, {{1}}), MakeDevice(2178, 12, {{1}, {2}}), MakeDevice(2154, 13, {{1}})}),
         {"-", "KVA-2178.1  (11)", "KVA-2178.1  (12)", "KVA-2178.2  (12)", "KVA-2154.1", "KVSDI File"},
         {{2, "2178.1.12.0"}, {4, "2154.1.13.0"}}},
        {"type 2995 revision B",
         MakeInventory({MakeDevice(2995, 5, {{1}, {kPortCodeQuadGroup1}, {kPortCodeQuadGroup2}}, 2, kQuadLinkCapableKey),
                        MakeDevice(2995, 6, {{2}}, 1)}),
         {"-", "KVA-2995B.1  (5)", "KVA-2995B.1-4", "KVA-2995.5-8", "KVA-2995.2  (6)", "KVSDI File"},
         {{1, "2995.1.5.99"}, {2, "2995.14.5.99"}}},
        {"USB devices never show serials",
         MakeInventory({MakeDevice(268, 1, {{1}}), MakeDevice(268, 2, {{1}}), MakeDevice(372, 3, {{2}})}),
         {"-", "KVU-268.1", "KVU-268.1", "KVU-372.2", "KVSDI File"},
         {{2, "268.1.2.0"}, {3, "372.2.3.0"}}},
        {"group ports",
         MakeInventory({MakeDevice(2178, 9, {{kPortCodeQuadGroup1}, {kPortCodeQuadGroup2}, {kPortCodeQuadGroup3}})}),
         {"-", "KVA-2178.1-4", "KVA-2178.5-8", "KVA-2178.9-12", "KVSDI File"},
         {{3, "2178.912.9.0"}}},
        {"no device", MakeInventory({}), {"-", "KVSDI File"}, {{1, "1000.1002.0.0"}}},
    };
    for (const auto& row : rows)
    {
        // A new harness for each row, since a list that is already filled ignores later
        // inventories.
        RibbonHarness h;
        h.Publish(row.inventory);
        EXPECT_EQ(h.Items(504), row.items) << row.name;
        for (const auto& [i, key] : row.keys)
            EXPECT_EQ(Key(h.z.Working(), i), key) << row.name << " key " << i;
    }
}

// Two cards offer 40 ports, but the list stops at 30. With "-" in front and the file entry behind
// that makes 32 entries, so the second card is cut after its port 10.
TEST(SourceListTest, AtMostThirtyPortsAndReadCountsAreClamped)
{
    std::vector<PortSpec> ports;
    RibbonHarness h;
    DeviceEntry a = MakeDevice(2178, 1, {});
    DeviceEntry b = MakeDevice(2154, 2, {});
    for (int p = 0; p < 20; ++p)
    {
        a.ports[p] = {0, 0, p + 1, kPortFlagInput, 0};
        b.ports[p] = {0, 0, p + 1, kPortFlagInput, 0};
    }
    // The port records were written directly into the entry, so the count has to be set by hand as
    // well.
    a.num_ports = 20;
    b.num_ports = 20;
    DeviceInventory inv = MakeInventory({a, b});
    h.Publish(inv);
    const Items items = h.Items(504);
    // Must be an ASSERT, because the lines below index up to entry 31.
    ASSERT_EQ(items.size(), 32u);
    EXPECT_EQ(items[20], "KVA-2178.20");
    EXPECT_EQ(items[21], "KVA-2154.1");
    EXPECT_EQ(items[30], "KVA-2154.10");
    EXPECT_EQ(items[31], "KVSDI File");
    EXPECT_EQ(Key(h.z.Working(), 31), "1000.1002.0.0");

    // Counts from another process that claim more than the records hold.
    RibbonHarness bad;
    inv.device_count = 1000;
    // The claim of 999 is cut to the 31 records, of which 20 are filled, and -5 counts as no
    // ports. That leaves "-", 20 ports and the file entry: 22.
    inv.devices[0].num_ports = 999;
    inv.devices[1].num_ports = -5;
    bad.Publish(inv);
    // Eight devices at most, 31 port records each; the rest of device 0's records are empty.
    EXPECT_EQ(bad.Items(504).size(), 22u);
}

TEST(SourceListTest, NoListBeforeTheInventoryIsReadyAndEachListIsBuiltOnce)
{
    RibbonHarness h;
    // Ticks alone must not create a list; an empty one here means that not even "-" has been
    // added.
    h.z.Ticks(2);
    EXPECT_TRUE(h.Items(504).empty());
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}})}));
    EXPECT_EQ(h.Items(504), (Items{"-", "KVA-2178.1", "KVSDI File"}));
    // A later inventory does not refill an existing list.
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}})}));
    // Still "-", one port and the file entry; a refill would have given four.
    EXPECT_EQ(h.Items(504).size(), 3u);
}

// Follows a saved key all the way: matching entry, source record, pane flag, source count and
// finally the engine's block.
TEST(SourceListTest, StartUpReselectsTheSavedSources)
{
    const struct
    {
        const char* name;
        int count;
        std::vector<std::string> stored; // slots 1, 2, 4, 5
        std::vector<std::string> chosen; // texts of 504, 505, 507, 508
    } rows[] = {
        {"one saved source", 1, {"2178.3.7.0"}, {"KVA-2178.3"}},
        {"empty key takes the first port", 1, {""}, {"KVA-2178.1"}},
        {"two sources", 2, {"2178.2.7.0", "2178.4.7.0"}, {"KVA-2178.2", "KVA-2178.4"}},
        {"a key no longer listed takes the last match", 3, {"2178.2.7.0", "2154.1.1.0", "2178.3.7.0"},
         {"KVA-2178.2", "KVA-2178.2", "KVA-2178.3"}},
    };
    for (const auto& row : rows)
    {
        RibbonHarness h;
        ParSet& w = h.z.Working();
        // The count decides how many slots are restored, in the order 1, 2, 4, 5; three sources
        // therefore use slots 1, 2 and 4.
        w.source_count = row.count;
        const int slots[] = {1, 2, 4, 5};
        for (size_t i = 0; i < row.stored.size(); ++i)
            StoreKey(w, slots[i], row.stored[i]);
        h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}, {3}, {4}})}));
        h.z.Step(0);
        for (size_t i = 0; i < row.chosen.size(); ++i)
        {
            // Combo id is 503 plus slot, so slot 4 is 507. In the last row slot 2 asks for a 2154
            // card that is absent and ends on KVA-2178.2, the entry slot 1 matched just before.
            EXPECT_EQ(h.Selected(503 + slots[i]), row.chosen[i]) << row.name << " slot " << slots[i];
            const SourceRecord& rec = w.sources[slots[i]];
            EXPECT_EQ(rec.configured, 1) << row.name;
            EXPECT_EQ(rec.card_type, 2178) << row.name;
            EXPECT_EQ(rec.card_serial, 7) << row.name;
            // Pane flags count from 0 while source slots count from 1, so slot 4 owns
            // pane_view[3].
            EXPECT_EQ(w.pane_view[slots[i] - 1].show_pane, 1) << row.name;
        }
        EXPECT_EQ(w.chosen_source_count, row.count) << row.name;
        EXPECT_EQ(w.source_changed, 1) << row.name;
        // The source records reached the engine.
        EXPECT_EQ(h.z.api.block->sources[1].card_type, 2178) << row.name;
    }
}

// Covers the file entry, whose record has type 1000 and port 1002, in four situations: restored at
// start-up, picked and confirmed, picked and cancelled, and picked without a capture device.
TEST(SourceListTest, RecordedFileSource)
{
    const DeviceInventory inv = MakeInventory({MakeDevice(2178, 7, {{1}, {2}})});
    // Start-up with a stored path opens no dialog.
    {
        RibbonHarness h;
        StoreKey(h.z.Working(), 1, "1000.1002.0.0");
        // The slot's stored path is kept apart from the source record; start-up has to copy it
        // into the record.
        SetFieldText(h.z.Working().source_file_paths[1], std::u16string_view(u"/rec/a.kvsdi"));
        h.Publish(inv);
        EXPECT_TRUE(h.z.dialogs.shown.empty());
        EXPECT_EQ(h.Selected(504), "KVSDI File");
        EXPECT_EQ(Path(h.z.Working().sources[1].file_path), "/rec/a.kvsdi");
        EXPECT_EQ(h.z.Working().sources[1].card_type, 1000);
        EXPECT_EQ(h.z.Working().sources[1].card_port, 1002);
        EXPECT_EQ(h.z.Working().sources[1].configured, 1);
    }
    // Chosen by the user, the file is asked for even with a stored path; OK stores the path twice.
    {
        RibbonHarness h;
        SetFieldText(h.z.Working().source_file_paths[1], std::u16string_view(u"/rec/old.kvsdi"));
        h.Publish(inv);
        // The answer has to be queued before the pick, because the dialog opens and closes within
        // Pick.
        h.z.dialogs.QueuePath(std::string("/rec/new.kvsdi"));
        EXPECT_TRUE(h.Pick(504, "KVSDI File"));
        ASSERT_EQ(h.z.dialogs.shown.size(), 1u);
        EXPECT_EQ(h.z.dialogs.shown[0].kind, "open");
        EXPECT_EQ(h.z.dialogs.shown[0].text, "captured KVSDI Files (*.kvsdi)|*.kvsdi||");
        EXPECT_EQ(Path(h.z.Working().sources[1].file_path), "/rec/new.kvsdi");
        EXPECT_EQ(Path(h.z.Working().source_file_paths[1]), "/rec/new.kvsdi");
        EXPECT_EQ(Path(h.z.Applied().sources[1].file_path), "/rec/new.kvsdi");
    }
    // Cancel keeps the slot's previous source whole and shows its entry again.
    for (bool previousWasFile : {false, true})
    {
        RibbonHarness h;
        h.Publish(inv);
        // Setting up a file as the previous source opens a dialog of its own and needs its own
        // answer.
        if (previousWasFile)
            h.z.dialogs.QueuePath(std::string("/rec/first.kvsdi"));
        ASSERT_TRUE(h.Pick(504, previousWasFile ? "KVSDI File" : "KVA-2178.2"));
        // A copy, not a reference: the second pick works on this same record, and the comparison
        // needs its former values.
        const SourceRecord before = h.z.Working().sources[1];
        // An empty optional plays the part of Cancel.
        h.z.dialogs.QueuePath(std::nullopt);
        // Counted here because the file case has already shown one dialog while setting up.
        const size_t shown = h.z.dialogs.shown.size();
        ASSERT_TRUE(h.Pick(504, "KVSDI File"));
        EXPECT_EQ(h.z.dialogs.shown.size(), shown + 1);
        const SourceRecord& after = h.z.Working().sources[1];
        EXPECT_EQ(after.card_type, before.card_type) << previousWasFile;
        EXPECT_EQ(after.card_port, before.card_port);
        EXPECT_EQ(after.card_serial, before.card_serial);
        EXPECT_EQ(after.configured, 1);
        EXPECT_EQ(Path(after.file_path), previousWasFile ? "/rec/first.kvsdi" : "");
        EXPECT_EQ(h.Selected(504), previousWasFile ? "KVSDI File" : "KVA-2178.2");
    }
    // No capture device: no dialog, the path stays.
    {
        RibbonHarness h;
        SetFieldText(h.z.Working().sources[1].file_path, std::u16string_view(u"/rec/kept.kvsdi"));
        h.Publish(MakeInventory({}), 1);
        // Forgets whatever publishing an empty inventory has shown, so that the check below sees
        // only dialogs opened by the pick.
        h.z.dialogs.shown.clear();
        ASSERT_TRUE(h.Pick(504, "KVSDI File"));
        EXPECT_TRUE(h.z.dialogs.shown.empty());
        EXPECT_EQ(Path(h.z.Working().sources[1].file_path), "/rec/kept.kvsdi");
        EXPECT_EQ(h.z.Working().sources[1].card_type, 1000);
    }
}

// The audio list repeats the chosen sources in slot order and adds "Mouse Over" only while there
// are at least two. Changing a source must rebuild it.
TEST(SourceListTest, AudioSourceListFollowsTheChosenSources)
{
    RibbonHarness h;
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}, {3}})}));
    EXPECT_EQ(h.Items(502), (Items{"KVA-2178.1"}));
    ASSERT_TRUE(h.Run(ID_ADD_SOURCE));
    EXPECT_EQ(h.Selected(505), "KVA-2178.2");
    EXPECT_EQ(h.Items(502), (Items{"KVA-2178.1", "KVA-2178.2", "Mouse Over"}));
    // Only a change of this flag matters, not its value, so the check compares it with the earlier
    // one.
    const uint8_t flag = h.z.Applied().audio_list_flag;
    ASSERT_TRUE(h.Pick(505, "KVA-2178.3"));
    EXPECT_NE(h.z.Applied().audio_list_flag, flag);
    EXPECT_EQ(h.Items(502), (Items{"KVA-2178.1", "KVA-2178.3", "Mouse Over"}));

    ASSERT_TRUE(h.Pick(502, "Mouse Over"));
    // -1 means that the audio follows the pointer; other values are the source slot, so KVA-2178.3
    // in slot 2 gives 2.
    EXPECT_EQ(h.z.Applied().audio_source, -1);
    ASSERT_TRUE(h.Pick(502, "KVA-2178.3"));
    EXPECT_EQ(h.z.Applied().audio_source, 2);
    // The same source in two slots: the highest slot.
    ASSERT_TRUE(h.Pick(504, "KVA-2178.3"));
    // Slots 1 and 2 now hold the same text, and the match in slot 2 has to win over the one in
    // slot 1.
    ASSERT_TRUE(h.Pick(502, "KVA-2178.3"));
    EXPECT_EQ(h.z.Applied().audio_source, 2);
    // Choosing "-" frees slot 2: its record is no longer configured, its pane goes dark, and
    // "Mouse Over" leaves with the second source.
    ASSERT_TRUE(h.Pick(505, "-"));
    EXPECT_EQ(h.Items(502), (Items{"KVA-2178.3"}));
    EXPECT_EQ(h.z.Working().sources[2].configured, 0);
    EXPECT_EQ(h.z.Working().pane_view[1].show_pane, 0);
}

// Combos 505 and 602 both belong to source slot 2, hence pane_view[1]; the first raises hover[0],
// the second hover[1]. The flags follow the pointer on idle, and moving on must clear the old one.
TEST(SourceListTest, HoverFlagsOfInputSelect)
{
    RibbonHarness h;
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}})}));
    ASSERT_TRUE(h.Run(ID_ADD_SOURCE));
    const int sends = h.z.api.sends;
    h.Ribbon().SetPointerOver(505);
    h.Idle();
    EXPECT_EQ(h.z.Applied().pane_view[1].hover[0], 1);
    EXPECT_EQ(h.z.Applied().pane_view[0].hover[0], 0);
    EXPECT_GT(h.z.api.sends, sends);
    h.Ribbon().SetPointerOver(602);
    h.Idle();
    EXPECT_EQ(h.z.Applied().pane_view[1].hover[0], 0);
    EXPECT_EQ(h.z.Applied().pane_view[1].hover[1], 1);
    // Unchanged flags send nothing.
    const int steady = h.z.api.sends;
    h.Idle();
    EXPECT_EQ(h.z.api.sends, steady);
}
