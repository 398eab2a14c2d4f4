// The change handling on the simulated card (one KVA-2100, inputs 1 to 4, output 5): each row runs
// the engine's passes on a (previous set, received set) pair and reads what was stopped and started,
// the restart counter, the staged records and which fields of the current set changed.

#include "engine/ChangeHandling.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PaneType.h"
#include "engine/EngineStart.h"
#include "engine/MxAvRecorderDemo.h"

namespace
{
// A named byte range of the parameter set.
struct Field
{
    std::string name;
    size_t offset;
    size_t size;
};

// Stringising the member gives the name that Diff reports and that the expected lists spell out,
// so renaming a ParSetImage field means changing those strings too. sizeof on the member covers a
// whole array, so an array setting is compared as one field.
#define KV_FIELD(f) Field{#f, offsetof(ParSetImage, f), sizeof(ParSetImage::f)}

// What ApplyParSet copies from the received set to the current one on every pass.
const std::vector<Field>& CopiedSettings()
{
    // Position matters here, not just membership: Diff reports names in this order, so
    // restart_counter must stay ahead of ribbon_category for the expected lists to match. The
    // position also seeds the byte pattern in EverySettingIsCopiedFromTheReceivedSet. Settings
    // that are copied only under a condition, such as select_line or store_file, are left out
    // because that test demands equality for everything listed.
    static const std::vector<Field> fields = {
        KV_FIELD(vectorscope_scale), KV_FIELD(channels), KV_FIELD(peak_meter_mode), KV_FIELD(picture_mode),
        KV_FIELD(frame_counter_reset), KV_FIELD(y), KV_FIELD(cb), KV_FIELD(cr), KV_FIELD(rgb_mode),
        KV_FIELD(original_size), KV_FIELD(scroll_x), KV_FIELD(scroll_y), KV_FIELD(colored), KV_FIELD(enlarged),
        KV_FIELD(bold), KV_FIELD(intensity1), KV_FIELD(intensity2), KV_FIELD(selected_row),
        KV_FIELD(sdi_data_display), KV_FIELD(hdr_curve), KV_FIELD(cc_channel), KV_FIELD(teletext_page),
        KV_FIELD(teletext_page_is_address), KV_FIELD(teletext_subpage), KV_FIELD(decoder_level),
        KV_FIELD(restart_counter), KV_FIELD(raw_anc_display), KV_FIELD(peak_hold), KV_FIELD(loudness_standard),
        KV_FIELD(freeze), KV_FIELD(file_frame_select), KV_FIELD(dolby_segment_flags), KV_FIELD(frame_buffer_pos),
        KV_FIELD(highlight), KV_FIELD(graph), KV_FIELD(opacity), KV_FIELD(channel_pair), KV_FIELD(audio_meter_type),
        KV_FIELD(export_options), KV_FIELD(export_request), KV_FIELD(store_format), KV_FIELD(store_request),
        KV_FIELD(view_quad_split), KV_FIELD(trigger_did), KV_FIELD(trigger_sdid), KV_FIELD(logging_mode),
        KV_FIELD(anc_table_mode), KV_FIELD(crc_reset), KV_FIELD(highlight_mode), KV_FIELD(anc_current_packet),
        KV_FIELD(anc_table_row), KV_FIELD(anc_trigger_active), KV_FIELD(view_mode), KV_FIELD(ribbon_category),
        KV_FIELD(fullscreen), KV_FIELD(quad_link_4k_on), KV_FIELD(loudness_channels), KV_FIELD(loudness_graph_curves),
        KV_FIELD(loudness_restart), KV_FIELD(loudness_graph_scale),
    };
    return fields;
}

// The fields a pass may change, for naming the difference of two images.
const std::vector<Field>& WatchedFields()
{
    // Built once, by extending a copy of the copied settings. The additions come after them, so a
    // difference list names plain settings first and the pane and source records last.
    static const std::vector<Field> fields = [] {
        std::vector<Field> f = CopiedSettings();
        for (const Field& x : {KV_FIELD(selected_line), KV_FIELD(select_line), KV_FIELD(audio_source),
                               KV_FIELD(freeze_copy), KV_FIELD(export_file), KV_FIELD(store_file),
                               KV_FIELD(layout_modify), KV_FIELD(pane_shown), KV_FIELD(shown_pane_count),
                               KV_FIELD(info_pane_crc), KV_FIELD(cie_standard), KV_FIELD(device_inventory)})
            f.push_back(x);
        // Runs from record 0 through pane 8, pushing the pane record and then the source record of
        // the same index. A change to both therefore reads panes[1], sources[1] and not all panes
        // first. Record 0 is watched as well, so an unexpected write to it shows up in a row's
        // difference.
        for (int i = 0; i <= kChangePanes; ++i)
        {
            f.push_back({"panes[" + std::to_string(i) + "]",
                         offsetof(ParSetImage, panes) + i * sizeof(PaneRecord), sizeof(PaneRecord)});
            f.push_back({"sources[" + std::to_string(i) + "]",
                         offsetof(ParSetImage, sources) + i * sizeof(SourceRecord), sizeof(SourceRecord)});
        }
        return f;
    }();
    return fields;
}

// Compares raw bytes field by field and returns the names in the order of WatchedFields. The tests
// compare the result as a vector, so a missing name, an extra one or a different order fails. A
// change outside the watched fields goes unnoticed; add the field there before relying on it.
std::vector<std::string> Diff(const ParSetImage& a, const ParSetImage& b)
{
    std::vector<std::string> names;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    for (const Field& f : WatchedFields())
        if (std::memcmp(pa + f.offset, pb + f.offset, f.size) != 0)
            names.push_back(f.name);
    return names;
}

using Names = std::vector<std::string>;
using Starts = std::vector<std::pair<int, int>>; // instance, pane

// Records what the change handling asks for; instances are named by their number.
class RecordingActions : public IChangeActions
{
public:
    // Must point at the fixture's engine before any call is recorded, because Number looks
    // instances up through it. SetUp sets it again for each new engine.
    MxAvRecorderDemo* first = nullptr;
    std::vector<int> stops;
    Starts starts;
    std::vector<std::pair<int, int>> audio; // source instance (0 none), keep
    std::vector<std::pair<int, int>> outputs;
    std::vector<int> relayouts;
    std::vector<int> frames;
    // Holds the last state asked for per pane and not a list of calls, so it builds up over
    // passes. Clear leaves it alone, which lets a test ask which windows are shown now, even if
    // the latest pass did not mention them.
    std::map<int, bool> windows;
    // What StartInstance answers: 1 plays a successful start, 0 a failed one. Clear does not reset
    // it.
    int start_result = 1;

