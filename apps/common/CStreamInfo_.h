#pragma once
// The analysis results that the engine publishes inside StatInfo_. The first 261,032 bytes after the
// table slot mirror the head of one analysis buffer and are copied there whole after every frame.
// Words that held process-local addresses are 4-byte slots: nobody follows them, and the areas they
// designated are reached by name.

#include <cstddef>
#include <cstdint>

// The mirrored head of an analysis buffer, with the words that readers outside the engine use.
struct StreamMirror
{
    uint8_t head[239580];
    int32_t line_index;        // -1 in a new record
    int32_t frame_lines;       // lines of the frame in the SDI data view
    int32_t line_samples;      // samples per line in the SDI data view
    uint8_t reserved239592[12];
    int32_t interlaced;        // the frame has two fields
    uint8_t reserved239608[4];
    uint8_t edh_crc_counters[36];
    uint8_t klv_status[17160];
    uint8_t tail[4224];
};

struct CStreamInfo_
{
    static constexpr size_t kAncStatisticsBytes = 24528;
    static constexpr size_t kAncTypeListBytes = 8812;
    static constexpr size_t kDolbyMetadataBytes = 16760;

    CStreamInfo_();

    uint32_t table_slot;                 // process-local, never followed
    uint32_t pad4;
    StreamMirror mirror;
    uint32_t anc_info_slot;              // published ANC frame record: its statistics follow
    uint32_t pad261044;
    uint8_t anc_statistics[kAncStatisticsBytes];
    uint32_t accumulating_types_slot;
    uint32_t shown_types_slot;
    uint8_t accumulating_anc_types[kAncTypeListBytes];
    uint8_t shown_anc_types[kAncTypeListBytes];
    uint8_t reserved303208[48];
    int32_t anc_table_count;             // packet count of the published ANC frame record
    uint8_t reserved303260[167772];
    uint8_t dolby_metadata[kDolbyMetadataBytes]; // persistent, cleared once when the record is made
    uint32_t dolby_metadata_slot;
    uint8_t reserved487796[5022];
    uint8_t new_frame;                   // set by the GUI from StatInfo_::new_frame
    uint8_t reserved492819[5];
};

static_assert(sizeof(StreamMirror) == 261032);
static_assert(sizeof(CStreamInfo_) == 492824);
static_assert(offsetof(CStreamInfo_, table_slot) == 0);
static_assert(offsetof(CStreamInfo_, mirror) == 8);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, line_index) == 239588);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, frame_lines) == 239592);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, line_samples) == 239596);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, interlaced) == 239612);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, edh_crc_counters) == 239620);
static_assert(offsetof(CStreamInfo_, mirror) + offsetof(StreamMirror, klv_status) == 239656);
static_assert(offsetof(CStreamInfo_, anc_info_slot) == 261040);
static_assert(offsetof(CStreamInfo_, anc_statistics) == 261048);
static_assert(offsetof(CStreamInfo_, accumulating_types_slot) == 285576);
static_assert(offsetof(CStreamInfo_, shown_types_slot) == 285580);
static_assert(offsetof(CStreamInfo_, accumulating_anc_types) == 285584);
static_assert(offsetof(CStreamInfo_, shown_anc_types) == 294396);
static_assert(offsetof(CStreamInfo_, anc_table_count) == 303256);
static_assert(offsetof(CStreamInfo_, dolby_metadata) == 471032);
static_assert(offsetof(CStreamInfo_, dolby_metadata_slot) == 487792);
static_assert(offsetof(CStreamInfo_, new_frame) == 492818);
