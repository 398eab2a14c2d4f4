/*
 * Takes a parameter set received from the GUI and brings the running analyser in line with it, in
 * two passes. ApplyParSet copies the plain settings into the current set and prepares the pane
 * records in a staging area; HandleParSetChanges then installs that staging, compares the current
 * set with the previous one, and stops, starts and lays out what differs. The staging lives in the
 * one shared ChangeHandler, so the second call acts on whatever the first one left there and must
 * follow it. Both sets are written under the set lock. Effects on instances, audio, SDI output and
 * windows go through the IChangeActions interface, which EngineChangeActions implements here. At
 * the end the current set becomes the previous one, the baseline for the next pass.
 */
#include "engine/ChangeHandling.h"

#include <SDL2/SDL.h>
#include <kvapi/KvapiResult.h>

#include <algorithm>
#include <cstring>

#include "PaneType.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneDevices.h"
#include "engine/PaneLayout.h"
#include "engine/PaneWindowsSdl.h"
#include "engine/PaneStart.h"

namespace
{
constexpr int kFormatRecords = 6;         // pane records 0 to 5 are checked for a format change
constexpr int kFormatTotalLastPane = 5;   // the format total counts panes 1 to 5
constexpr int kSearchedPaneRecords = 6;   // FindInstanceByCard looks at pane records 0 to 5
// Handle keeps this port number as the port group itself, while kSpecialPort maps to group 1 and
// other ports to group 0.
constexpr int kGroupPort = 14;
constexpr int kSpecialPort = 0xffff;
constexpr int kQuadSplitPictureMode = 4;
constexpr int kAncLinkPeriod = 50;
constexpr int kTextLayout = 2;

// Text kinds staged by the categories and views.
constexpr int kTextSdiData = 7;
constexpr int kTextAncTable = 8;
constexpr int kTextAncPane4 = 10;
constexpr int kTextAncPane6 = 4;
constexpr int kTextDolby = 11;
constexpr int kTextTeletextStats = 15;
constexpr int kTextTeletextDecoder = 14;
constexpr int kSettingCrc = 13;

// View modes that stage panes of their own.
constexpr int kViewHome = 0;
constexpr int kViewAudio = 2;
constexpr int kViewTeletext = 8;
constexpr int kViewDolby = 12;

// The length is deduced from both arguments, so two arrays of different sizes do not compile
// instead of overrunning.
template <typename T, size_t N>
void CopyArray(T (&to)[N], const T (&from)[N])
{
    std::copy(from, from + N, to);
}

// Compares two wide texts of at most n units (a missing terminator ends the text at n).
bool SameText(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t k = 0; k < n; ++k)
    {
        if (a[k] != b[k])
            return false;
        if (a[k] == u'\0')
            return true;
    }
    // All n units were equal and no terminator was met, which counts as the same text; nothing
    // past n is read.
    return true;
}

// Runs f while holding the set lock exclusively; the lock is never held while an instance stops or
// starts, because their threads read the sets under it.
template <typename F>
void Locked(MxAvRecorderDemo& first, F&& f)
{
    // The guard lives only for this call, so the lock is free again before the caller's next
    // statement, also when f throws. Do not call an action that stops or starts an instance from
    // inside f.
    ParSetWriteGuard guard(first.SetLock());
    f();
}

