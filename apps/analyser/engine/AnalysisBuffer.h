#pragma once
// One frame on its way through an analyser instance: geometry, a snapshot of the settings the panes
// need, the decoders' results, the pane pictures and the accumulation planes of the graph panes.
// The buffer is process-local; only `stream_mirror` has a fixed layout, because it is copied whole
// into StatInfo_::stream after every frame.
//
// Planes are owned here and re-allocated only under the instance's frame lock, since renderers on
// other threads read them. A plane that could not be allocated stays null and renderers skip it.

#include <cstdint>
#include <memory>

#include <kvapi/KvVidStd.h>

#include "CStreamInfo_.h"
#include "panes/PanePicture.h"

struct ColourTableSet;
struct AncDecoderState;
struct AudioMeterState;
class ILoudnessMeter;

inline constexpr int kAnalysisBufferCount = 13;
inline constexpr int kPaneSlotCount = 11;       // pane pictures 0..10
inline constexpr int kPaneSlotEntries = 9;      // pane-slot table, entries 1..8 used
inline constexpr int kContextLinkWords = 6;     // linked contexts 2..7
inline constexpr int kRebuildWords = 8;         // one per pool position
inline constexpr int kAudioChannels = 16;
inline constexpr int kAudioBufferBytes = 8000;
inline constexpr int kAudioCapacitySamples = kAudioBufferBytes / 2; // int16 samples per channel buffer
inline constexpr int kAudioBuffersTotalBytes = (kAudioChannels + 1) * kAudioBufferBytes;
inline constexpr int kAudioOverlayWidth = 960;
inline constexpr int kAudioOverlayHeight = 330;

// Background kinds.
inline constexpr int kBackgroundWaveform = 0;
inline constexpr int kBackgroundVectorscope = 3;
inline constexpr int kBackgroundAudioMeter = 4;
inline constexpr int kBackgroundPictureOverlay = 5;
inline constexpr int kBackgroundCie = 6;
inline constexpr int kBackgroundKinds = 7;

// Accumulation planes.
inline constexpr int kPlaneY = 0;
inline constexpr int kPlaneCb = 1;
inline constexpr int kPlaneCr = 2;
inline constexpr int kPlaneVectorscope = 3;
inline constexpr int kPlaneR = 4;
inline constexpr int kPlaneG = 5;
inline constexpr int kPlaneB = 6;
inline constexpr int kPlaneCie = 8;
inline constexpr int kPlaneCieBackground = 9;
inline constexpr int kAnalysisPlanes = 10;

// Where slice decoding placed the frame in the picture; -1 while unknown. Every slice of a frame
// writes the same values, so the words are written atomically and read after the slices are done.
struct ActiveRegion
{
    int32_t first_sample = -1; // byte positions in a picture row, even
    int32_t last_sample = -1;
    int32_t first_row = -1;
    int32_t last_row = -1;
    int32_t selected_row = -1; // picture row of the selected line
    int32_t width = 0;
    int32_t height = 0;
};

// The graph settings of the frame (copies of the parameter set's).
struct GraphStyle
{
    int32_t flags = 0;        // 0x10 coloured, 0x1 enlarged
    int32_t intensity1 = 120; // graph brightness
    int32_t intensity2 = 8;   // graph contrast
    int32_t enlarged = 0;
    int32_t bold = 0;
};

// One waveform pane's copy of the 44-byte waveform graph block.
inline constexpr int kGraphBlockWords = 11;
inline constexpr int kGraphScaleWord = 4; // scale variant: 0x80 PQ, 0x100 HLG, 0x200 S-Log3
inline constexpr int kGraphUnitWord = 7;  // where the intake places the unit word
inline constexpr int kWaveformPanes = 3;
inline constexpr int kHighlightWords = 26;

struct PaneSlotEntry
{
    int32_t code = 0;      // render code of the pane
    int32_t group = 0;     // pane number
    int32_t quad_view = 0; // 1 with the 2160-line quad split view
};

