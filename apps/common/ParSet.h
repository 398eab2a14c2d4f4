#pragma once
// The parameter set: every user setting and request, written by the GUI and read by the engine on
// every pass. ParSetImage is the exchanged byte image; ParSet adds what stays in the process: the
// status record it owns and the settings-file documents. The image keeps 4-byte slots where those
// process-local addresses used to be; a receiver keeps its own values of them.

#include "DeviceInventory.h"
#include "PaneRecord.h"
#include "SourceRecord.h"
#include "StatInfo_.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Waveform graph settings, copied whole to every waveform pane.
struct WaveformGraphBlock
{
    int32_t words0[4];
    int32_t waveform_scale;        // 0x40 default scale, 0x80 PQ, 0x100 HLG, 0x200 S-Log3
    int32_t words5[3];
    int32_t graph_axis_flags_copy; // unit word handed to the analysis (bits as ParSetImage::graph_axis_flags)
    int32_t words9[2];
};

// Highlight ranges and thresholds, copied whole by the engine.
struct HighlightBlock
{
    int32_t threshold_range;       // 8 = 8-bit, 4 = 10-bit
    int32_t highlight_y;
    int32_t highlight_cb;
    int32_t highlight_cr;
    int32_t component_order[3];
    int32_t highlight_thresholds[6]; // Y start, Y end, Cb start, Cb end, Cr start, Cr end
    int32_t lower_thresholds[9];   // lower thresholds and switches
    int32_t highlight_redraw[3];
    int32_t highlight_sum;         // 0 = the three ranges combined
};

// One tab of the info panel.
struct InfoTab
{
    static constexpr int kTitleLength = 25;

    char16_t title[kTitleLength];
    uint8_t pad50[2];
    int32_t flag;                  // GUI: the tab is chosen
    uint8_t reserved56[40];
};

// Hover flags, visibility and multiviewer grid of user pane k + 1.
struct PaneView
{
    int32_t hover[3];              // 1 while the mouse is over one of the pane's ribbon controls
    int32_t show_pane;
    int32_t reserved16[2];
    int32_t grid_y;
    int32_t grid_x;
    int32_t reserved32[2];
    int32_t grid_width_pct;
    int32_t grid_height_pct;
    int32_t reserved48[18];
    int32_t grid_derived_a[2];
    int32_t reserved128[2];
    int32_t grid_derived_b[2];
    int32_t reserved144[18];
};

struct ParSetImage
{
    static constexpr int kSources = 16;
    static constexpr int kPanes = 12;
    static constexpr int kUserPanes = 6;
    static constexpr int kPathLength = 260;
    static constexpr int kKeyLength = 64;