// Takes over the settings that need no staging. The caller must hold the set lock. Pane records
// and sources are left out on purpose of order: they reach the current set only when Handle
// installs the staging.
void CopyStep2Settings(ParSet& cur, const ParSet& rx)
{
    cur.vectorscope_scale = rx.vectorscope_scale;
    cur.channels = rx.channels;
    cur.peak_meter_mode = rx.peak_meter_mode;
    cur.picture_mode = rx.picture_mode;
    cur.frame_counter_reset = rx.frame_counter_reset;
    cur.y = rx.y;
    cur.cb = rx.cb;
    cur.cr = rx.cr;
    cur.rgb_mode = rx.rgb_mode;
    cur.original_size = rx.original_size;
    cur.scroll_x = rx.scroll_x;
    cur.scroll_y = rx.scroll_y;
    cur.colored = rx.colored;
    cur.enlarged = rx.enlarged;
    cur.bold = rx.bold;
    cur.intensity1 = rx.intensity1;
    cur.intensity2 = rx.intensity2;
    cur.selected_row = rx.selected_row;
    cur.sdi_data_display = rx.sdi_data_display;
    cur.hdr_curve = rx.hdr_curve;
    cur.cc_channel = rx.cc_channel;
    cur.teletext_page = rx.teletext_page;
    cur.teletext_page_is_address = rx.teletext_page_is_address;
    cur.teletext_subpage = rx.teletext_subpage;
    cur.decoder_level = rx.decoder_level;
    cur.restart_counter = rx.restart_counter;
    cur.raw_anc_display = rx.raw_anc_display;
    cur.peak_hold = rx.peak_hold;
    cur.loudness_standard = rx.loudness_standard;
    cur.freeze = rx.freeze;
    // Also filled from the received freeze word; a freeze_copy in the received set is ignored.
    cur.freeze_copy = rx.freeze;
    cur.file_frame_select = rx.file_frame_select;
    CopyArray(cur.dolby_segment_flags, rx.dolby_segment_flags);
    cur.frame_buffer_pos = rx.frame_buffer_pos;
    cur.highlight = rx.highlight;
    cur.graph = rx.graph;
    cur.opacity = rx.opacity;
    cur.channel_pair = rx.channel_pair;
    cur.audio_meter_type = rx.audio_meter_type;
    cur.export_options = rx.export_options;
    // The file goes before its request counter, so a request never meets an old name.
    CopyArray(cur.export_file, rx.export_file);
    cur.export_request = rx.export_request;
    cur.store_format = rx.store_format;
    // The name is taken only with a new request, so store_file keeps the name that belongs to the
    // last request. The test has to come before the counter is copied below, since afterwards both
    // are equal.
    if (cur.store_request != rx.store_request)
        CopyArray(cur.store_file, rx.store_file);
    cur.store_request = rx.store_request;
    cur.view_quad_split = rx.view_quad_split;
    cur.trigger_did = rx.trigger_did;
    cur.trigger_sdid = rx.trigger_sdid;
    cur.logging_mode = rx.logging_mode;
    cur.anc_table_mode = rx.anc_table_mode;
    cur.crc_reset = rx.crc_reset;
    cur.highlight_mode = rx.highlight_mode;
    cur.anc_current_packet = rx.anc_current_packet;
    cur.anc_table_row = rx.anc_table_row;
    cur.anc_trigger_active = rx.anc_trigger_active;
    cur.view_mode = rx.view_mode;
    cur.ribbon_category = rx.ribbon_category;
    cur.fullscreen = rx.fullscreen;
    cur.quad_link_4k_on = rx.quad_link_4k_on;
    CopyArray(cur.loudness_channels, rx.loudness_channels);
    cur.loudness_graph_curves = rx.loudness_graph_curves;
    cur.loudness_restart = rx.loudness_restart;
    cur.loudness_graph_scale = rx.loudness_graph_scale;

    // The received line lands in two fields: selected_line gets it regardless, select_line only in
    // current-line mode. With select_line 21 and current_line_only 0 the result is selected_line
    // 21 and select_line -1.
    cur.selected_line = rx.select_line;
    // A preliminary value, the on/off word alone. In Input Select, StagePane replaces it with the
    // chosen source.
    cur.audio_source = rx.audio_on;
    cur.select_line = rx.current_line_only ? rx.select_line : -1;
    // Termination of the copied names is the reader's business, but a name without one must not
    // run into the next field.
    cur.export_file[ParSetImage::kPathLength - 1] = u'\0';
    cur.store_file[ParSetImage::kPathLength - 1] = u'\0';
    if (cur.fullscreen == 0)
        cur.Stat().key_pressed = 0;
    // Written again on every Apply, so a different period set elsewhere lasts only until the next
    // received set.
    cur.Stat().stream.anc_info.accumulating_types.period = kAncLinkPeriod;
}

// Makes a pane a text pane of one kind. Only the first kind slot is written; the other slots keep
// what they held.
void StageText(PaneRecord& pane, int kind)
{
    pane.text_kinds[0] = kind;
    pane.text_word = 0;
    pane.text_layout = kTextLayout;
}