// Geometry of one field as the slice decoding walks it.
struct FieldGeometry
{
    int32_t interlaced = 0;
    int32_t rate_x100 = 0;     // frame rate x 100, integer part
    int32_t line_length = 0;   // symbols per line
    int32_t blanking = 0;      // symbols before the active line
    int32_t first_line = 0;
    int32_t first_active = 0;
    int32_t last_active = 0;
    int32_t last_line = 0;
    int32_t frame_bytes = 0;
};

struct SliceSummary
{
    int32_t field2_last_line = 0;
    int32_t half_line = 0;
    int32_t half_active = 0;   // half line length minus half blanking
    int32_t picture_lines = 0;
    int32_t rate_x100 = 0;
    int32_t interlaced = 0;
    int32_t start = 0;
};

// One OSD item of a picture pane as the overlay drawing reads it: the item's words from the pane
// record and the fixed layout words of its kind.
inline constexpr int kOsdItemCount = 5;
inline constexpr int kOsdItemTextBytes = 64;
struct OsdDescriptor
{
    int32_t on = 0;          // the pane record's enable byte
    int32_t enable = 0;      // what is drawn (items 1, 4, 5 only in the Input Select category)
    int32_t style = 0;
    int32_t words[2] = {0, 0};
    int32_t fixed[4] = {0, 0, 0, 0};
    char text[kOsdItemTextBytes] = {};
};

// The text words of a text pane.
struct PaneTextWords
{
    int32_t text_word = 0;
    int32_t text_layout = 0;
    int32_t text_kind = 0;
    int32_t text_present = 0;
    int32_t text_selection = 0;
};

// Where the frame comes from, as the overlays and the exports name it.
inline constexpr int kPortTextBytes = 12;
inline constexpr int kSourcePathChars = 260;
struct SourceDescription
{
    int32_t card = 0;
    int32_t port_code = 0;
    int32_t third_id = 0;
    char port_text[kPortTextBytes] = {};
    char16_t file_path[kSourcePathChars] = {};
};

// An accumulation image: three planes of width x height bytes (counts, Cb colour, Cr colour).
struct AnalysisPlane
{
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> data;
    size_t bytes = 0;
    uint8_t* second = nullptr;   // waveforms: the top row; CIE: the second part
    uint8_t* third = nullptr;    // CIE: the third part
    uint8_t* last_row = nullptr; // CIE accumulation: its last row
    uint8_t* centre = nullptr;   // vectorscope: the (Cb, Cr) = (0, 0) cell
    int32_t mode = 0;            // scope_1024 the plane was made for
    int32_t valid = 0;
    int32_t scale = 0;
    int32_t cached[2] = {0, 0};
    int32_t prepared = 0;        // waveforms: colour planes match `prepared_highlight`
    int32_t prepared_highlight[26] = {};

    void Free() { *this = AnalysisPlane(); }
};

// Level of one audio channel for the meters.
struct AudioLevel
{
    int32_t level;   // tenths of a dB below full scale, 0..600; -111 without samples
    int32_t pad4;
    double db;       // 0 or below, one decimal; -111 without samples
    double rms;      // largest block RMS in sample units; -111 without samples
    int32_t hold;    // held level in tenths of a dB
    int32_t pad28;
};
static_assert(sizeof(AudioLevel) == 32);

struct AnalysisBuffer
{
    AncFrameInfo& Anc() { return stream_mirror.anc_frame_info; }
    const AncFrameInfo& Anc() const { return stream_mirror.anc_frame_info; }