    uint32_t load_doc_slot;        // process-local
    uint32_t save_doc_slot;        // process-local
    char settings_path[kPathLength]; // settings file of the last load; default target of a save (UTF-8)
    char16_t source_item_keys[32][kKeyLength];   // GUI only: keys of the source combo-box items
    char16_t source_file_paths[7][kPathLength];  // last recorded file of source slots 0 to 6
    char16_t source_keys[12][kKeyLength];        // saved source key of each slot
    uint32_t stat_info_slot;       // process-local
    SourceRecord sources[kSources];
    DeviceInventory device_inventory; // the engine's inventory, copied by its change handling
    int32_t reserved33936;
    int32_t shown_pane_count;      // shown panes among 1 to 6 (engine staging)
    PaneRecord panes[kPanes];
    int32_t cie_standard;          // 709 or 2020
    int32_t start_mode;            // 0 or less hidden, 1 console, 2 console and log file
    int32_t quad_link_4k;          // as read from the settings file; consumed once by the GUI
    int32_t quad_link_4k_on;       // quad-link 4K mode applied
    int32_t mapping_quadrant;      // 1 square division, 0 two-sample interleave
    int32_t mapping_2si;           // the same choice for the second group of controls
    int32_t reserved58256[6];
    uint8_t reserved58280[24];
    int32_t settings_available[4]; // GUI only
    int32_t audio_source;          // pane whose audio is played; -1 the pane under the pointer
    int32_t pane_shown[kPanes];    // written by the engine's change handling
    uint8_t reserved58372[48];
    int32_t log_file_request;      // request counter
    uint8_t reserved58424[524];
    uint8_t flag58948;
    uint8_t pad58949[3];
    int32_t select_marks_a[3];     // -1 none
    int32_t reserved58964;
    int32_t select_marks_b[3];     // -1 none
    int32_t picture_mode;
    uint8_t y;
    uint8_t cb;
    uint8_t cr;
    uint8_t rgb_mode;
    uint8_t field_select;
    uint8_t original_size;
    uint8_t pad58990[2];
    int32_t scroll_x;
    int32_t scroll_y;
    int32_t freeze;
    int32_t freeze_copy;           // the engine's running copy of freeze
    int32_t file_frame_select;     // live input: frame-buffer position shown while frozen
    int32_t reserved59012;
    int32_t freeze_goto_frame;
    int32_t freeze_goto_valid;
    int32_t frame_buffer_size;
    int32_t store_request;         // request counter: store to store_file
    int32_t store_format;          // bits: 1 KVSDI file, 2 raw file, 4 current frame, 8 whole buffer
    int32_t frame_counter_reset;   // toggle
    int32_t export_request;        // request counter: write export_file
    int32_t export_options;
    char16_t export_file[kPathLength];
    char16_t store_file[kPathLength];
    int32_t reserved60088;
    char text60092[259];
    uint8_t reserved60351[261];
    int32_t reserved60612;
    int32_t frame_buffer_pos;      // recorded file: 1-based frame shown while frozen; 0 or 0xffff = playback position
    int32_t reserved60620[3];
    int32_t current_source_index;
    int32_t input_select_state;
    int32_t quad_split_available;
    uint8_t audio_on;
    uint8_t pad60645[3];
    int32_t show_loudness_graph;
    uint8_t show_goniometer;
    uint8_t pad60653[3];
    int32_t audio_meter_type;
    int32_t reserved60660[2];
    int32_t peak_meter_mode;       // 1, 2 or 3
    int32_t selected_line;
    int32_t selected_row;
    int32_t sdi_data_display;      // bits: 0 hex, 1 decimal, 2 10-bit, 3 8-bit
    int32_t jump_line;
    int32_t jump_sample;
    int32_t raw_anc_display;
    int32_t graph_axis_flags;      // bits: 0 hex labels, 1 decimal labels, 2 10-bit unit, 3 8-bit unit
    int32_t anc_current_packet;
    int32_t logging_mode;
    WaveformGraphBlock graph;
    int32_t trigger_did;
    int32_t trigger_sdid;
    int32_t reserved60760[2];
    int32_t anc_table_row;
    int32_t dolby_segment_flags[7]; // entries 1 to 6 used
    int32_t word60800;
    int32_t highlight_mode;
    int32_t show_anc_table;
    uint8_t anc_trigger_active;
    uint8_t pad60813[3];
    int32_t anc_table_mode;        // toggle: every change restarts the ANC statistics
    uint8_t flag60820;
    uint8_t pad60821[3];
    int32_t opacity;               // OSD opacity 0 to 255
    int32_t overlay;               // OSD position 1 or 2
    int32_t reserved60832;
    int32_t signal_type;           // OSD items
    int32_t card_port_osd;
    int32_t cc608;
    int32_t audio_meter;
    int32_t word60852;
    int32_t teletext_page;         // 100 to 899, or an address when teletext_page_is_address; -1 none
    int32_t teletext_source;       // 0 ST 2031, 1 OP-47
    int32_t teletext_subpage;      // 0, or 1 to 16
    int32_t teletext_page_is_address;
    int32_t view_mode;             // 0 Home, 1 Video, 2 Audio, 3 SDI Data, 4 ANC Data, 8 Teletext, 9 Multiviewer, ...
    int32_t ribbon_category;       // 0 Input Select, 1 Analyser, ...
    uint8_t current_line_only;
    uint8_t pad60881[3];
    int32_t select_line;
    uint8_t reserved60888[239580];
    int32_t stream_out_device_default;
    uint8_t reserved300472[21972];
    int32_t word322444;
    int32_t word322448;
    int32_t word322452;
    uint8_t reserved322456[200];
    int32_t layout_index;
    int32_t graph_settings_open;
    int32_t picture_settings_return;
    int32_t audio_settings_open;
    int32_t anc_settings_open;
    int32_t reserved322676;
    int32_t layout_modify;         // layout edit mode
    int32_t stream_out;
    int32_t stream_out_overlay;
    int32_t reserved322692[3];
    int32_t preview;
    int32_t stream_out_device;
    uint8_t force_display;
    uint8_t pad322713[3];
    int32_t reserved322716[2];
    int32_t word322724;
    int32_t word322728;
    uint8_t reserved322732[668];
    InfoTab info_tab[6];
    uint8_t reserved323976[384];
    int32_t view_quad_split;       // 0 separate windows, 1 overlay, 2 quad split
    uint8_t audio_list_flag;
    uint8_t pad324365[3];
    int32_t info_slot_choice[6];
    uint8_t reserved324392[336];
    PaneView pane_view[kUserPanes];
    int32_t reserved326024[3];
    int32_t info_pane_active;      // a multiviewer slot is in use
    uint8_t reserved326040[1712];
    uint8_t flag327752;
    uint8_t reserved327753[63];
    uint8_t fullscreen;
    uint8_t pad327817[3];
    int32_t restart_counter;       // toggle: the engine resets its teletext decoder
    int32_t decoder_level;         // teletext presentation level 10, 15, 25 or 35
    int32_t source_count;
    int32_t chosen_source_count;
    int32_t source_changed;
    uint8_t show_vectorscope;
    uint8_t view_compare_flag;
    uint8_t pad327842[2];
    int32_t graph_components;
    uint8_t show_picture;
    uint8_t pad327849[3];
    int32_t graph_mask;            // three component bits per waveform pane
    int32_t info_tab_mask;
    int32_t decode_channels;
    int32_t channel_pair;          // first channel of the listened pair: 1, 3, ..., 15
    int32_t channels;              // channel-group flags 1, 2, 4, 8
    int32_t loudness_channels[6];  // channel 0 to 15 or -1 feeding L, R, C, Ls, Rs, LFE
    int32_t reserved327896;
    int32_t loudness_channel_memory[4][7]; // per mapping mode, the assignments last used
    uint8_t show_integrated;
    uint8_t pad328013[3];
    int32_t loudness_graph_curves; // bits: 0 integrated, 1 momentary, 2 short term
    int32_t loudness_restart;      // toggle: the engine restarts the loudness measurement
    int32_t loudness_mapping;      // 1 mono, 2 stereo, 3 5.1
    int32_t loudness_graph_scale;  // 1 to 10
    int32_t peak_meter_groups;     // bits 0 to 3
    int32_t loudness_standard;     // 0 EBU R128, 1 ATSC A/85, 2 ARIB TR-B32, 3 OP 59
    uint8_t colored;
    uint8_t intensity_mode;
    uint8_t bold;
    uint8_t enlarged;
    int32_t intensity1;            // graph brightness
    int32_t intensity2;            // graph contrast
    int32_t peak_integration_time; // ms
    int32_t peak_hold;
    int32_t word328060;
    int32_t vectorscope_scale;     // 75 or 100
    int32_t hdr_curve;
    int32_t info_kind[8];
    int32_t reserved328104[2];
    int32_t info_pane_sdi_mode;    // 1-based info slot; 0 none
    int32_t info_pane_anc;
    int32_t info_pane_afd;
    int32_t info_pane_cc;
    uint8_t byte328128;
    uint8_t cc_overlay;
    uint8_t pad328130[2];
    int32_t info_pane_service_name;
    int32_t info_pane_crc;         // not 0 switches the EDH and CRC checks on
    int32_t crc_reset;             // toggle
    int32_t info_pane_atc;
    int32_t reserved328148;
    int32_t info_pane_teletext;
    int32_t info_klv;
    HighlightBlock highlight;
    uint8_t reserved328264[40];
    int32_t cc_channel;            // CC1 to CC4
    int32_t refresh_guard;
    uint8_t redraw_request[2];
    uint8_t pad328314[2];
    int32_t view_rect[4];          // {0, 0, width, height}
    int32_t view_pos[2];
    int32_t desktop_width;
    uint8_t reserved328344[120];
};