// Staging of pane i (1 to 6) from the received set.
void StagePane(ChangeStaging& st, ParSet& cur, ParSet& rx, int i)
{
    // The blocks below are ordered from general to specific: common settings, then the view mode,
    // then the ribbon category, which may overwrite the view's choice. Nothing clears the record
    // first, so a field that no block writes keeps its value from an earlier pass.
    PaneRecord& sp = st.panes[i];
    const PaneRecord& rp = rx.panes[i];
    // pane_view counts from 0 while panes count from 1, so pane 1 reads entry 0.
    const int shownWord = rx.pane_view[i - 1].show_pane;
    const bool shown = shownWord != 0;
    sp.staged = 1;
    // The record's own flag is what the intake and the main-window drawing read: without it a
    // chosen pane is staged but never drawn.
    sp.shown = shown ? 1 : 0;
    st.shown[i] = shown ? 1 : 0;
    if (shown)
        ++st.shown_count;

    // Set-wide defaults for the pane. Quad-link mode and the Analyser category replace some of
    // them further down.
    sp.vectorscope_scale = rx.vectorscope_scale;
    sp.channels = rx.channels;
    sp.peak_meter_mode = rx.peak_meter_mode;
    sp.picture_mode = rx.picture_mode;

    st.sources[i] = rx.sources[i];
    // This copies the whole source record including the sender's format words, which is why the
    // detected formats have to be put back after the switch.
    sp.source = rx.sources[i];

    // Only the listed panes get a type from the view. Pane 1 in the Home and audio views, for
    // example, keeps the type it already had unless the ribbon category sets one.
    switch (rx.view_mode)
    {
    case kViewHome:
        st.sources[i] = rx.sources[i];
        sp.source = rx.sources[i];
        if (i == 2)
        {
            sp.pane_type = PaneType::Waveform1;
            // The three masks split bits 0 to 8 of graph_mask without overlap: 0x49 takes bits 0,
            // 3 and 6, 0x92 bits 1, 4 and 7, 0x124 bits 2, 5 and 8. A graph_mask of 0x109 gives
            // pane 2 the mask 0x09, pane 3 the mask 0 and pane 4 the mask 0x100.
            sp.component_mask = rx.graph_mask & 0x49;
        }
        else if (i == 3)
        {
            sp.pane_type = PaneType::Waveform2;
            sp.component_mask = rx.graph_mask & 0x92;
        }
        else if (i == 4)
        {
            // Bit 8 does double duty: it turns the pane into a histogram and also stays in the
            // component mask, because 0x124 includes it.
            sp.pane_type = (rx.graph_mask & 0x100) ? PaneType::Histogram : PaneType::Waveform3;
            sp.component_mask = rx.graph_mask & 0x124;
        }
        else if (i == 5)
        {
            sp.pane_type = PaneType::Vectorscope;
        }
        else if (i == 6)
        {
            sp.pane_type = PaneType::AudioMeter;
        }
        break;
    case kViewAudio:
        if (i == 2)
        {
            sp.pane_type = PaneType::LoudnessGraph;
            sp.component_mask = rx.graph_mask & 0x49;
        }
        else if (i == 3)
        {
            sp.pane_type = PaneType::AudioMeter;
            sp.component_mask = rx.graph_mask & 0x92;
        }
        else if (i == 4 || i == 6)
        {
            sp.pane_type = PaneType::LoudnessMeter;
        }
        else if (i == 5)
        {
            sp.pane_type = PaneType::Stereoscope;
        }
        break;
    case kViewDolby:
        if (i == 1)
        {
            sp.text_kinds[0] = kTextDolby;
            sp.text_layout = kTextLayout;
            // A hidden pane gets type 0 here, whatever type was received.
            sp.pane_type = shown ? rp.pane_type : 0;
        }
        break;
    case kViewTeletext:
        if (i == 1 || i == 2)
        {
            sp.text_kinds[0] = i == 1 ? kTextTeletextStats : kTextTeletextDecoder;
            sp.text_layout = kTextLayout;
            sp.pane_type = shown ? rp.pane_type : 0;
        }
        break;
    default:
        break; // other views stage nothing of their own
    }

    if (rx.ribbon_category == kSdiDataCategory)
    {
        // The received type is taken even for a hidden pane, unlike in the ANC data branch below,
        // where a hidden pane gets type 0.
        sp.pane_type = rp.pane_type;
        if (i == 1)
            StageText(sp, kTextSdiData);
    }
    else if (rx.ribbon_category == kAncDataCategory)
    {
        sp.pane_type = shown ? rp.pane_type : 0;
        // Pane 1 shares the SDI data text until the table mode is switched on.
        if (i == 1)
            StageText(sp, rx.anc_table_mode ? kTextAncTable : kTextSdiData);
        else if (i == 4)
            StageText(sp, kTextAncPane4);
        else if (i == 6)
            StageText(sp, kTextAncPane6);
    }

    // The engine's own detection, not the GUI's idea of the format.
    sp.source.input_format = cur.panes[i].source.input_format;
    sp.source.input_format2 = cur.panes[i].source.input_format2;

    if (rx.ribbon_category == kInputSelectCategory)
    {
        cur.original_size = 0;
        // This changes the received set itself, so the panes staged after this one already read a
        // zero mask in the view switch above. It is one reason why rx cannot be const here.
        rx.graph_mask = 0;
        sp.component_mask = 0;
        // With audio off the product is 0, no instance. With audio on it is the received source,
        // and a received -1 stays -1, which Handle reads as "follow the pointer". Repeating it for
        // each pane gives the same result, as neither factor changes.
        cur.audio_source = rx.audio_on * rx.audio_source;
        sp.pane_type = rp.pane_type;
        for (int k = 0; k < 4; ++k)
            sp.osd_items[k] = rp.osd_items[k];
        sp.quad_split = 1;
    }
    else
    {
        cur.Stat().word20668 = 0;
        // Quad link forces the quad-split picture on the pane, but a video pane in the Analyser
        // category still replaces picture_mode with its own setting below. Handle later copies
        // quad_split into the source as quad_split_scale.
        if (rx.quad_link_4k_on)
        {
            sp.picture_mode = kQuadSplitPictureMode;
            sp.quad_split = 1;
        }
        else
        {
            sp.quad_split = 0;
        }
    }

    if (rx.ribbon_category == kAnalyserCategory)
    {
        // One received word whose meaning depends on the pane type: text kind, meter type, CIE
        // standard, vectorscope scale, picture mode or component mask. It is stored as the text
        // kind in each case and then once more in the field that fits the type.
        const int setting = rp.pane_setting;
        sp.text_kinds[0] = setting;
        if (setting == kSettingCrc)
            cur.info_pane_crc = 1;
        // Multiplying by 0 gives a hidden pane type 0, so the branches below test that instead of
        // the received type.
        const int type = rp.pane_type * (shown ? 1 : 0);
        sp.pane_type = type;
        if (type == PaneType::AudioMeter)
        {
            // The meter's setting names the meter type; anything else keeps the peak meter.
            const bool meter = setting == PaneSetting::PeakMeter || setting == PaneSetting::SurroundMeter ||
                               setting == PaneSetting::LoudnessMeter || setting == PaneSetting::LoudnessGraph ||
                               setting == PaneSetting::Stereoscope;
            if (meter)
                sp.pane_type = setting;
        }
        else if (type == PaneType::CieDiagram)
        {
            // This word belongs to the set, not to the pane. With two CIE panes the
            // higher-numbered one wins, because panes are staged in rising order.
            cur.cie_standard = setting;
        }
        else if (type == PaneType::Vectorscope)
        {
            sp.vectorscope_scale = setting;
        }
        else if (type == PaneType::Video)
        {
            sp.picture_mode = setting;
        }
        else if (type >= PaneType::Waveform1 && type <= PaneType::Waveform3)
        {
            sp.component_mask = setting;
        }
    }
}

