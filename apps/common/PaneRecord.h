#pragma once
// Per-pane settings and engine state inside ParSet. Pane 0 is the SDI output, panes 1 to 6 the
// user's panes, pane 7 the multiviewer source, panes 8 to 11 spare.

#include "SourceRecord.h"

#include <cstddef>
#include <cstdint>

// One on-screen display item of a pane: item 0 audio meter, 1 signal text, 2 mode only,
// 3 CEA-608 captions, 4 card and port text.
struct OsdItem
{
    uint8_t on;
    uint8_t pad1[3];
    int32_t mode;    // overlay position
    int32_t opacity;
    char text[64];   // user text, 8-bit, at most 63 characters
};

struct PaneRecord
{
    static constexpr int kNameLength = 25;
    static constexpr int kOsdItems = 5;
    static constexpr int kTextKinds = 8;

    int32_t staged;             // 1 once the engine has staged the record
    int32_t shown;              // 1 when the pane is shown
    int32_t started;            // 1 while the pane's instance runs for it
    int32_t instance_id;        // identity word of the analyser instance whose input the pane shows
    int32_t reserved16;
    int32_t pane_type;          // PaneType code; -1 none
    int32_t pane_setting;       // pane setting code; -1 none
    char16_t pane_type_name[kNameLength];
    char16_t pane_setting_name[kNameLength];
    uint8_t reserved128[8];
    SourceRecord source;        // the pane's copy of its source record
    int32_t last_bad_status;    // engine: last bad frame status of the pane
    int32_t picture_mode;       // copy of ParSet::picture_mode
    int32_t quad_split;         // quad-split flag staged by the engine
    int32_t component_mask;     // waveform component mask of this pane
    OsdItem osd_items[kOsdItems];
    uint8_t reserved1716[228];
    int32_t text_kinds[kTextKinds]; // info kinds shown by the pane (first one for ordinary panes)
    int32_t reserved1976[2];
    int32_t text_word;          // text layout word staged with the text kind
    int32_t text_layout;        // 2 while a text kind is staged
    int32_t reserved1992[2];
    int32_t vectorscope_scale;  // copy of ParSet::vectorscope_scale
    int32_t reserved2004;
    int32_t channels;           // copy of ParSet::channels
    int32_t reserved2012;
    int32_t peak_meter_mode;    // copy of ParSet::peak_meter_mode
    int32_t reserved2020;
};

static_assert(sizeof(OsdItem) == 76);
static_assert(offsetof(OsdItem, on) == 0);
static_assert(offsetof(OsdItem, mode) == 4);
static_assert(offsetof(OsdItem, opacity) == 8);
static_assert(offsetof(OsdItem, text) == 12);

static_assert(sizeof(PaneRecord) == 2024);
static_assert(offsetof(PaneRecord, staged) == 0);
static_assert(offsetof(PaneRecord, shown) == 4);
static_assert(offsetof(PaneRecord, started) == 8);
static_assert(offsetof(PaneRecord, instance_id) == 12);
static_assert(offsetof(PaneRecord, pane_type) == 20);
static_assert(offsetof(PaneRecord, pane_setting) == 24);
static_assert(offsetof(PaneRecord, pane_type_name) == 28);
static_assert(offsetof(PaneRecord, pane_setting_name) == 78);
static_assert(offsetof(PaneRecord, source) == 136);
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, port_group) == 136);   // 2SI flag word
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, quad_mapping_2si) == 141); // 2SI flag byte
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, card_id) == 148);
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, quad_split_scale) == 192);
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, input_format) == 196);
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, input_format2) == 200);
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, device_index) == 740);
static_assert(offsetof(PaneRecord, source) + offsetof(SourceRecord, output_vid_std) == 788);
static_assert(offsetof(PaneRecord, last_bad_status) == 1320);
static_assert(offsetof(PaneRecord, picture_mode) == 1324);
static_assert(offsetof(PaneRecord, quad_split) == 1328);
static_assert(offsetof(PaneRecord, component_mask) == 1332);
static_assert(offsetof(PaneRecord, osd_items) == 1336);
static_assert(offsetof(PaneRecord, text_kinds) == 1944);
static_assert(offsetof(PaneRecord, text_word) == 1984);
static_assert(offsetof(PaneRecord, text_layout) == 1988);
static_assert(offsetof(PaneRecord, vectorscope_scale) == 2000);
static_assert(offsetof(PaneRecord, channels) == 2008);
static_assert(offsetof(PaneRecord, peak_meter_mode) == 2016);
