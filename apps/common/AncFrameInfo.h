#pragma once
// The ancillary-data results of one frame, as they lie in an analysis buffer's mirrored head and, a
// second time, in CStreamInfo_ for the GUI. Every record here is part of the exchanged image, so the
// layouts are explicit; words that held process-local addresses are 4-byte slots that nobody
// follows (the engine keeps the live pointers beside the record).

#include <cstddef>
#include <cstdint>

inline constexpr int kAncNameChars = 64;
inline constexpr int kAncPacketSlots = 255;
inline constexpr int kAncPacketLimit = 254;   // records in use at most
inline constexpr int kAncStatSlots = 255;
inline constexpr int kAncStatLimit = 254;
inline constexpr int kAncTypeSlots = 100;
inline constexpr int kAncUserWordSlots = 255;
inline constexpr int kAncHeaderWords = 6;     // ADF (3), DID, SDID or DBN, data count

struct AncPacketRecord
{
    int32_t link;          // -1 raw scan; 0 single link; 1..4 quad-link links
    int32_t space;         // 1 HANC, 2 VANC
    int32_t did;
    int32_t sdid;          // -1 for type-1 packets (DID 0x80 and up)
    int32_t line;          // 1-based line of the held packet
    int32_t reserved20;
    int32_t step_line;
    int32_t step_sample;
    int32_t last_line;
    int32_t sample;        // 1-based sample of the held packet's first ADF word (raw path)
    int32_t packet_count;
    int32_t first_line;
    int32_t length;        // data count + 7
    char name[kAncNameChars];
    uint8_t reserved116[12];
    int32_t type_index;
    uint16_t words[kAncHeaderWords + kAncUserWordSlots];
    uint16_t checksum;

    int DataCount() const { return words[5] & 0xFF; }
    const uint16_t* UserWords() const { return words + kAncHeaderWords; }
};

struct AncStatEntry
{
    int32_t space;
    int32_t did;
    int32_t sdid;
    int32_t packets; // since the last reset
    int32_t frames;  // frame lists the type appeared in
    int32_t type_index;
    char name[kAncNameChars];
    uint8_t reserved88[8];
};

struct AncStatistics
{
    int32_t reserved[2];
    int32_t logging_state;   // 2: the trigger packet was met
    int32_t trigger_did;
    int32_t trigger_sdid;
    int32_t highlighted_entry;
    int32_t selected_did;
    int32_t selected_sdid;
    int32_t selected_entry;
    int32_t reset_marker;    // 1 after a reset
    int32_t entry_count;
    int32_t frames_logged;   // -1 after a reset
    AncStatEntry entries[kAncStatSlots];
};

struct AncTypeEntry
{
    int32_t link;
    int32_t space;
    int32_t did;
    int32_t sdid; // -1 when 0 or below
    int32_t reserved16;
    int32_t type_index;
    char name[kAncNameChars];
};

struct AncTypeList
{
    int32_t period; // refresh period in link passes
    int32_t tick;
    int32_t count;
    AncTypeEntry entries[kAncTypeSlots];
};

struct AfdInfo
{
    int32_t present;
    uint8_t afd_code;  // bits 6-3 of the first user word
    uint8_t pad5[3];
    int32_t aspect;    // bit 2 of the first user word
};

struct AudioControlInfo
{
    static constexpr int kHdWords = 15;
    static constexpr int kSdWords = 21;
    static constexpr int kSdSlotStride = 40; // uint16 words: slots lie 80 bytes apart

    int32_t hd_counters[4];             // groups 1-4 (DID 0xE3..0xE0)
    uint16_t hd_words[4][kHdWords];     // DID, DBN, data count, user words 0-10, checksum
    int32_t sd_counters[4];             // groups 1-4 (DID 0xEF..0xEC)
    uint8_t reserved152[36];
    uint16_t sd_area[3 * kSdSlotStride + kSdWords + 1]; // four slots of 21 used words

    uint16_t* SdWords(int group) { return sd_area + kSdSlotStride * group; }
    const uint16_t* SdWords(int group) const { return sd_area + kSdSlotStride * group; }
};

struct AncFrameInfo
{
    static constexpr size_t kDolbyMetadataBytes = 16760;
    static constexpr size_t kAtcInfoBytes = 484;
    static constexpr size_t kVpidInfoBytes = 2608;
    static constexpr size_t kHdrWcgInfoBytes = 636;

    uint32_t statistics_slot;
    uint32_t pad4;
    AncStatistics statistics;           // used in the published copy only
    uint32_t types_slot;
    uint32_t shown_types_slot;
    AncTypeList accumulating_types;     // used in the published copy only
    AncTypeList shown_types;            // used in the published copy only
    uint8_t reserved42168[12];
    int32_t cursor_on_selected;
    uint8_t reserved42184[32];
    int32_t packet_count;               // at most 254
    uint32_t pad42220;
    AncPacketRecord packets[kAncPacketSlots];
    AfdInfo afd;
    AudioControlInfo audio_control;
    uint32_t pad209988;
    uint8_t dolby_metadata[kDolbyMetadataBytes];
    uint32_t dolby_metadata_slot;
    uint8_t atc_info[kAtcInfoBytes];
    uint8_t vpid_info[kVpidInfoBytes];
    uint8_t hdr_wcg_info[kHdrWcgInfoBytes];
};