    // Drops the calls recorded while a test was setting up, so that the next expectations see only
    // the passes that follow. The engine pointer, the window states and start_result are kept.
    void Clear()
    {
        stops.clear();
        starts.clear();
        audio.clear();
        outputs.clear();
        relayouts.clear();
        frames.clear();
    }
    // Turns a pointer into the instance number 1 to 6, or 0 when no further instance matches. A
    // null audio source also ends up as 0, but only while the slots of m_Instances are filled: an
    // empty slot would match null and be reported as that instance.
    int Number(const MxAvRecorderDemo* in) const
    {
        for (int k = 1; k <= kFurtherInstances; ++k)
            if (first->m_Instances[k - 1] == in)
                return k;
        return 0;
    }
    void StopInstance(MxAvRecorderDemo& in) override { stops.push_back(Number(&in)); }
    int StartInstance(MxAvRecorderDemo& in, int pane) override
    {
        starts.emplace_back(Number(&in), pane);
        return start_result;
    }
    void ReopenAudio(MxAvRecorderDemo&, MxAvRecorderDemo* source, int keep) override
    {
        audio.emplace_back(Number(source), keep);
    }
    int DetachOutput(MxAvRecorderDemo&) override { return KVAPI_OK; }
    int StartOutputMatrix(MxAvRecorderDemo&, int device, int standard) override
    {
        outputs.emplace_back(device, standard);
        return 0;
    }
    void Relayout(MxAvRecorderDemo&, const ParSet&, int category) override { relayouts.push_back(category); }
    void UpdatePaneWindowFrame(MxAvRecorderDemo&, int context) override { frames.push_back(context); }
    void ShowPaneWindow(MxAvRecorderDemo&, int pane, bool show) override { windows[pane] = show; }
    std::vector<int> ShownWindows() const
    {
        std::vector<int> shown;
        for (const auto& [pane, on] : windows)
            if (on)
                shown.push_back(pane);
        return shown;
    }
};

class ChangeHandling : public testing::Test
{
public:
    // Builds a fresh engine, in a fixed order. The log and sleep hooks go in before InitDeviceList
    // so that they cover it too, and the further instances must exist before actions and handler
    // work with them. Table tests call this again between rows; log is not emptied then, so a test
    // that searches the log should run on a single engine.
    void SetUp() override
    {
        first = std::make_unique<MxAvRecorderDemo>();
        first->m_Log = [this](const char* line) { log += line; };
        first->m_Sleep = [](int) {};
        ASSERT_EQ(first->InitDeviceList(), 5);
        MakeFurtherInstances(*first, further);
        actions.first = first.get();
        handler = std::make_unique<ChangeHandler>(actions);
        rx = std::make_unique<ParSet>();
    }
    // Takes things down in the reverse order: the handler first, then the further instances are
    // stopped while the first instance still exists, and the first instance last. Pointers and
    // references into the engine or the staging are invalid afterwards.
    void TearDown() override
    {
        handler.reset();
        StopInstances(*first, further);
        first.reset();
    }

