#pragma once
// The analysis results that the engine publishes inside StatInfo_. The first 261,032 bytes after the
// table slot mirror the head of one analysis buffer and are copied there whole after every frame.
// Words that held process-local addresses are 4-byte slots: nobody follows them, and the areas they
// designated are reached by name.

#include <cstddef>
#include <cstdint>

#include "AncFrameInfo.h"
#include "CaptionOutput.h"
#include "EdhCrcCounters.h"

// The mirrored head of an analysis buffer, with the words that readers outside the engine use.
// Records whose decoders come later are byte areas of their sizes; those decoders give them types.
struct StreamMirror
{
    static constexpr size_t kCaptionOutputBytes = sizeof(CaptionOutput);

    CaptionOutput caption_output[2];                // CEA-608 decoders 0 (ST 334 packets) and 1 (CDPs)
    AncFrameInfo anc_frame_info;                    // the buffer's own ANC results of the frame
    uint32_t anc_table_slots[4];                    // process-local bindings into StatInfo_::stream, kept 0
    int32_t channel_pair;                           // listened pair 1, 3, ... 15
    int32_t peak_channels;
    int32_t peak_mode;
    int32_t audio_out;
    int32_t ribbon_category;
    int32_t view_mode;
    int32_t audio_meter_type;
    int32_t loudness_channels[6];
    int32_t loudness_graph_scale;
    int32_t loudness_restart;
    int32_t loudness_mapping;
    int32_t loudness_standard;
    uint8_t reserved238400[1180];
    int32_t line_index;        // -1 in a new record
    int32_t frame_lines;       // lines of the frame in the SDI data view
    int32_t line_samples;      // samples per line in the SDI data view
    uint8_t reserved239592[12];
    int32_t interlaced;        // the frame has two fields
    uint8_t reserved239608[4];
    EdhCrcCounters edh_crc_counters;
    uint8_t klv_status[17160];
    AesChannelStatus aes_channel_status[16];        // published copy of the 16 channels
};

struct CStreamInfo_
{
    CStreamInfo_();

    uint32_t table_slot;                 // process-local, never followed
    uint32_t pad4;
    StreamMirror mirror;
    AncFrameInfo anc_info;               // the published ANC frame record: statistics, type lists, Dolby
    uint8_t reserved491524[1294];
    uint8_t new_frame;                   // set by the GUI from StatInfo_::new_frame
    uint8_t reserved492819[5];
};

static_assert(sizeof(StreamMirror) == 261032);
static_assert(offsetof(StreamMirror, caption_output) == 0);
static_assert(offsetof(StreamMirror, caption_output[1]) == 3916);
static_assert(offsetof(StreamMirror, anc_frame_info) == 7832);
static_assert(offsetof(StreamMirror, anc_table_slots) == 238316);
static_assert(offsetof(StreamMirror, reserved238400) == 238400);
static_assert(offsetof(StreamMirror, aes_channel_status) == 261032 - 4224);
static_assert(sizeof(CStreamInfo_) == 492824);
static_assert(offsetof(CStreamInfo_, table_slot) == 0);
static_assert(offsetof(CStreamInfo_, mirror) == 8);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, line_index) == 239588);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, frame_lines) == 239592);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, line_samples) == 239596);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, interlaced) == 239612);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, edh_crc_counters) == 239620);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, klv_status) == 239656);
static_assert(offsetof(CStreamInfo_, anc_info) == 261040);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, statistics) == 261048);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, types_slot) == 285576);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, shown_types_slot) == 285580);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, accumulating_types) == 285584);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, shown_types) == 294396);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, packet_count) == 303256);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, dolby_metadata) == 471032);
static_assert(offsetof(CStreamInfo_, anc_info) + offsetof(AncFrameInfo, dolby_metadata_slot) == 487792);
static_assert(offsetof(CStreamInfo_, new_frame) == 492818);