class ParSet : public ParSetImage
{
public:
    static constexpr size_t kImageBytes = sizeof(ParSetImage);

    // Fills the defaults and makes the owned status record.
    ParSet();
    // Copies the data and the owned status record by value; each set keeps its own objects.
    ParSet(const ParSet& other);
    ParSet& operator=(const ParSet& other);
    ~ParSet();

    StatInfo_& Stat() { return *m_pStatInfo; }
    const StatInfo_& Stat() const { return *m_pStatInfo; }

    ParSetImage& Image() { return *this; }
    const ParSetImage& Image() const { return *this; }

    // Takes a received image (from another process) over this set's data, keeping this set's own
    // values of the process-local slots.
    void AssignImage(const ParSetImage& image);

    // Comparisons of this set (the last-applied one) with another; each is true when any of the
    // fields it covers differs.
    bool PictureSettingsDiffer(const ParSetImage& set) const;
    bool HighlightSettingsDiffer(const ParSetImage& set) const;
    bool LayoutDiffers(const ParSetImage& set) const;
    // The view width counts only when the other set's layout_index is 2 or 3.
    bool ViewRectDiffers(const ParSetImage& set) const;
    bool AudioViewDiffers(const ParSetImage& set) const;
    bool GraphDiffers(const ParSetImage& set) const;
    bool InfoTabsDiffer(const ParSetImage& set) const;