    // Source record of pane i chosen on port p of the card (entries 0 to 3 are ports 1 to 4).
    void Choose(ParSet& set, int i, int port)
    {
        // Starts from an empty record so that nothing of an earlier choice, such as a file path,
        // is left behind. Ports count from 1 and device list entries from 0: port 3 takes the
        // serial of entry 2, and that entry number is what the tests later expect as card_id.
        SourceRecord& s = set.sources[i];
        s = SourceRecord{};
        s.configured = 1;
        s.card_type = 2100;
        s.card_port = port;
        s.card_serial = first->m_DeviceList[port - 1].serial;
    }
    void ChooseFile(ParSet& set, int i, const std::u16string& path)
    {
        SourceRecord& s = set.sources[i];
        s = SourceRecord{};
        s.configured = 1;
        s.card_type = kCardTypeFile;
        s.card_port = kFileSourcePort;
        // Copies at most kPathLength characters, two bytes each, and adds no terminator. A shorter
        // path ends at the zeros of the fresh record; a path of full length leaves the record
        // unterminated, which LongFilePathIsCutAndTerminated uses on purpose.
        std::memcpy(s.file_path, path.data(), std::min(path.size(), size_t(SourceRecord::kPathLength)) * 2);
    }

    // One round of the engine's event loop. Apply has to come first, because Handle installs the
    // records that Apply has just staged. Tests that need only the staging, or that have to alter
    // it in between, call the two separately.
    void Pass()
    {
        handler->Apply(*first, *rx);
        handler->Handle(*first, *rx);
    }
    ParSet& Cur() { return *first->m_pCurParSet; }

