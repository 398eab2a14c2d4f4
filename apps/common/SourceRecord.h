#pragma once
// The source of one pane as the GUI chooses it and the engine resolves it. A copy of the record is
// also embedded in every PaneRecord, so the engine's per-pane words (card_id, input_format,
// device_index) sit at fixed places in both.

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kCardTypeFile = 1000;     // a recorded raw SDI file
inline constexpr int32_t kFileSourcePort = 1002;   // port of a file source
inline constexpr int32_t kInputFormatRestart = 6;  // written into input_format to force a reconnection

struct SourceRecord
{
    static constexpr int kPathLength = 260;
    // The part the GUI copies between records: everything through the file path.
    static constexpr size_t kIdentityBytes = 592;

    int32_t port_group;        // 1 for a quad-link group code or the special port (the engine keeps 14/1/0 in its panes)
    uint8_t quad_mapping;      // record 1 only: 1 = quadrant mapping of the quad-link source
    uint8_t quad_mapping_2si;  // record 1 only: copy of mapping_2si
    uint8_t pad6[2];
    int32_t configured;        // 1 when a source with type and port above 0 is chosen
    int32_t card_id;           // engine: device-list index of the source
    int32_t card_type;         // device type number; 1000 recorded file; 0 or less none
    int32_t quadlink_capable;  // fourth number of the source key
    int32_t card_port;         // port number from 1; 1002 for a file source
    int32_t group_ports[4];    // record 1 only: ports of the slots forming the quad link
    int32_t reserved44;
    int64_t card_serial;
    int32_t quad_split_scale;  // engine: quad-split flag, then the picture scaling factor
    int32_t input_format;      // engine: current video standard of the source; 6 forces a reconnection
    int32_t input_format2;     // second format word, copied with input_format
    char16_t file_path[kPathLength];
    uint8_t reserved588[16];
    int32_t device_index;      // engine: device-list index of the output device
    int32_t output_type;       // output device type number
    int32_t reserved612;
    int32_t output_port;
    uint8_t reserved620[20];
    int64_t output_serial;
    int32_t reserved648;
    int32_t output_vid_std;    // video standard of the SDI output
    uint8_t reserved656[528];
};

static_assert(sizeof(SourceRecord) == 1184);
static_assert(offsetof(SourceRecord, port_group) == 0);
static_assert(offsetof(SourceRecord, quad_mapping) == 4);
static_assert(offsetof(SourceRecord, quad_mapping_2si) == 5);
static_assert(offsetof(SourceRecord, configured) == 8);
static_assert(offsetof(SourceRecord, card_id) == 12);
static_assert(offsetof(SourceRecord, card_type) == 16);
static_assert(offsetof(SourceRecord, quadlink_capable) == 20);
static_assert(offsetof(SourceRecord, card_port) == 24);
static_assert(offsetof(SourceRecord, group_ports) == 28);
static_assert(offsetof(SourceRecord, card_serial) == 48);
static_assert(offsetof(SourceRecord, quad_split_scale) == 56);
static_assert(offsetof(SourceRecord, input_format) == 60);
static_assert(offsetof(SourceRecord, input_format2) == 64);
static_assert(offsetof(SourceRecord, file_path) == 68);
static_assert(offsetof(SourceRecord, file_path) + sizeof(SourceRecord::file_path) <= SourceRecord::kIdentityBytes);
static_assert(offsetof(SourceRecord, device_index) == 604);
static_assert(offsetof(SourceRecord, output_type) == 608);
static_assert(offsetof(SourceRecord, output_port) == 616);
static_assert(offsetof(SourceRecord, output_serial) == 640);
static_assert(offsetof(SourceRecord, output_vid_std) == 652);