// Copies at most units - 1 characters, so the result is terminated for any units of at least 1.
// With units 4, a source "abcdef" becomes "abc" plus the terminator.
void CopyPath(char16_t* to, const char16_t* from, int units)
{
    int k = 0;
    for (; k < units - 1 && from[k] != u'\0'; ++k)
        to[k] = from[k];
    // Clears the whole tail rather than one unit, so no remains of a longer earlier path stay in
    // the buffer.
    for (; k < units; ++k)
        to[k] = u'\0';
}
} // namespace

// ---------------------------------------------------------------------------------------------

MxAvRecorderDemo* InstanceByNumber(MxAvRecorderDemo& first, int k)
{
    // Instance numbers start at 1 and the array at 0. 0 (audio off) and -1 (not found) are
    // ordinary inputs and give null, so callers must test the result before using it.
    if (k < 1 || k > kFurtherInstances)
        return nullptr;
    return first.m_Instances[k - 1];
}

// Returns 1 when the pane needs its input opened anew. Both sets must hold resolved values, so
// Handle fills in port_group and card_id before it asks. A pane outside the set counts as
// unchanged.
int SourceChanged(const ParSetImage& previous, const ParSetImage& current, int pane)
{
    if (pane < 0 || pane >= ParSetImage::kPanes)
        return 0;
    const SourceRecord& p = previous.panes[pane].source;
    const SourceRecord& c = current.panes[pane].source;
    // File sources share one card id, so the path has to tell them apart.
    if (c.card_id == kFileCardId)
        return SameText(p.file_path, c.file_path, SourceRecord::kPathLength) ? 0 : 1;
    if (p.card_id != c.card_id)
        return 1;
    if (p.port_group != c.port_group)
        return 1;
    // The mapping matters only for a grouped port; on a single port a different mapping is no
    // reason to restart. The two port groups are known to be equal at this point.
    if (c.port_group != 0 && p.quad_mapping != c.quad_mapping)
        return 1;
    // This switch applies to the whole set, so flipping it marks every pane that is not on a file
    // as changed.
    return previous.quad_link_4k_on != current.quad_link_4k_on ? 1 : 0;
}