    std::unique_ptr<MxAvRecorderDemo> first;
    std::vector<std::unique_ptr<MxAvRecorderDemo>> further;
    RecordingActions actions;
    std::unique_ptr<ChangeHandler> handler;
    std::unique_ptr<ParSet> rx;
    std::string log;
};

// One case of the table: before sets up the state that is allowed to settle, after makes the
// change under test, and the remaining members say what the single pass after it must do. The
// callbacks get the fixture as an argument because they need its device list to choose a port.
struct Row
{
    const char* name;
    std::function<void(ChangeHandling&, ParSet&)> before;
    std::function<void(ChangeHandling&, ParSet&)> after;
    std::vector<int> stops;
    Starts starts;
    // How far the current counter is ahead of the received one after the pass: 0 for no restart, 1
    // for one.
    int restarts;
    Names diff;
};

TEST_F(ChangeHandling, PreviousAndReceivedSets)
{
    const std::u16string pathA = u"/rec/a.kvsdi";
    const std::u16string pathB = u"/rec/b.kvsdi";
    // The two Input Select rows change only the category, yet instance 1 is stopped and started,
    // and pane records differ while no source record does. The last row moves from category 1 to
    // 77: neither is Input Select, so the unknown values are copied and nothing restarts.
    const std::vector<Row> rows = {
        {"display setting only", [](auto& t, ParSet& s) { t.Choose(s, 1, 1); },
         [](auto&, ParSet& s) { s.intensity1 = 77; }, {}, {}, 0, {"intensity1"}},
        {"changed port", [](auto& t, ParSet& s) { t.Choose(s, 1, 1); },
         [](auto& t, ParSet& s) { t.Choose(s, 1, 2); }, {1}, {{1, 1}}, 1,
         {"restart_counter", "panes[1]", "sources[1]"}},
        // Every active pane restarts, the unchanged one on its own instance again.
        {"one of two sources changed", [](auto& t, ParSet& s) { t.Choose(s, 1, 1); t.Choose(s, 2, 2); },
         [](auto& t, ParSet& s) { t.Choose(s, 2, 3); }, {1, 2}, {{1, 1}, {2, 2}}, 1,
         {"restart_counter", "panes[2]", "sources[2]"}},
        {"entering Input Select", [](auto& t, ParSet& s) { t.Choose(s, 1, 1); s.ribbon_category = 1; },
         [](auto&, ParSet& s) { s.ribbon_category = 0; }, {1}, {{1, 1}}, 1, {"restart_counter", "ribbon_category", "panes[1]", "panes[2]", "panes[3]", "panes[4]", "panes[5]", "panes[6]"}},
        // Outside Input Select the start's words go into every pane record.
        {"leaving Input Select", [](auto& t, ParSet& s) { t.Choose(s, 1, 1); },
         [](auto&, ParSet& s) { s.ribbon_category = 1; }, {1}, {{1, 1}}, 1, {"restart_counter", "ribbon_category", "panes[1]", "panes[2]", "panes[3]", "panes[4]", "panes[5]", "panes[6]", "panes[7]", "panes[8]"}},
        {"same file path", [&](auto& t, ParSet& s) { t.ChooseFile(s, 1, pathA); },
         [](auto&, ParSet& s) { s.intensity2 = 3; }, {}, {}, 0, {"intensity2"}},
        {"other file path", [&](auto& t, ParSet& s) { t.ChooseFile(s, 1, pathA); },
         [&](auto& t, ParSet& s) { t.ChooseFile(s, 1, pathB); }, {1}, {{1, 1}}, 1,
         {"restart_counter", "panes[1]", "sources[1]"}},
        {"unknown category and view", [](auto& t, ParSet& s) { t.Choose(s, 1, 1); s.ribbon_category = 1; },
         [](auto&, ParSet& s) { s.ribbon_category = 77; s.view_mode = -5; }, {}, {}, 0, {"view_mode", "ribbon_category"}},
    };
    for (const Row& row : rows)
    {
        // Each row gets its own engine and received set, so instances, assignments and previous
        // sets do not carry over from the row before.
        TearDown();
        SetUp();
        row.before(*this, *rx);
        // Apply copies the received counter on every pass and a restart adds one to the copy. With
        // a received value of n, this pass ends at n + 1 and the next one returns to n. Without
        // that second pass the image taken below would hold n + 1, a restarting row would end at n
        // + 1 again, and restart_counter would be missing from its difference.
        Pass();
        Pass(); // settles the restart counter of the first pass
        actions.Clear();
        // A copy, not a reference, since the next pass writes to the current set. It lives on the
        // heap as the other sets in this fixture do.
        auto before = std::make_unique<ParSetImage>(Cur().Image());
        row.after(*this, *rx);
        Pass();
        EXPECT_EQ(actions.stops, row.stops) << row.name;
        EXPECT_EQ(actions.starts, row.starts) << row.name;
        EXPECT_EQ(Cur().restart_counter - rx->restart_counter, row.restarts) << row.name;
        EXPECT_EQ(Diff(*before, Cur().Image()), row.diff) << row.name;
        // For each expected start the current set and the instance must agree: the pane record
        // names the instance and the instance names the pane. Comparing m_AssignedPane with k
        // works because in these rows pane and instance numbers are the same.
        for (const auto& [k, pane] : row.starts)
        {
            EXPECT_EQ(Cur().panes[pane].started, 1) << row.name;
            EXPECT_EQ(Cur().panes[pane].instance_id, k) << row.name;
            EXPECT_EQ(first->m_Instances[k - 1]->m_AssignedPane, k) << row.name;
        }
    }
}

TEST_F(ChangeHandling, FirstPassStartsTheConfiguredPanesOnly)
{
    Choose(*rx, 1, 1);
    Choose(*rx, 2, 2);
    Cur().Stat().cpu_load = 42;
    Cur().Stat().capture_state = 2;
    Pass();
    EXPECT_TRUE(actions.stops.empty());
    EXPECT_NE(first->m_pPrevParSet->Stat().cpu_load, 42);
    EXPECT_EQ(Cur().Stat().capture_state, 3);
    EXPECT_EQ(actions.starts, (Starts{{1, 1}, {2, 2}}));
    EXPECT_EQ(Cur().restart_counter, rx->restart_counter + 1);
    // card_id is the device list entry, one less than the chosen port: port 1 gives 0 and port 2
    // gives 1. Pane 4 is shown in a new set but has no source, so it gets -1 and is not started.
    EXPECT_EQ(Cur().panes[1].source.card_id, 0);
    EXPECT_EQ(Cur().panes[2].source.card_id, 1);
    EXPECT_EQ(Cur().panes[4].source.card_id, -1);
    EXPECT_EQ(Cur().panes[4].started, 0);
    // Once for the restart, once for the pane windows that became shown.
    EXPECT_EQ(actions.relayouts, (std::vector<int>{0, 0}));
    // The previous set is the current image; each keeps its own status record.
    EXPECT_EQ(std::memcmp(&first->m_pPrevParSet->Image(), &Cur().Image(), sizeof(ParSetImage)), 0);
    EXPECT_NE(&first->m_pPrevParSet->Stat(), &Cur().Stat());
    // Pane 1 shows entry 0, which is what the default previous set holds: only the others count.
    EXPECT_EQ(log.find("input_card_changed[1]"), std::string::npos);
    EXPECT_NE(log.find("input_card_changed[2]"), std::string::npos);
    EXPECT_NE(log.find("START main_zivra_sub_output_pane (pane_idx: 2) - CardID: 1"), std::string::npos);

    // A failed start leaves the pane not started and the instance unassigned; the next change retries.
    actions.Clear();
    actions.start_result = 0;
    // Moves pane 1 to another port, because a pass without a change would not attempt a start and
    // the failure would go untested.
    Choose(*rx, 1, 3);
    Pass();
    EXPECT_EQ(Cur().panes[1].started, 0);
    EXPECT_EQ(first->m_Instances[0]->m_AssignedPane, -1);
}

TEST_F(ChangeHandling, InputFormatSixRestartsOnEveryPass)
{
    Choose(*rx, 1, 1);
    Pass();
    Pass();
    actions.Clear();
    // Written to the current set and not to the received one, and only once. Two passes then
    // restart twice, so the value survives a pass and keeps asking for a restart until something
    // replaces it.
    Cur().panes[1].source.input_format = kInputFormatRestart;
    Pass();
    Pass();
    EXPECT_EQ(actions.starts, (Starts{{1, 1}, {1, 1}}));
    EXPECT_NE(log.find("Cur Input Format"), std::string::npos);
    // The engine's detection replaces it; then the passes are quiet.
    Cur().panes[1].source.input_format = 5;
    // The pass right after the replacement is not checked; only the one after Clear has to be
    // quiet.
    Pass();
    actions.Clear();
    Pass();
    EXPECT_TRUE(actions.starts.empty());
}

TEST_F(ChangeHandling, PaneWindowsFollowLayoutEditMode)
{
    // One running pane is enough, since the windows follow the shown panes and not the sources:
    // with the mode off none is shown, and with it on panes without a source appear too.
    Choose(*rx, 1, 1);
    Pass();
    EXPECT_TRUE(actions.ShownWindows().empty());
    rx->layout_modify = 1;
    Pass();
    EXPECT_EQ(Cur().layout_modify, 1);
    // Panes 1, 2, 4 and 5 are shown in a new set.
    EXPECT_EQ(actions.ShownWindows(), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(Cur().pane_shown[4], 1);
    EXPECT_EQ(Cur().pane_shown[3], 0);
    EXPECT_EQ(first->m_MarkedPane, -1);
    // pane_view counts from 0 and pane numbers from 1, so entry 2 is pane 3. That pane is hidden
    // in this set and is marked all the same.
    rx->pane_view[2].hover[1] = 1;
    Pass();
    EXPECT_EQ(first->m_MarkedPane, 3);
    // A restart while the mode changes refreshes the pane's window frame.
    actions.Clear();
    // Both changes are made before a single pass, because the frame update is expected when a
    // restart and a change of the mode fall together.
    rx->layout_modify = 0;
    Choose(*rx, 1, 2);
    Pass();
    EXPECT_TRUE(actions.ShownWindows().empty());
    EXPECT_EQ(actions.frames, (std::vector<int>{1}));
}

TEST_F(ChangeHandling, AudioCountdownAndSources)
{
    Choose(*rx, 1, 1);
    rx->audio_on = 1;
    rx->audio_source = 1;
    Pass();
    // The source changed, then the restart re-opens it and starts the countdown.
    EXPECT_EQ(actions.audio, (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}}));
    EXPECT_EQ(first->m_AudioReopenCountdown, kAudioReopenPasses);
    actions.Clear();
    // Two passes more than the countdown. The first 40 re-open audio with keep 0 and bring the
    // countdown from 40 to 0; the last two show the steady state, in which each pass still asks
    // for audio but with keep 1, so an open device that fits is kept.
    for (int n = 0; n < kAudioReopenPasses + 2; ++n)
        Pass();
    std::vector<std::pair<int, int>> expected(kAudioReopenPasses, {1, 0});
    expected.push_back({1, 1});
    expected.push_back({1, 1});
    EXPECT_EQ(actions.audio, expected);
    EXPECT_EQ(first->m_AudioReopenCountdown, 0);