    // 1. Teletext and ANC binding (the decoder objects are bound by the intake).
    void* teletext = nullptr;
    void* teletext_callback = nullptr;
    void* intake_section = nullptr;
    int32_t teletext_page = -1;           // per-frame copies of ParSet 60856..60868
    int32_t teletext_source = 0;
    int32_t teletext_subpage = 0;
    int32_t teletext_page_is_address = 0;
    int32_t decoder_level = 35;
    int32_t restart_counter_seen = 0;
    // The published ANC record in StatInfo_ (null when there is none), and the live addresses of the
    // areas the buffer's own record designates only by slot words.
    AncFrameInfo* shown_anc_info = nullptr;
    AncStatistics* anc_statistics = nullptr;
    AncTypeList* anc_types = nullptr;
    AncTypeList* shown_anc_types = nullptr;
    uint8_t* dolby_metadata = nullptr;    // the persistent Dolby record
    // The ANC table's own selection, which the packet navigation moves.
    int32_t selected_did = -1;
    int32_t selected_sdid = -1;
    int32_t selected_type_index = -1;
    // Packet navigation around the cursor (copies of selected_line and selected_row).
    int32_t cursor_line = 1;
    int32_t cursor_sample = 0;
    int32_t cursor_hit = 0;               // a packet on the cursor was met in this frame
    int32_t next_found = 0;
    int32_t prev_found = 0;
    int32_t next_line = 0;
    int32_t next_sample = 0;
    int32_t prev_line = 0;
    int32_t prev_sample = 0;
    int32_t anc_logging = 0;              // copy of anc_table_mode
    int32_t anc_logging_changed = 0;      // 1 in the frame in which it changed
    int32_t anc_statistics_reset = 0;
    int32_t cc608_present = 0;
    int32_t cc708_present = 0;
    int32_t cc_channel = 1;               // copy of ParSet::cc_channel (CC1 to CC4)
    AncDecoderState* decoders = nullptr;  // the analyser instance's decoder state
    // The second packet list, read by the text panes once the intake hands the buffer on.
    int32_t anc_list_count = 0;
    AncPacketRecord anc_list[kAncPacketSlots];

    // 2. Frame numbers and timing.
    int64_t frame_counter = 0;
    int64_t frame_number = 0;
    int64_t live_frame_number = 0;
    uint64_t decode_start = 0;
    uint64_t analysis_start = 0;
    int32_t frame_status = 0;

    // 3. Pane-slot table.
    PaneSlotEntry pane_slots[kPaneSlotEntries];
    // Further contexts that show the same source as the pane the instance was started for: word k
    // is 1 when context k + 2 is linked. Written by the pane start while the instance is stopped.
    int32_t context_links[kContextLinkWords] = {};

    // 4. Picture settings.
    int32_t buffer_position = 0;          // 0 = newest frame
    int32_t rank = 0;                     // frame-buffer slider order
    int32_t picture_mode = 0;
    int32_t format_index = 0;
    int32_t original_size = 0;
    int32_t scroll[2] = {0, 0};
    int32_t rgb = 0;
    int32_t component_mask = 0;
    int32_t select_line = 0;
    int32_t graph[5] = {0, 0, 0, 0, 0};
    int32_t waveform_any = 0;
    int32_t rebuild[kRebuildWords] = {};  // 1 or more: pane graphics must be redrawn
    int32_t pane_graphics_width = 0;      // the remembered pane-picture size
    int32_t pane_graphics_height = 0;
    int32_t highlight = 0;
    int32_t highlight_done = 0;
    int32_t second_graphics = 0;
    int32_t graticule_hd = 0;
    int32_t skip_ycbcr = 0;
    int32_t skip_rgb = 0;
    int32_t skip_vectorscope = 0;
    int32_t blank = 0;
    int32_t highlight_settings[kHighlightWords] = {};  // ParSet 328160..328263
    int32_t selected_line = -1;           // frame line chosen in the GUI; acts while select_line is set
    int32_t selected_row = 0;
    GraphStyle graph_style;
    int32_t graph_settings[kWaveformPanes][kGraphBlockWords] = {};
    // Per pane: the static graticule of this frame is drawn. The intake clears them with each new
    // frame; drivers test and set them under the instance's shared panes lock.
    uint8_t graticule_drawn[kPaneSlotCount] = {};
    int32_t graticule_level = 110;        // the Y the waveform kernels recognise as graticule
    // The text-grid atlas the pane texts are drawn with; null takes the embedded one.
    const BackgroundPicture* text_atlas = nullptr;

    // Planes of the picture pane.
    std::unique_ptr<uint8_t[]> picture_plane;   // pane graphics, packed 4:2:2
    std::unique_ptr<uint8_t[]> highlight_plane;
    std::unique_ptr<uint8_t[]> audio_overlay;   // 960 x 330
    size_t picture_plane_bytes = 0;