static_assert(sizeof(AncPacketRecord) == 656);
static_assert(offsetof(AncPacketRecord, name) == 52);
static_assert(offsetof(AncPacketRecord, type_index) == 128);
static_assert(offsetof(AncPacketRecord, words) == 132);
static_assert(offsetof(AncPacketRecord, checksum) == 654);
static_assert(sizeof(AncStatEntry) == 96);
static_assert(sizeof(AncStatistics) == 24528);
static_assert(offsetof(AncStatistics, entries) == 48);
static_assert(sizeof(AncTypeEntry) == 88);
static_assert(sizeof(AncTypeList) == 8812);
static_assert(sizeof(AfdInfo) == 12);
static_assert(offsetof(AfdInfo, afd_code) == 4);
static_assert(offsetof(AfdInfo, aspect) == 8);
static_assert(sizeof(AudioControlInfo) == 472);
static_assert(offsetof(AudioControlInfo, hd_words) == 16);
static_assert(offsetof(AudioControlInfo, sd_counters) == 136);
static_assert(offsetof(AudioControlInfo, sd_area) == 188);
static_assert(offsetof(AncFrameInfo, statistics) == 8);
static_assert(offsetof(AncFrameInfo, types_slot) == 0x5FD8);
static_assert(offsetof(AncFrameInfo, shown_types_slot) == 0x5FDC);
static_assert(offsetof(AncFrameInfo, accumulating_types) == 0x5FE0);
static_assert(offsetof(AncFrameInfo, cursor_on_selected) == 0xA4C4);
static_assert(offsetof(AncFrameInfo, packet_count) == 0xA4E8);
static_assert(offsetof(AncFrameInfo, packets) == 0xA4F0);
static_assert(offsetof(AncFrameInfo, afd) == 0x33260);
static_assert(offsetof(AncFrameInfo, afd) + offsetof(AfdInfo, afd_code) == 0x33264);
static_assert(offsetof(AncFrameInfo, afd) + offsetof(AfdInfo, aspect) == 0x33268);
static_assert(offsetof(AncFrameInfo, audio_control) == 0x3326C);
static_assert(offsetof(AncFrameInfo, dolby_metadata) == 0x33448);
static_assert(offsetof(AncFrameInfo, dolby_metadata_slot) == 0x375C0);
static_assert(offsetof(AncFrameInfo, atc_info) == 0x375C4);
static_assert(offsetof(AncFrameInfo, vpid_info) == 0x377A8);
static_assert(offsetof(AncFrameInfo, hdr_wcg_info) == 0x381D8);
static_assert(sizeof(AncFrameInfo) == 230484);

// AES3 channel status of one embedded channel, as collected from the C bits and split into fields.
struct AesChannelStatus
{
    uint8_t active;             // the channel received samples in this frame
    uint8_t pad1[3];
    int32_t bit_position;       // in the current 192-frame block; -1 until a block start this frame
    int32_t complete_blocks;    // blocks completed in this frame
    uint8_t status_bits[192];   // C bit of each frame of the block
    uint8_t status_bytes[24];   // AES bit 0 of each byte as its most significant bit
    uint8_t professional;
    uint8_t non_audio;
    uint8_t emphasis;
    uint8_t unlocked;
    uint8_t sampling_frequency;
    uint8_t channel_mode;
    uint8_t user_bits;
    uint8_t auxiliary_bits;
    uint8_t word_length;
    uint8_t alignment;
    uint8_t channel_number;
    uint8_t multichannel_mode;
    uint8_t multichannel;
    uint8_t reference;
    uint8_t sampling_frequency_ext;
    uint8_t frequency_scaling;
    uint32_t channel_origin;       // four characters, the first in the most significant byte
    uint32_t channel_destination;
    uint32_t local_sample_address;
    uint32_t time_of_day_address;
    uint8_t reliability;
    uint8_t crcc;
    uint8_t pad262[2];
};

static_assert(sizeof(AesChannelStatus) == 264);
static_assert(offsetof(AesChannelStatus, bit_position) == 4);
static_assert(offsetof(AesChannelStatus, complete_blocks) == 8);
static_assert(offsetof(AesChannelStatus, status_bits) == 12);
static_assert(offsetof(AesChannelStatus, status_bytes) == 204);
static_assert(offsetof(AesChannelStatus, professional) == 228);
static_assert(offsetof(AesChannelStatus, channel_number) == 238);
static_assert(offsetof(AesChannelStatus, multichannel_mode) == 239);
static_assert(offsetof(AesChannelStatus, multichannel) == 240);
static_assert(offsetof(AesChannelStatus, frequency_scaling) == 243);
static_assert(offsetof(AesChannelStatus, channel_origin) == 244);
static_assert(offsetof(AesChannelStatus, channel_destination) == 248);
static_assert(offsetof(AesChannelStatus, local_sample_address) == 252);
static_assert(offsetof(AesChannelStatus, time_of_day_address) == 256);
static_assert(offsetof(AesChannelStatus, reliability) == 260);
static_assert(offsetof(AesChannelStatus, crcc) == 261);
