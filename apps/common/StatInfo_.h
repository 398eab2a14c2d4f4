#pragma once
// The status record that the engine publishes and the GUI reads once a second. It crosses
// processes as one byte image; the table slot at the start is process-local and never followed.

#include "CStreamInfo_.h"
#include "DeviceInventory.h"

#include <kvapi/KvVidStd.h>

#include <cstddef>
#include <cstdint>

// Teletext pages received, as the engine publishes them for the GUI's page navigation.
struct TeletextPageTable
{
    static constexpr int kFirstPage = 100;
    static constexpr int kPages = 800;       // pages 100 to 899
    static constexpr int kSubPages = 17;     // 0 = page without sub-pages, 1 to 16
    static constexpr int kMagazines = 8;
    static constexpr int kListLength = 100;

    uint8_t presence[kPages][kSubPages];     // nonzero = received
    uint16_t hex_pages[kMagazines][kListLength]; // page addresses per magazine (magazine 1 first)
};

struct StatInfo_
{
    static constexpr int kPanes = 12;

    StatInfo_();

    // Takes a received image (from another process) over this record's data, keeping this
    // record's own values of the process-local slots.
    void AssignImage(const StatInfo_& image);

    uint32_t table_slot;              // process-local, never followed
    uint32_t pad4;
    DeviceInventory device_inventory; // written by the engine before it publishes
    TeletextPageTable teletext_pages;
    int32_t reserved20656;
    int32_t inventory_ready;          // 1 once the engine has built the inventory
    int32_t no_capture_device;        // -1 never published; 1 no capture device; 0 otherwise
    int32_t word20668;
    KvVidStdInfo input_vid_std_info;  // standard of the last frame taken in
    KvVidStdInfo pane_vid_std_info[kPanes];
    int32_t selected_anc_index;       // selected row of the engine's ANC packet table
    int32_t selected_anc_type;        // type index of the selected packet
    int32_t capture_state;            // ANC logging state; 2 = the trigger packet was met
    int32_t selected_anc_did;
    int32_t key_pressed;              // 1 when a key was pressed in full screen
    int32_t anc_table_rows;           // packets in the ANC packet table
    int32_t selected_anc_sdid;        // -1 none
    int32_t next_packet_line;         // -1 none
    int32_t next_packet_sample;
    int32_t prev_packet_line;         // -1 none
    int32_t prev_packet_sample;
    int32_t reserved22172;
    int64_t freeze_first;             // file frame at which an ANC trigger froze playback; -1 none, -2 freeze over
    int32_t file_playback;            // 1 while the source is a recorded file
    int32_t reserved22188;
    int64_t file_frame_count;
    int64_t file_frame_index;
    uint8_t reserved22208[16];
    int64_t frames_skipped;           // bad frame status
    int64_t frames_dropped;           // no free analysis buffer
    int64_t frames_lost;
    int32_t reserved22248[2];
    int32_t analysis_rate;            // frames analysed in the last second
    int32_t window_frames;            // frames received in the current second
    int32_t window_drops;             // frames skipped or dropped in the current second
    int32_t reserved22268;
    int64_t refresh_ticks;            // the GUI's status refresh counter; the engine only zeroes it
    int32_t displayed_rate;           // the GUI's copy of analysis_rate
    int32_t reserved22284[2];
    int32_t cpu_load;                 // system CPU load in percent
    int32_t reserved22296;
    uint8_t new_frame;                // 1 after a frame was analysed
    uint8_t pad22301[3];
    int32_t line_count;               // lines of the current frame; -1 none
    int32_t row_count;                // kept by the GUI in its copy
    int32_t reserved22312;
    uint8_t usb_not_usb3;             // GUI warnings; not written by the engine
    uint8_t usb_low_bandwidth;
    uint8_t pad22318[2];
    int32_t word22320;
    int32_t reserved22324;
    CStreamInfo_ stream;
};

static_assert(sizeof(KvVidStdInfo) == 112);
static_assert(sizeof(TeletextPageTable) == 15200);
static_assert(offsetof(TeletextPageTable, hex_pages) == 13600);