    // Settings-file documents of this set, made on first use by whoever needs them.
    std::shared_ptr<void>& LoadDocument() { return m_pLoadDoc; }
    std::shared_ptr<void>& SaveDocument() { return m_pSaveDoc; }

private:
    std::unique_ptr<StatInfo_> m_pStatInfo;
    std::shared_ptr<void> m_pLoadDoc;
    std::shared_ptr<void> m_pSaveDoc;
};

// Writes the defaults of a new parameter set into an image (the slots become 0).
void FillParSetDefaults(ParSetImage& image);

static_assert(sizeof(WaveformGraphBlock) == 44);
static_assert(offsetof(WaveformGraphBlock, waveform_scale) == 16);
static_assert(offsetof(WaveformGraphBlock, graph_axis_flags_copy) == 32);
static_assert(sizeof(HighlightBlock) == 104);
static_assert(offsetof(HighlightBlock, highlight_thresholds) == 28);
static_assert(offsetof(HighlightBlock, lower_thresholds) == 52);
static_assert(offsetof(HighlightBlock, highlight_redraw) == 88);
static_assert(offsetof(HighlightBlock, highlight_sum) == 100);
static_assert(sizeof(InfoTab) == 96);
static_assert(offsetof(InfoTab, title) == 0);
static_assert(sizeof(PaneView) == 216);
static_assert(offsetof(PaneView, show_pane) == 12);