// Finds the instance that serves a card or file, or -1. The first matching pane record wins, but a
// match without a valid instance number is passed over and the search goes on.
int FindInstanceByCard(const ParSetImage& set, int cardId, const char16_t* path)
{
    // An instance word read back from a set is only an answer when it names an instance.
    auto number = [](int k) { return k >= 1 && k <= kFurtherInstances ? k : -1; };
    // A card is looked up by id, and so is a file when no path is given. Only started records
    // count here, so clearing started hides a record from this search.
    if (path == nullptr || cardId != kFileCardId)
    {
        for (int p = 0; p < kSearchedPaneRecords; ++p)
        {
            const PaneRecord& pane = set.panes[p];
            if (pane.started != 0 && (pane.source.card_id == cardId || pane.source.device_index == cardId))
                if (number(pane.instance_id) > 0)
                    return pane.instance_id;
        }
        return -1;
    }
    for (int p = 0; p < kSearchedPaneRecords; ++p)
    {
        const PaneRecord& pane = set.panes[p];
        // A path match counts even when the record is not started, unlike the card search above. A
        // started record whose output device lies in the file range matches whatever its path.
        const bool file = pane.source.card_id == kFileCardId &&
                          SameText(pane.source.file_path, path, SourceRecord::kPathLength);
        const bool fileOutput = pane.started != 0 && pane.source.device_index >= kFileSourceBase;
        if ((file || fileOutput) && number(pane.instance_id) > 0)
            return pane.instance_id;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------

ChangeHandler::ChangeHandler(IChangeActions& actions) : m_Actions(actions), m_Staging(std::make_unique<ChangeStaging>())
{
}

ChangeHandler::~ChangeHandler() = default;

// Holds the set lock throughout, so readers never see half-copied settings. The current set's pane
// records are only read here, for the detected formats; the new ones wait in the staging. rx is
// not const because staging in Input Select clears its graph mask.
int ChangeHandler::Apply(MxAvRecorderDemo& first, ParSet& rx)
{
    ChangeStaging& st = *m_Staging;
    first.m_Heartbeat.store(0);
    ParSetWriteGuard guard(first.SetLock());
    ParSet& cur = *first.m_pCurParSet;

    st.layout_modify = rx.layout_modify;
    st.has_host = first.m_HasHost;
    st.shown_count = 0;
    // Has to come before the staging, which may set the flag again for a pane with the CRC
    // setting. Outside the Home view the flag stays as it was.
    if (rx.view_mode == kViewHome)
        cur.info_pane_crc = 0;

    // Runs before the panes are staged, because StagePane overrides original_size and audio_source
    // in Input Select and would otherwise be undone.
    CopyStep2Settings(cur, rx);
    for (int i = 1; i <= kStagedUserPanes; ++i)
        StagePane(st, cur, rx, i);

    // The GUI's copy of the inventory is stale; ours is the truth.
    cur.Stat().device_inventory = first.m_Inventory;
    first.m_Exchange.SetStreamInfo(&cur);

    // The multiviewer pane lies outside the loop above and follows info_pane_active alone.
    // Switching it off sets type 0 but leaves its last staged source in place; the text kinds are
    // copied either way.
    PaneRecord& mv = st.panes[kMultiviewerPane];
    st.shown[kMultiviewerPane] = rx.info_pane_active != 0 ? 1 : 0;
    mv.shown = rx.info_pane_active;
    if (rx.info_pane_active)
    {
        st.sources[kMultiviewerPane] = rx.sources[kMultiviewerPane];
        mv.pane_type = PaneType::AncData;
        mv.text_word = 2;
        mv.text_layout = 2;
    }
    else
    {
        mv.pane_type = 0;
    }
    CopyArray(mv.text_kinds, rx.info_kind);
    return 0;
}

// Compares, then acts, in numbered steps whose order matters: prev must stay the old state until
// the stops and lookups that need it are done. The lock is taken only for short stretches between
// the actions.
void ChangeHandler::Handle(MxAvRecorderDemo& first, const ParSet& rx)
{
    ChangeStaging& st = *m_Staging;
    ParSet& cur = *first.m_pCurParSet;
    ParSet& prev = *first.m_pPrevParSet;
    const EngineLogFn& log = first.m_Log;

    // 1. Format changes, from the engine's own detection.
    bool formatChanged[kFormatRecords] = {};
    bool cardChanged[kChangePanes + 1] = {};
    bool active[kChangePanes + 1] = {};
    int groups = 0;
    // The detected formats are compared first, because installing the staging below replaces
    // cur.panes.
    Locked(first, [&] {
        for (int p = 0; p < kFormatRecords; ++p)
        {
            const int c = cur.panes[p].source.input_format;
            const int o = prev.panes[p].source.input_format;
            // Two known formats that differ count as a change, such as 5 before and 7 now. A
            // negative value on either side does not, so a first detection restarts nothing, while
            // kInputFormatRestart forces a change by itself.
            formatChanged[p] = c == kInputFormatRestart || (c >= 0 && o >= 0 && c != o);
        }
        if (formatChanged[1])
            EngineLog(log, "********** Cur Input Format: %d, New format: %d   =>  reconnection / restart needed\n",
                      prev.panes[1].source.input_format, cur.panes[1].source.input_format);

        // 2. Install the staging.
        cur.reserved33936 = st.reserved;
        cur.shown_pane_count = st.shown_count;
        CopyArray(cur.panes, st.panes);
        CopyArray(cur.sources, st.sources);
        cur.device_inventory = first.m_Inventory;
    });

    // 3. SDI output of pane 0.
    if (st.has_host || first.m_PointerOverlay)
    {
        int device = -1;
        int standard = 0;
        bool changed = false;
        Locked(first, [&] {
            CopyArray(cur.panes, st.panes);
            device = FindOutputDeviceForPane(first, 0);
            standard = cur.sources[0].output_vid_std;
            cur.panes[0].source.device_index = device;
            cur.panes[0].source.output_vid_std = standard;
            // The output is touched only when a device was found, a standard is set and one of
            // them is new; otherwise a running output goes on undisturbed.
            changed = device >= 0 && standard > 0 &&
                      (device != prev.panes[0].source.device_index || standard != prev.panes[0].source.output_vid_std);
        });
        if (changed)
        {
            if (first.m_OutputAttached)
            {
                const int r = m_Actions.DetachOutput(first);
                // A failed detach is logged and leaves m_OutputAttached set, so the next output
                // change tries to detach again. The start below goes ahead in both cases.
                if (r != KVAPI_OK)
                    EngineLog(log, "Failed to deattach from card_index %d  (%s)\n", prev.panes[0].source.device_index,
                              KvapiResult2Str(static_cast<KVAPI_RESULT>(r)));
                else
                    first.m_OutputAttached = 0;
            }
            m_Actions.StartOutputMatrix(first, device, standard);
            Locked(first, [&] {
                prev.panes[0].source.device_index = device;
                prev.panes[0].source.output_vid_std = standard;
            });
        }
    }

    // 4. and 6. Layout-edit mode and the marked pane.
    int marked = -1;
    // With several hovered panes the highest number wins; with none the mark is -1.
    for (int k = 1; k <= kStagedUserPanes; ++k)
    {
        const PaneView& view = rx.pane_view[k - 1];
        if (view.hover[0] != 0 || view.hover[1] != 0 || view.hover[2] != 0)
            marked = k;
    }
    Locked(first, [&] { cur.layout_modify = st.layout_modify; });
    first.m_MarkedPane = marked;

    // 5. Audio source: -1 in Input Select follows the pane under the pointer.
    if (cur.ribbon_category == kInputSelectCategory && cur.audio_source == -1)
    {
        // Reopens once per move, not once per pass. When the pointer goes from pane 2 to 3, prev
        // holds 2 and audio is reopened for instance 3; cur then stores 3, so the next pass finds
        // prev equal to the pointed pane even though -1 was received again.
        if (prev.audio_source != first.m_PointedPane)
            m_Actions.ReopenAudio(first, InstanceByNumber(first, first.m_PointedPane), 0);
        Locked(first, [&] { cur.audio_source = first.m_PointedPane; });
    }
    else if (cur.audio_source >= 0 && cur.audio_source != prev.audio_source)
    {
        m_Actions.ReopenAudio(first, InstanceByNumber(first, cur.audio_source), 0);
    }

    // 7. The pane sources resolved against the device list.
    Locked(first, [&] {
        // Resolves each source in place. The order inside the loop counts: SourceChanged compares
        // port group and card id, so both must be final before it is called.
        for (int i = 1; i <= kChangePanes; ++i)
        {
            first.m_Heartbeat.store(0);
            SourceRecord& s = cur.panes[i].source;
            // Port 14 gives group 14, port 0xffff gives group 1 and any other port gives 0. A
            // nonzero group makes the starts below copy the group ports.
            s.port_group = s.card_port == kGroupPort ? kGroupPort : (s.card_port == kSpecialPort ? 1 : 0);
            if (s.port_group != 0)
                ++groups;
            s.card_id = FindDeviceForPane(first, i);
            cardChanged[i] = SourceChanged(prev, cur, i) != 0;
            s.device_index = FindOutputDeviceForPane(first, i);
            s.output_vid_std = cur.sources[i].output_vid_std;
            s.quad_split_scale = st.panes[i].quad_split;
        }
    });

    // 8. - 10. Totals and the audio countdown.
    const bool audioChanged = cur.audio_source >= 0 && cur.audio_source != prev.audio_source;
    int cardTotal = 0;
    int formatTotal = 0;
    for (int i = 1; i <= kChangePanes; ++i)
    {
        // A changed source leads to a restart only in Input Select; in other categories it is not
        // counted.
        if (cardChanged[i] && rx.ribbon_category == kInputSelectCategory)
        {
            ++cardTotal;
            EngineLog(log, "\n ********* input_card_changed[%d] ******** \n", i);
        }
        // The limit on i also keeps the index inside formatChanged, which has entries 0 to 5 only.
        // Record 0 is checked but never counted.
        if (i <= kFormatTotalLastPane && formatChanged[i])
            ++formatTotal;
    }
    // Entering or leaving Input Select forces a restart, because the set of active panes differs:
    // there each pane with a card runs, elsewhere pane 1 alone.
    if ((prev.ribbon_category == kInputSelectCategory) != (rx.ribbon_category == kInputSelectCategory))
        cardTotal = 1;

    MxAvRecorderDemo* audioSource = InstanceByNumber(first, cur.audio_source);
    // After a restart, audio is reopened with mode 0 on each pass until the countdown reaches 0;
    // from then on an unchanged source gets mode 1. A source that has just changed with no
    // countdown running was already handled in step 5.
    if (cur.audio_source != 0 && first.m_AudioReopenCountdown != 0)
    {
        m_Actions.ReopenAudio(first, audioSource, 0);
        first.m_AudioReopenCountdown = std::max(0, first.m_AudioReopenCountdown - 1);
    }
    else if (cur.audio_source != 0 && !audioChanged && first.m_AudioReopenCountdown == 0)
    {
        m_Actions.ReopenAudio(first, audioSource, 1);
    }

    // 11. Restart: every instance found for a pane's previous source stops.
    const bool restart = cardTotal != 0 || formatTotal != 0;
    if (restart)
    {
        Locked(first, [&] { ++cur.restart_counter; });
        // Set after the countdown was tested above, so the counted passes begin with the next
        // call. This pass reopens audio directly below.
        first.m_AudioReopenCountdown = kAudioReopenPasses;
        m_Actions.ReopenAudio(first, audioSource, 0);
        for (int i = 1; i <= kChangePanes; ++i)
        {
            // The running instances belong to the previous sources, so the lookup goes through
            // prev, not cur.
            const int cardId = prev.panes[i].source.card_id;
            if (cardId < 0)
                continue;
            const int k = FindInstanceByCard(prev, cardId, nullptr);
            MxAvRecorderDemo* other = InstanceByNumber(first, k);
            if (other == nullptr)
                continue;
            EngineLog(log, " => ZivraSubPane->Stop() - card_id[%d] - input_card_changed:%d, input_format_changed:%d\n",
                      cardId, cardTotal, formatTotal);
            m_Actions.StopInstance(*other);
            EngineLog(log, "ZivraSubPane->Stop() ==>\n");
            // Takes this record out of later searches by card, so the start loop does not find the
            // stopped instance through it.
            Locked(first, [&] { prev.panes[i].started = 0; });
            other->m_OutputState = kOutputStopped;
            other->m_AssignedPane = -1;
        }
    }

    // 12. Active panes.
    for (int i = 1; i <= kChangePanes; ++i)
        active[i] = rx.ribbon_category == kInputSelectCategory ? cur.panes[i].source.card_id != -1 : i == 1;

    auto relayout = [&] {
        for (int i = 1; i <= kChangePanes; ++i)
            first.m_InputContexts[i].shown = st.shown[i];
        m_Actions.Relayout(first, rx, rx.ribbon_category);
    };
    // 13.
    if (restart || prev.view_quad_split != cur.view_quad_split)
        relayout();

    // 14. Start the active panes.
    for (int i = 1; restart && i <= kChangePanes; ++i)
    {
        first.m_Heartbeat.store(0);
        if (!active[i])
            continue;
        const int cardId = cur.panes[i].source.card_id;
        // A card stopped in step 11 is normally no longer found. A file can still match by path
        // without being started, and its instance is then stopped once more and reused.
        int k = FindInstanceByCard(prev, cardId, st.panes[i].source.file_path);
        MxAvRecorderDemo* target = InstanceByNumber(first, k);
        if (target != nullptr)
        {
            EngineLog(log, " => ZivraSubPane->Stop() - card_id[%d]\n", cardId);
            m_Actions.StopInstance(*target);
            EngineLog(log, "ZivraSubPane->Stop() ==>\n");
            target->m_AssignedPane = -1;
        }
        else
        {
            // Without a match the pane uses the instance of its own number, pane 3 instance 3. A
            // pane number beyond the further instances gives null and the pane stays not started.
            k = i;
            target = InstanceByNumber(first, k);
        }

        int started = 0;
        if (target == nullptr)
        {
            EngineLog(log, "Pane %d has no analyser instance; it stays not started\n", i);
        }
        else
        {
            if (groups > 0)
                CopyArray(target->m_GroupPorts, cur.sources[i].group_ports);
            // Only a file source replaces the instance's path; for a card the old path stays in
            // place.
            if (st.panes[i].source.card_port == kFileSourcePort)
                CopyPath(target->m_FilePath, st.panes[i].source.file_path, kFilePathChars);
            target->m_AssignedPane = k;
            EngineLog(log, "\n\n ========= START main_zivra_sub_output_pane (pane_idx: %d) - CardID: %d ============  \n",
                      i, cardId);
            started = m_Actions.StartInstance(*target, i);
            if (!started)
                target->m_AssignedPane = -1;
        }
        Locked(first, [&] {
            const int id = target != nullptr ? k : -1;
            if (rx.ribbon_category == kInputSelectCategory)
            {
                // Written to the staging as well, because the next pass installs st.panes over
                // cur.panes and would otherwise lose the running state.
                st.panes[i].started = cur.panes[i].started = started;
                st.panes[i].instance_id = cur.panes[i].instance_id = id;
            }
            else
            {
                // Outside Input Select only pane 1 starts an instance, and all panes share it, so
                // its number and state go into each record.
                for (int p = 1; p <= kChangePanes; ++p)
                {
                    st.panes[p].started = cur.panes[p].started = started;
                    st.panes[p].instance_id = cur.panes[p].instance_id = id;
                }
            }
        });
        if (cur.layout_modify != prev.layout_modify)
            m_Actions.UpdatePaneWindowFrame(first, i);
        // Recorded at once, since the lookup for the following panes searches prev and has to see
        // what was just started.
        Locked(first, [&] { prev.panes[i] = cur.panes[i]; });
    }

    // 15. Pane windows: shown only in layout-edit mode.
    bool windowsChanged = false;
    for (int i = 1; i <= kChangePanes; ++i)
    {
        InputContext& ctx = first.m_InputContexts[i];
        Locked(first, [&] { cur.pane_shown[i] = st.shown[i]; });
        // Compares with the previous set's flag, so this has to run before step 16 overwrites
        // prev.
        if (ctx.shown != prev.pane_shown[i])
        {
            ctx.shown = cur.pane_shown[i];
            windowsChanged = true;
        }
        m_Actions.ShowPaneWindow(first, i, ctx.shown != 0 && cur.layout_modify != 0);
    }
    if (windowsChanged)
        relayout();

    // 16. The previous set becomes the current one; the status record stays the current set's.
    Locked(first, [&] { prev.Image() = cur.Image(); });

    // 17.
    if (cur.Stat().capture_state >= 2)
        ++cur.Stat().capture_state;
}

// ---------------------------------------------------------------------------------------------

void EngineChangeActions::StopInstance(MxAvRecorderDemo& instance)
{
    instance.MxStop(-1);
}

// Handle takes a nonzero result as started; on 0 it releases the instance's assigned pane.
int EngineChangeActions::StartInstance(MxAvRecorderDemo& instance, int pane)
{
    return main_zivra_sub_output_pane(instance, pane);
}

// Does nothing, so with these actions Handle's audio requests have no effect, though its reopen
// countdown still runs.
void EngineChangeActions::ReopenAudio(MxAvRecorderDemo&, MxAvRecorderDemo*, int) {}

// Stops the matrix before resetting it. It reports success each time, so Handle then clears
// m_OutputAttached.
int EngineChangeActions::DetachOutput(MxAvRecorderDemo& first)
{
    first.m_OutputMatrix.Stop();
    first.m_OutputMatrix.Reset();
    return KVAPI_OK;
}

// Logs the request and returns 0. Handle does not read the result and records the device and
// standard anyway, so the message comes once per output change and not on every pass.
int EngineChangeActions::StartOutputMatrix(MxAvRecorderDemo& first, int device, int standard)
{
    EngineLog(first.m_Log, "StartOutputMatrix:: SDI output is not supported (card_index %d, standard %d)\n", device,
              standard);
    return 0;
}

// Input Select lays out the sources first and then the category with argument 0. The received set
// is needed for that case alone; the other layouts work from the engine's state.
void EngineChangeActions::Relayout(MxAvRecorderDemo& first, const ParSet& received, int category)
{
    if (category == kInputSelectCategory)
    {
        SourceLayout(first, received);
        CategoryLayout(first, 0);
    }
    else if (category == kSdiDataCategory || category == kAncDataCategory)
    {
        DataLayout(first);
    }
    else
    {
        CategoryLayout(first, 1);
    }
}

// The leading :: in the body is essential: without it the name would resolve to this member and
// the call would recurse without end.
void EngineChangeActions::UpdatePaneWindowFrame(MxAvRecorderDemo& first, int context)
{
    ::UpdatePaneWindowFrame(first, context);
}

void EngineChangeActions::ShowPaneWindow(MxAvRecorderDemo& first, int pane, bool show)
{
    if (pane < 0 || pane >= kPaneWindows)
        return;
    PaneWindowRecord& record = first.m_PaneWindows[pane];
    if (record.window == nullptr)
        return;
    // Asked on every pass: only a change reaches the window system.
    const bool visible = (SDL_GetWindowFlags(record.window) & SDL_WINDOW_SHOWN) != 0;
    if (visible == show)
        return;
    // Without a pane window system the SDL window is shown or hidden directly.
    if (first.m_PaneWindowSystem)
        first.m_PaneWindowSystem->Show(record, show);
    else if (show)
        SDL_ShowWindow(record.window);
    else
        SDL_HideWindow(record.window);
}

EngineChangeActions& EngineActions()
{
    static EngineChangeActions actions;
    return actions;
}

// One handler serves all callers, which is how the staging survives from Apply to Handle. Its
// constructor argument creates the actions object first, so that object is also destroyed later
// and the stored reference stays valid for the handler's whole life.
ChangeHandler& EngineChangeHandler()
{
    static ChangeHandler handler(EngineActions());
    return handler;
}

// Call this before HandleParSetChanges with the same received set, which may come back changed.
int ApplyParSet(MxAvRecorderDemo& instance, ParSet& received)
{
    return EngineChangeHandler().Apply(instance, received);
}

void HandleParSetChanges(MxAvRecorderDemo& instance, const ParSet& received)
{
    EngineChangeHandler().Handle(instance, received);
}