    // 5. Pane pictures, and the standard pictures some panes ask for.
    PanePicture pane_pictures[kPaneSlotCount];
    struct StdPicture
    {
        std::unique_ptr<uint8_t[]> data;
        int32_t height = 0;
        int32_t width = 0;
        int32_t stride = 0;
        int32_t pixel_format = AV_PIX_FMT_UYVY422;
        int32_t io_std = 0;
        int32_t io_sub = 0;
        KvVidStdInfo info{};
    } std_pictures[kPaneSlotCount];

    // 6. Backgrounds by kind.
    BackgroundPicture backgrounds[kBackgroundKinds];
    BackgroundPicture* overlay = nullptr;       // the picture-overlay background
    void* audio_display[3] = {nullptr, nullptr, nullptr};

    // 7. Audio: 16 channels of int16 samples, and one more buffer.
    std::unique_ptr<int16_t[]> audio[kAudioChannels];
    std::unique_ptr<int16_t[]> audio_extra;
    int16_t audio_counts[kAudioChannels] = {};
    int32_t audio_capacity = 0;                 // samples each channel buffer holds
    int32_t audio_last_did = 0;                 // DID word of the last group extracted
    AesChannelStatus aes_status[kAudioChannels] = {};
    AudioLevel audio_levels[kAudioChannels] = {};
    int32_t peak_integration_time = 10;         // ms; comes from the GUI's set
    uint8_t audio_ready = 0;
    AudioMeterState* audio_meters = nullptr;    // the analyser instance's meter state
    ILoudnessMeter* loudness_meter = nullptr;
    int32_t loudness_graph_curves = 0;         // copies of the set's, for the audio panes
    int32_t peak_hold = 0;

    // 8. The mirrored head.
    StreamMirror stream_mirror{};

    // 9. Geometry.
    KvVidStdInfo video_info{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t interlaced = 0;
    int32_t total_lines = 0;
    double frame_rate = 0.0;
    int32_t samples_per_frame = 0;
    FieldGeometry fields[2];
    SliceSummary slices;
    int32_t sample_bytes = 0;
    uint16_t* samples = nullptr;                // the slot's sample buffer
    uint8_t two_streams = 0;                    // HD: interleaved C and Y streams
    uint8_t quad_link = 0;                      // four links
    int32_t second_field = 0;                   // field 2 holds one line more (525 lines)
    int32_t active_line_offset = 0;             // stored-line word where the active part starts
    ActiveRegion region;                        // written by slice decoding

    // 11. Accumulation planes.
    AnalysisPlane planes[kAnalysisPlanes];

    // 12. Colour tables in use.
    const void* const* colour_tables = nullptr; // the pointer block of the set
    const int32_t* const* cie_tables = nullptr; // nine tables of the set
    int32_t colour_set = -1;                    // 0 or 1; -1 before the first choice
    int32_t colour_table_size = 0;              // cells per side of the set's coordinate planes

    // 13. Requests and tails.
    int32_t export_pending = 0;
    int32_t store_pending = 0;
    const char16_t* export_file = nullptr;      // ParSet export_file
    const char16_t* store_file = nullptr;       // ParSet store_file
    int32_t export_request = 0;
    int32_t store_format = 0;
    int32_t export_options = 0;
    int32_t cie_standard = 709;
    int32_t frozen = 0;
    int32_t freeze_copy = 0;
    int32_t osd_opacity = 0;
    OsdDescriptor osd[kPaneSlotCount][kOsdItemCount];
    PaneTextWords pane_texts[kPaneSlotEntries];
    SourceDescription source;
    int32_t dolby_segment_flags[7] = {};
    int32_t anc_selection_changed = 0;         // the selected ANC table row shows another packet
    int32_t anc_selected_row = -1;
    int32_t raw_anc_display = 0;
    uint8_t* klv_status = nullptr;             // the published KLV block
    int32_t hdr_curve = 0;
    int32_t scope_1024 = 0;                     // 1 when hdr_curve is 10
    int32_t cie_state = 0;
};