static_assert(sizeof(StatInfo_) == 515152);
static_assert(offsetof(StatInfo_, table_slot) == 0);
static_assert(offsetof(StatInfo_, device_inventory) == 8);
static_assert(offsetof(StatInfo_, teletext_pages) == 5456);
static_assert(offsetof(StatInfo_, teletext_pages) + offsetof(TeletextPageTable, hex_pages) == 19056);
static_assert(offsetof(StatInfo_, inventory_ready) == 20660);
static_assert(offsetof(StatInfo_, no_capture_device) == 20664);
static_assert(offsetof(StatInfo_, word20668) == 20668);
static_assert(offsetof(StatInfo_, input_vid_std_info) == 20672);
static_assert(offsetof(StatInfo_, pane_vid_std_info) == 20784);
static_assert(offsetof(StatInfo_, selected_anc_index) == 22128);
static_assert(offsetof(StatInfo_, selected_anc_type) == 22132);
static_assert(offsetof(StatInfo_, capture_state) == 22136);
static_assert(offsetof(StatInfo_, selected_anc_did) == 22140);
static_assert(offsetof(StatInfo_, key_pressed) == 22144);
static_assert(offsetof(StatInfo_, anc_table_rows) == 22148);
static_assert(offsetof(StatInfo_, selected_anc_sdid) == 22152);
static_assert(offsetof(StatInfo_, next_packet_line) == 22156);
static_assert(offsetof(StatInfo_, next_packet_sample) == 22160);
static_assert(offsetof(StatInfo_, prev_packet_line) == 22164);
static_assert(offsetof(StatInfo_, prev_packet_sample) == 22168);
static_assert(offsetof(StatInfo_, freeze_first) == 22176);
static_assert(offsetof(StatInfo_, file_playback) == 22184);
static_assert(offsetof(StatInfo_, file_frame_count) == 22192);
static_assert(offsetof(StatInfo_, file_frame_index) == 22200);
static_assert(offsetof(StatInfo_, reserved22208) == 22208);
static_assert(offsetof(StatInfo_, frames_skipped) == 22224);
static_assert(offsetof(StatInfo_, frames_dropped) == 22232);
static_assert(offsetof(StatInfo_, frames_lost) == 22240);
static_assert(offsetof(StatInfo_, reserved22248) == 22248);
static_assert(offsetof(StatInfo_, analysis_rate) == 22256);
static_assert(offsetof(StatInfo_, window_frames) == 22260);
static_assert(offsetof(StatInfo_, window_drops) == 22264);
static_assert(offsetof(StatInfo_, refresh_ticks) == 22272);
static_assert(offsetof(StatInfo_, displayed_rate) == 22280);
static_assert(offsetof(StatInfo_, reserved22284) == 22284);
static_assert(offsetof(StatInfo_, reserved22284[1]) == 22288);
static_assert(offsetof(StatInfo_, cpu_load) == 22292);
static_assert(offsetof(StatInfo_, reserved22296) == 22296);
static_assert(offsetof(StatInfo_, new_frame) == 22300);
static_assert(offsetof(StatInfo_, line_count) == 22304);
static_assert(offsetof(StatInfo_, row_count) == 22308);
static_assert(offsetof(StatInfo_, reserved22312) == 22312);
static_assert(offsetof(StatInfo_, usb_not_usb3) == 22316);
static_assert(offsetof(StatInfo_, usb_low_bandwidth) == 22317);
static_assert(offsetof(StatInfo_, word22320) == 22320);
static_assert(offsetof(StatInfo_, stream) == 22328);
// Words of the embedded record that readers address by their place in the status record.
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, frame_lines) == 261920);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, interlaced) == 261940);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, edh_crc_counters) == 261948);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, klv_status) == 261984);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, anc_info) == 283368);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, statistics) == 283376);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, accumulating_types) == 307912);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, shown_types) == 316724);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, packet_count) == 325584);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, dolby_metadata) == 493360);
static_assert(offsetof(StatInfo_, stream) + offsetof(CStreamInfo_, new_frame) == 515146);