static_assert(sizeof(ParSetImage) == 328464);
static_assert(offsetof(ParSetImage, load_doc_slot) == 0);
static_assert(offsetof(ParSetImage, save_doc_slot) == 4);
static_assert(offsetof(ParSetImage, settings_path) == 8);
static_assert(offsetof(ParSetImage, source_item_keys) == 268);
static_assert(offsetof(ParSetImage, source_file_paths) == 4364);
static_assert(offsetof(ParSetImage, source_keys) == 8004);
static_assert(offsetof(ParSetImage, stat_info_slot) == 9540);
static_assert(offsetof(ParSetImage, sources) == 9544);
static_assert(offsetof(ParSetImage, device_inventory) == 28488);
static_assert(offsetof(ParSetImage, reserved33936) == 33936);
static_assert(offsetof(ParSetImage, shown_pane_count) == 33940);
static_assert(offsetof(ParSetImage, panes) == 33944);
static_assert(offsetof(ParSetImage, cie_standard) == 58232);
static_assert(offsetof(ParSetImage, start_mode) == 58236);
static_assert(offsetof(ParSetImage, quad_link_4k) == 58240);
static_assert(offsetof(ParSetImage, quad_link_4k_on) == 58244);
static_assert(offsetof(ParSetImage, mapping_quadrant) == 58248);
static_assert(offsetof(ParSetImage, mapping_2si) == 58252);
static_assert(offsetof(ParSetImage, reserved58256) == 58256);
static_assert(offsetof(ParSetImage, settings_available) == 58304);
static_assert(offsetof(ParSetImage, audio_source) == 58320);
static_assert(offsetof(ParSetImage, pane_shown) == 58324);
static_assert(offsetof(ParSetImage, log_file_request) == 58420);
static_assert(offsetof(ParSetImage, flag58948) == 58948);
static_assert(offsetof(ParSetImage, select_marks_a) == 58952);
static_assert(offsetof(ParSetImage, select_marks_b) == 58968);
static_assert(offsetof(ParSetImage, picture_mode) == 58980);
static_assert(offsetof(ParSetImage, y) == 58984);
static_assert(offsetof(ParSetImage, cb) == 58985);
static_assert(offsetof(ParSetImage, cr) == 58986);
static_assert(offsetof(ParSetImage, rgb_mode) == 58987);
static_assert(offsetof(ParSetImage, field_select) == 58988);
static_assert(offsetof(ParSetImage, original_size) == 58989);
static_assert(offsetof(ParSetImage, scroll_x) == 58992);
static_assert(offsetof(ParSetImage, scroll_y) == 58996);
static_assert(offsetof(ParSetImage, freeze) == 59000);
static_assert(offsetof(ParSetImage, freeze_copy) == 59004);
static_assert(offsetof(ParSetImage, file_frame_select) == 59008);
static_assert(offsetof(ParSetImage, freeze_goto_frame) == 59016);
static_assert(offsetof(ParSetImage, freeze_goto_valid) == 59020);
static_assert(offsetof(ParSetImage, frame_buffer_size) == 59024);
static_assert(offsetof(ParSetImage, store_request) == 59028);
static_assert(offsetof(ParSetImage, store_format) == 59032);
static_assert(offsetof(ParSetImage, frame_counter_reset) == 59036);
static_assert(offsetof(ParSetImage, export_request) == 59040);
static_assert(offsetof(ParSetImage, export_options) == 59044);
static_assert(offsetof(ParSetImage, export_file) == 59048);
static_assert(offsetof(ParSetImage, store_file) == 59568);
static_assert(offsetof(ParSetImage, text60092) == 60092);
static_assert(offsetof(ParSetImage, reserved60612) == 60612);
static_assert(offsetof(ParSetImage, frame_buffer_pos) == 60616);
static_assert(offsetof(ParSetImage, current_source_index) == 60632);
static_assert(offsetof(ParSetImage, input_select_state) == 60636);
static_assert(offsetof(ParSetImage, quad_split_available) == 60640);
static_assert(offsetof(ParSetImage, audio_on) == 60644);
static_assert(offsetof(ParSetImage, show_loudness_graph) == 60648);
static_assert(offsetof(ParSetImage, show_goniometer) == 60652);
static_assert(offsetof(ParSetImage, audio_meter_type) == 60656);
static_assert(offsetof(ParSetImage, reserved60660) == 60660);
static_assert(offsetof(ParSetImage, reserved60660[1]) == 60664);
static_assert(offsetof(ParSetImage, peak_meter_mode) == 60668);
static_assert(offsetof(ParSetImage, selected_line) == 60672);
static_assert(offsetof(ParSetImage, selected_row) == 60676);
static_assert(offsetof(ParSetImage, sdi_data_display) == 60680);
static_assert(offsetof(ParSetImage, jump_line) == 60684);
static_assert(offsetof(ParSetImage, jump_sample) == 60688);
static_assert(offsetof(ParSetImage, raw_anc_display) == 60692);
static_assert(offsetof(ParSetImage, graph_axis_flags) == 60696);
static_assert(offsetof(ParSetImage, anc_current_packet) == 60700);
static_assert(offsetof(ParSetImage, logging_mode) == 60704);
static_assert(offsetof(ParSetImage, graph) == 60708);
static_assert(offsetof(ParSetImage, graph) + offsetof(WaveformGraphBlock, waveform_scale) == 60724);
static_assert(offsetof(ParSetImage, graph) + offsetof(WaveformGraphBlock, graph_axis_flags_copy) == 60740);
static_assert(offsetof(ParSetImage, trigger_did) == 60752);
static_assert(offsetof(ParSetImage, trigger_sdid) == 60756);
static_assert(offsetof(ParSetImage, anc_table_row) == 60768);
static_assert(offsetof(ParSetImage, dolby_segment_flags) == 60772);
static_assert(offsetof(ParSetImage, dolby_segment_flags[1]) == 60776);
static_assert(offsetof(ParSetImage, word60800) == 60800);
static_assert(offsetof(ParSetImage, highlight_mode) == 60804);
static_assert(offsetof(ParSetImage, show_anc_table) == 60808);
static_assert(offsetof(ParSetImage, anc_trigger_active) == 60812);
static_assert(offsetof(ParSetImage, anc_table_mode) == 60816);
static_assert(offsetof(ParSetImage, flag60820) == 60820);
static_assert(offsetof(ParSetImage, opacity) == 60824);
static_assert(offsetof(ParSetImage, overlay) == 60828);
static_assert(offsetof(ParSetImage, reserved60832) == 60832);
static_assert(offsetof(ParSetImage, signal_type) == 60836);
static_assert(offsetof(ParSetImage, card_port_osd) == 60840);
static_assert(offsetof(ParSetImage, cc608) == 60844);
static_assert(offsetof(ParSetImage, audio_meter) == 60848);
static_assert(offsetof(ParSetImage, word60852) == 60852);
static_assert(offsetof(ParSetImage, teletext_page) == 60856);
static_assert(offsetof(ParSetImage, teletext_source) == 60860);
static_assert(offsetof(ParSetImage, teletext_subpage) == 60864);
static_assert(offsetof(ParSetImage, teletext_page_is_address) == 60868);
static_assert(offsetof(ParSetImage, view_mode) == 60872);
static_assert(offsetof(ParSetImage, ribbon_category) == 60876);
static_assert(offsetof(ParSetImage, current_line_only) == 60880);
static_assert(offsetof(ParSetImage, select_line) == 60884);
static_assert(offsetof(ParSetImage, reserved60888) == 60888);
static_assert(offsetof(ParSetImage, stream_out_device_default) == 300468);
static_assert(offsetof(ParSetImage, word322444) == 322444);
static_assert(offsetof(ParSetImage, word322448) == 322448);
static_assert(offsetof(ParSetImage, word322452) == 322452);
static_assert(offsetof(ParSetImage, layout_index) == 322656);
static_assert(offsetof(ParSetImage, graph_settings_open) == 322660);
static_assert(offsetof(ParSetImage, picture_settings_return) == 322664);
static_assert(offsetof(ParSetImage, audio_settings_open) == 322668);
static_assert(offsetof(ParSetImage, anc_settings_open) == 322672);
static_assert(offsetof(ParSetImage, layout_modify) == 322680);
static_assert(offsetof(ParSetImage, stream_out) == 322684);
static_assert(offsetof(ParSetImage, stream_out_overlay) == 322688);
static_assert(offsetof(ParSetImage, preview) == 322704);
static_assert(offsetof(ParSetImage, stream_out_device) == 322708);
static_assert(offsetof(ParSetImage, force_display) == 322712);
static_assert(offsetof(ParSetImage, word322724) == 322724);
static_assert(offsetof(ParSetImage, word322728) == 322728);
static_assert(offsetof(ParSetImage, info_tab) == 323400);
static_assert(offsetof(ParSetImage, view_quad_split) == 324360);
static_assert(offsetof(ParSetImage, audio_list_flag) == 324364);
static_assert(offsetof(ParSetImage, info_slot_choice) == 324368);
static_assert(offsetof(ParSetImage, pane_view) == 324728);
static_assert(offsetof(ParSetImage, pane_view) + offsetof(PaneView, show_pane) == 324740);
static_assert(offsetof(ParSetImage, info_pane_active) == 326036);
static_assert(offsetof(ParSetImage, flag327752) == 327752);
static_assert(offsetof(ParSetImage, fullscreen) == 327816);
static_assert(offsetof(ParSetImage, restart_counter) == 327820);
static_assert(offsetof(ParSetImage, decoder_level) == 327824);
static_assert(offsetof(ParSetImage, source_count) == 327828);
static_assert(offsetof(ParSetImage, chosen_source_count) == 327832);
static_assert(offsetof(ParSetImage, source_changed) == 327836);
static_assert(offsetof(ParSetImage, show_vectorscope) == 327840);
static_assert(offsetof(ParSetImage, view_compare_flag) == 327841);
static_assert(offsetof(ParSetImage, graph_components) == 327844);
static_assert(offsetof(ParSetImage, show_picture) == 327848);
static_assert(offsetof(ParSetImage, graph_mask) == 327852);
static_assert(offsetof(ParSetImage, info_tab_mask) == 327856);
static_assert(offsetof(ParSetImage, decode_channels) == 327860);
static_assert(offsetof(ParSetImage, channel_pair) == 327864);
static_assert(offsetof(ParSetImage, channels) == 327868);
static_assert(offsetof(ParSetImage, loudness_channels) == 327872);
static_assert(offsetof(ParSetImage, loudness_channel_memory) == 327900);
static_assert(offsetof(ParSetImage, loudness_channel_memory[1]) == 327928);
static_assert(offsetof(ParSetImage, loudness_channel_memory[2]) == 327956);
static_assert(offsetof(ParSetImage, loudness_channel_memory[3]) == 327984);
static_assert(offsetof(ParSetImage, show_integrated) == 328012);
static_assert(offsetof(ParSetImage, loudness_graph_curves) == 328016);
static_assert(offsetof(ParSetImage, loudness_restart) == 328020);
static_assert(offsetof(ParSetImage, loudness_mapping) == 328024);
static_assert(offsetof(ParSetImage, loudness_graph_scale) == 328028);
static_assert(offsetof(ParSetImage, peak_meter_groups) == 328032);
static_assert(offsetof(ParSetImage, loudness_standard) == 328036);
static_assert(offsetof(ParSetImage, colored) == 328040);
static_assert(offsetof(ParSetImage, intensity_mode) == 328041);
static_assert(offsetof(ParSetImage, bold) == 328042);
static_assert(offsetof(ParSetImage, enlarged) == 328043);
static_assert(offsetof(ParSetImage, intensity1) == 328044);
static_assert(offsetof(ParSetImage, intensity2) == 328048);
static_assert(offsetof(ParSetImage, peak_integration_time) == 328052);
static_assert(offsetof(ParSetImage, peak_hold) == 328056);
static_assert(offsetof(ParSetImage, word328060) == 328060);
static_assert(offsetof(ParSetImage, vectorscope_scale) == 328064);
static_assert(offsetof(ParSetImage, hdr_curve) == 328068);
static_assert(offsetof(ParSetImage, info_kind) == 328072);
static_assert(offsetof(ParSetImage, info_pane_sdi_mode) == 328112);
static_assert(offsetof(ParSetImage, info_pane_anc) == 328116);
static_assert(offsetof(ParSetImage, info_pane_afd) == 328120);
static_assert(offsetof(ParSetImage, info_pane_cc) == 328124);
static_assert(offsetof(ParSetImage, cc_overlay) == 328129);
static_assert(offsetof(ParSetImage, info_pane_service_name) == 328132);
static_assert(offsetof(ParSetImage, info_pane_crc) == 328136);
static_assert(offsetof(ParSetImage, crc_reset) == 328140);
static_assert(offsetof(ParSetImage, info_pane_atc) == 328144);
static_assert(offsetof(ParSetImage, info_pane_teletext) == 328152);
static_assert(offsetof(ParSetImage, info_klv) == 328156);
static_assert(offsetof(ParSetImage, highlight) == 328160);
static_assert(offsetof(ParSetImage, highlight) + offsetof(HighlightBlock, highlight_y) == 328164);
static_assert(offsetof(ParSetImage, highlight) + offsetof(HighlightBlock, component_order) == 328176);
static_assert(offsetof(ParSetImage, highlight) + offsetof(HighlightBlock, highlight_thresholds) == 328188);
static_assert(offsetof(ParSetImage, highlight) + offsetof(HighlightBlock, lower_thresholds) == 328212);
static_assert(offsetof(ParSetImage, highlight) + offsetof(HighlightBlock, highlight_redraw) == 328248);
static_assert(offsetof(ParSetImage, highlight) + offsetof(HighlightBlock, highlight_sum) == 328260);
static_assert(offsetof(ParSetImage, cc_channel) == 328304);
static_assert(offsetof(ParSetImage, refresh_guard) == 328308);
static_assert(offsetof(ParSetImage, redraw_request) == 328312);
static_assert(offsetof(ParSetImage, view_rect) == 328316);
static_assert(offsetof(ParSetImage, view_pos) == 328332);
static_assert(offsetof(ParSetImage, desktop_width) == 328340);