    // Sources that name no instance leave audio closed.
    for (int source : {7, 8, 9, 10, 11, -1})
    {
        // Each source starts with an empty record of calls, so that front below is the call made
        // for this source and not for the one before.
        actions.Clear();
        rx->audio_source = source;
        Pass();
        // Stops the test when nothing was recorded, because front on an empty vector is undefined.
        // Only the first call is checked; 0 is how Number reports a null source.
        ASSERT_FALSE(actions.audio.empty()) << source;
        EXPECT_EQ(actions.audio.front().first, 0) << source;
    }
    // -1 in Input Select follows the pane under the pointer, which no pass has.
    EXPECT_EQ(Cur().audio_source, -1);
}

TEST_F(ChangeHandling, EverySettingIsCopiedFromTheReceivedSet)
{
    // Fills each setting with its own pattern: byte b of field n is 0x11 + n + 3 * b, cut to eight
    // bits. Field 0 begins 0x11, 0x14, 0x17 and field 1 begins 0x12, so a value copied into its
    // neighbour's place is noticed. The values are far outside what the settings normally hold,
    // and Apply must copy them unchanged.
    auto* bytes = reinterpret_cast<unsigned char*>(&rx->Image());
    for (size_t n = 0; n < CopiedSettings().size(); ++n)
    {
        const Field& f = CopiedSettings()[n];
        for (size_t b = 0; b < f.size; ++b)
            bytes[f.offset + b] = static_cast<unsigned char>(0x11 + n + 3 * b);
    }
    const std::u16string name = u"/tmp/export.txt";
    // Copies the characters without a terminator, so reading the names back as strings below
    // relies on the zeros of a new set behind them. This follows the pattern loop, which has made
    // the store request differ from that of a new set; the store file is copied for that reason.
    std::memcpy(rx->export_file, name.data(), name.size() * 2);
    std::memcpy(rx->store_file, name.data(), name.size() * 2);
    rx->select_line = 321;
    rx->current_line_only = 1;
    rx->audio_on = 1;
    // Only Apply runs. A restart in Handle would add one to restart_counter, and the byte
    // comparison below would fail for it.
    handler->Apply(*first, *rx);

    const auto* cur = reinterpret_cast<const unsigned char*>(&Cur().Image());
    for (const Field& f : CopiedSettings())
        EXPECT_EQ(std::memcmp(cur + f.offset, bytes + f.offset, f.size), 0) << f.name;
    EXPECT_EQ(Cur().freeze_copy, rx->freeze);
    EXPECT_EQ(std::u16string(Cur().export_file), name);
    EXPECT_EQ(std::u16string(Cur().store_file), name);
    EXPECT_EQ(Cur().selected_line, 321);
    EXPECT_EQ(Cur().select_line, 321);
    EXPECT_EQ(Cur().audio_source, 1);
    EXPECT_EQ(Cur().Stat().stream.anc_info.accumulating_types.period, 50);
    // The published inventory is the engine's.
    EXPECT_EQ(std::memcmp(&Cur().Stat().device_inventory, &first->m_Inventory, sizeof(DeviceInventory)), 0);

    // The store file follows only a new store request; the line selection only with its switch.
    rx->store_file[0] = u'X';
    rx->current_line_only = 0;
    handler->Apply(*first, *rx);
    // The received name now begins with X, but the store request is the same as in the first
    // Apply, so the current set keeps the old name. The line selection goes back to -1 although
    // the received select_line is still 321.
    EXPECT_EQ(Cur().store_file[0], u'/');
    EXPECT_EQ(Cur().select_line, -1);
}

// Expected staging for one view and category. The arrays have seven places so that the index is
// the pane number. In the table either the view or the category decides: view rows use category 5,
// category rows use view 99.
struct StagingRow
{
    const char* name;
    int view;
    int category;
    int types[7];      // staged type of panes 1 to 6 (index 0 unused)
    int masks[7];      // staged component masks
    int texts[7];      // staged first text kind, -2 unchecked
};

TEST_F(ChangeHandling, StagingByViewAndCategory)
{
    const int X = -2;
    // In the Home row the three masks share no bit and 0x49 | 0x92 | 0x124 is 0x1ff, the
    // graph_mask set below. Input Select and SDI Data keep the received types even for hidden
    // panes 3 and 6, while Analyser and ANC Data stage type 0 for them. In Analyser the first text
    // kind equals the received pane setting, hidden panes included.
    const std::vector<StagingRow> rows = {
        {"Home", 0, 5, {0, 0, 4, 5, 7, 2, 3}, {0, 0, 0x49, 0x92, 0x124, 0, 0}, {X, X, X, X, X, X, X}},
        {"Audio", 2, 5, {0, 0, 10, 3, 9, 11, 9}, {0, 0, 0x49, 0x92, 0, 0, 0}, {X, X, X, X, X, X, X}},
        {"Teletext", 8, 5, {0, 1, 3, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {X, 15, 14, X, X, X, X}},
        {"Dolby", 12, 5, {0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {X, 11, X, X, X, X, X}},
        {"Input Select", 99, 0, {0, 1, 3, 2, 5, 15, 3}, {0, 0, 0, 0, 0, 0, 0}, {X, X, X, X, X, X, X}},
        {"Analyser", 99, 1, {0, 1, 9, 0, 5, 15, 0}, {0, 0, 0, 0, 0x38, 0, 0}, {X, 4, 9, 100, 0x38, 2020, 9}},
        {"SDI Data", 99, 2, {0, 1, 3, 2, 5, 15, 3}, {0, 0, 0, 0, 0, 0, 0}, {X, 7, X, X, X, X, X}},
        {"ANC Data", 99, 3, {0, 1, 3, 0, 5, 15, 0}, {0, 0, 0, 0, 0, 0, 0}, {X, 7, X, X, 10, X, 4}},
    };
    // Received panes: Video/4, Audio Meter/9, Vectorscope/100 (hidden), Waveform 2/0x38, CIE/2020,
    // Audio Meter/9 (hidden).
    const int types[7] = {0, 1, 3, 2, 5, 15, 3};
    const int settings[7] = {0, 4, 9, 100, 0x38, 2020, 9};
    for (const StagingRow& row : rows)
    {
        TearDown();
        SetUp();
        for (int i = 1; i <= 6; ++i)
        {
            rx->panes[i].pane_type = types[i];
            rx->panes[i].pane_setting = settings[i];
            // A different value per pane, 101 to 106, so that an opacity staged for the wrong pane
            // is caught. It comes through in Input Select and is 0 elsewhere.
            rx->panes[i].osd_items[2].opacity = 100 + i;
        }
        rx->pane_view[1].show_pane = 1; // pane 2 shown as well as 1, 4 and 5
        rx->graph_mask = 0x1ff;
        rx->view_mode = row.view;
        rx->ribbon_category = row.category;
        handler->Apply(*first, *rx);
        // Refers into the handler's own staging, so it must be taken anew for each row: TearDown
        // destroys the handler together with the record.
        const ChangeStaging& st = handler->Staging();
        for (int i = 1; i <= 6; ++i)
        {
            EXPECT_EQ(st.panes[i].pane_type, row.types[i]) << row.name << " pane " << i;
            EXPECT_EQ(st.panes[i].component_mask, row.masks[i]) << row.name << " pane " << i;
            if (row.texts[i] != X)
            {
                EXPECT_EQ(st.panes[i].text_kinds[0], row.texts[i]) << row.name << " pane " << i;
            }
            EXPECT_EQ(st.panes[i].staged, 1);
            EXPECT_EQ(st.panes[i].quad_split, row.category == 0 ? 1 : 0) << row.name;
            EXPECT_EQ(st.panes[i].osd_items[2].opacity, row.category == 0 ? 100 + i : 0) << row.name;
        }
        EXPECT_EQ(st.shown_count, 4) << row.name;
        EXPECT_EQ(rx->graph_mask, row.category == 0 ? 0 : 0x1ff) << row.name;
        if (row.category == 1)
        {
            // Both values come from pane settings: 2020 is that of the CIE pane 5, and 4 that of
            // the video pane 1.
            EXPECT_EQ(Cur().cie_standard, 2020);
            EXPECT_EQ(st.panes[1].picture_mode, 4);
        }
    }
}

TEST_F(ChangeHandling, MultiviewerSlot)
{
    for (int k = 0; k < 8; ++k)
        rx->info_kind[k] = 20 + k;
    rx->info_pane_active = 1;
    Choose(*rx, 7, 3);
    handler->Apply(*first, *rx);
    const ChangeStaging& st = handler->Staging();
    EXPECT_EQ(st.panes[7].pane_type, PaneType::AncData);
    EXPECT_EQ(st.panes[7].text_word, 2);
    EXPECT_EQ(st.panes[7].text_layout, 2);
    // The eight info kinds are staged in order, so the last text kind is info_kind[7], which is 20
    // + 7.
    EXPECT_EQ(st.panes[7].text_kinds[7], 27);
    EXPECT_EQ(st.sources[7].card_port, 3);
    EXPECT_EQ(st.shown[7], 1);
    rx->info_pane_active = 0;
    // The staging outlives a pass, so switching the info pane off has to clear what the first
    // Apply left in slot 7. The reference st sees the new content without being taken again.
    handler->Apply(*first, *rx);
    EXPECT_EQ(st.panes[7].pane_type, 0);
    EXPECT_EQ(st.shown[7], 0);
}

TEST_F(ChangeHandling, PanesSevenAndEightHaveNoInstance)
{
    Choose(*rx, 1, 1);
    rx->info_pane_active = 1;
    Choose(*rx, 7, 3);
    Choose(*rx, 8, 4);
    // Has to happen before the pass. Apply leaves this record as it is, so Handle finds it and
    // installs it.
    handler->Staging().sources[8] = rx->sources[8]; // pane 8's source is the engine's own staging
    Pass();
    EXPECT_EQ(actions.starts, (Starts{{1, 1}}));
    // The sources of panes 7 and 8 are still resolved to device entries, ports 3 and 4 giving 2
    // and 3, even though there are only six further instances and nothing can be started for them.
    EXPECT_EQ(Cur().panes[7].source.card_id, 2);
    EXPECT_EQ(Cur().panes[8].source.card_id, 3);
    for (int pane : {7, 8})
    {
        EXPECT_EQ(Cur().panes[pane].started, 0);
        EXPECT_EQ(Cur().panes[pane].instance_id, -1);
        EXPECT_NE(log.find("Pane " + std::to_string(pane) + " has no analyser instance"), std::string::npos);
    }
    // They are not retried on every pass.
    actions.Clear();
    // The sources were recorded as installed although no start was possible, so the second pass
    // sees no change: no start, and the counter stays equal to the received one.
    Pass();
    EXPECT_TRUE(actions.starts.empty());
    EXPECT_EQ(Cur().restart_counter, rx->restart_counter);
}

TEST_F(ChangeHandling, InstanceLookupsAnswerOnlyExistingInstances)
{
    for (int k : {-1, 0, 7, 8, 11, 1000})
        EXPECT_EQ(InstanceByNumber(*first, k), nullptr) << k;
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(InstanceByNumber(*first, k), first->m_Instances[k - 1]);

    ParSet set;
    set.panes[2].started = 1;
    set.panes[2].source.card_id = 3;
    // The card matches and the pane is started, yet the answer is -1, because a number outside 1
    // to 6 must not reach the instance table as an index.
    set.panes[2].instance_id = 9; // read back from a set: names no instance
    EXPECT_EQ(FindInstanceByCard(set, 3, nullptr), -1);
    set.panes[2].instance_id = 4;
    EXPECT_EQ(FindInstanceByCard(set, 3, nullptr), 4);
    set.panes[2].started = 0;
    EXPECT_EQ(FindInstanceByCard(set, 3, nullptr), -1);

    // A file source is found by its path, started or not.
    set.panes[1].source.card_id = kFileCardId;
    set.panes[1].instance_id = 2;
    // Six bytes are two characters and the terminator. Pane 1 is not marked as started here, and
    // the lookup by path finds it anyway.
    std::memcpy(set.panes[1].source.file_path, u"/a", 6);
    EXPECT_EQ(FindInstanceByCard(set, kFileCardId, u"/a"), 2);
    EXPECT_EQ(FindInstanceByCard(set, kFileCardId, u"/b"), -1);
}

TEST_F(ChangeHandling, SourceComparison)
{
    ParSet a, b;
    EXPECT_EQ(SourceChanged(a, b, 1), 0);
    b.panes[1].source.card_id = 2;
    EXPECT_EQ(SourceChanged(a, b, 1), 1);
    // Going back to equal sets before each case leaves a single difference, so that each field is
    // shown to count by itself. For port_group the same is done by giving a the value 14 too.
    b = a;
    b.panes[1].source.port_group = 14;
    EXPECT_EQ(SourceChanged(a, b, 1), 1);
    a.panes[1].source.port_group = 14;
    b.panes[1].source.quad_mapping = 1;
    EXPECT_EQ(SourceChanged(a, b, 1), 1);
    b = a;
    // This switch belongs to the set and not to a pane record, yet a difference in it counts as a
    // changed source for the pane asked about.
    b.quad_link_4k_on = 1;
    EXPECT_EQ(SourceChanged(a, b, 1), 1);
    // A file is its path; the other words do not count.
    b = a;
    a.panes[1].source.card_id = b.panes[1].source.card_id = kFileCardId;
    b.panes[1].source.port_group = 1;
    EXPECT_EQ(SourceChanged(a, b, 1), 0);
    b.panes[1].source.file_path[0] = u'x';
    EXPECT_EQ(SourceChanged(a, b, 1), 1);
    // Pane numbers out of range answer 0, so a caller sees no change instead of a read outside the
    // arrays.
    EXPECT_EQ(SourceChanged(a, b, 12), 0);
    EXPECT_EQ(SourceChanged(a, b, -1), 0);
}

TEST_F(ChangeHandling, LongFilePathIsCutAndTerminated)
{
    std::u16string path(SourceRecord::kPathLength, u'p'); // no terminator in the record
    ChooseFile(*rx, 1, path);
    Pass();
    // The recorder only notes the call, so the path checked below was put into the instance by the
    // change handling and not by the start action.
    ASSERT_EQ(actions.starts, (Starts{{1, 1}}));
    const char16_t* got = first->m_Instances[0]->m_FilePath;
    // The instance's buffer has kFilePathChars places and the last one is kept for the terminator;
    // the path is cut to one character less than that.
    EXPECT_EQ(got[kFilePathChars - 1], u'\0');
    EXPECT_EQ(std::u16string(got), std::u16string(kFilePathChars - 1, u'p'));
}

// The engine's own actions on the simulated card: the instance really comes up and moves ports.
TEST_F(ChangeHandling, EngineActionsStartAndMoveAnInstance)
{
    // A second handler with its own staging, used instead of the fixture's, whose actions only
    // record. engine is declared first because real keeps a reference to it and must be destroyed
    // before it.
    EngineChangeActions engine;
    ChangeHandler real(engine);
    Choose(*rx, 1, 1);
    rx->panes[1].pane_type = PaneType::Video;
    // An output chosen for pane 0 (the card's output port is not in its device list, so the words
    // name entry 0): the SDI output is answered once with "not supported".
    rx->sources[0].configured = 1;
    rx->sources[0].output_type = 2100;
    rx->sources[0].output_port = 1;
    rx->sources[0].output_serial = first->m_DeviceList[0].serial;
    rx->sources[0].output_vid_std = 3;
    real.Apply(*first, *rx);
    real.Staging().sources[0] = rx->sources[0]; // the GUI's set never stages record 0
    real.Handle(*first, *rx);
    // The reference stays valid through the second pass, since changing the port restarts this
    // same object.
    MxAvRecorderDemo& one = *first->m_Instances[0];
    ASSERT_EQ(Cur().panes[1].started, 1) << log;
    EXPECT_TRUE(one.Running());
    EXPECT_EQ(one.m_InputContexts[0].source_index, 0);
    EXPECT_EQ(Cur().panes[0].source.device_index, 0);

    Choose(*rx, 1, 2);
    real.Apply(*first, *rx);
    real.Handle(*first, *rx);
    ASSERT_EQ(Cur().panes[1].started, 1) << log;
    EXPECT_TRUE(one.Running());
    // Port 2 is source index 1. The same instance has moved there; instance 2 stays idle, because
    // an instance belongs to a pane here and not to a port.
    EXPECT_EQ(one.m_InputContexts[0].source_index, 1);
    EXPECT_FALSE(first->m_Instances[1]->Running());
    size_t lines = 0;
    // Counts the occurrences by searching again one character after each hit. Handle has run twice
    // by now, so a count of 1 shows that the unchanged output choice was not tried again on the
    // second pass.
    for (size_t at = log.find("not supported"); at != std::string::npos; at = log.find("not supported", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
}
} // namespace
