#pragma once
// Per-row configuration of a Matrix process: which sections (raw SDI, video, audio, ancillary data)
// the row delivers and how they are laid out. The application fills one per row; the engine keeps a
// reference-counted copy that it resolves against the row's video standard when it starts.

#include <cstdint>
#include <vector>

// One audio channel the row delivers (also the row's default channel entry).
struct KvMxRowConfigChannel
{
    int m_Index = 0;        // channel number 0..31 over the SDI audio groups
    int m_Extract = 0;      // receive side: non-zero takes the channel's samples into the frame
    int m_PacketMode = 1;   // receive: 1 keeps the group's audio packets listed; transmit: non-zero = not embedded
    int m_DeliveryMode = 0; // 0 linear PCM only, 1 every AES word as received, 2 non-PCM data only
};

// The raw sub-record of a row configuration (what a raw transfer needs).
struct KvMxRawConfig
{
    int m_RawSymbolFormat = 1;   // pixel-format code of the raw words: 0 8-bit, 1 10-bit packed, 2 16-bit, ...
    int m_RawStartLine = 1;      // first frame line, 1-based
    int m_RawNumLines = -1;      // -1: to the last line of the frame
    int m_RawLineAlignment = -1; // line stride alignment in bytes; -1: lines packed
};

// The video sub-record of a row configuration.
struct KvMxVideoConfig
{
    int m_StartLine1 = 1;     // first line of field 1, 1-based within the field's active lines
    int m_NumLines1 = -1;     // -1: to the field's last active line
    int m_StartLine2 = 1;
    int m_NumLines2 = -1;
    int m_Scaling = 1;        // 1 full size, 2 half width and height, 3 quarter
    int m_LineAlignment = -1; // bytes; -1: none
    int m_BufAlignment = -1;  // bytes; -1: none
    int m_PixelFormat = 0;    // MxPixelFormat code
    bool m_VideoFlag = false; // passed to the engine
};

// A selectable kind of ancillary data and its mode.
struct KvMxRowConfigAncKind
{
    bool m_Enable = false;
    int m_Mode = 1;
};

// Replacement for the two payload identifiers the engine inserts (first entry of the list).
struct KvMxPayloadIdPair
{
    int m_PayloadId1 = 0;
    int m_PayloadId2 = 0;
};
static_assert(sizeof(KvMxPayloadIdPair) == 8);

struct KvMxRowConfigAnc
{
    bool m_All = false;   // every kind counts as selected
    int m_Reserved = 0;   // passed to the engine
    KvMxRowConfigAncKind m_Packets{false, 1};     // kind 1: ancillary-data packets; mode 0 lets the
                                                  // application add and delete packets
    KvMxRowConfigAncKind m_SdLineData{false, 1};  // kind 2: two SD VBI lines kept as bit strings
    int m_SdLine1 = -1;                           // -1: automatic (19 on 625 lines, 11 on 525 lines)
    int m_SdLine2 = -1;                           // -1: automatic (332 on 625 lines, 274 on 525 lines)
    KvMxRowConfigAncKind m_LineData625{false, 2}; // kind 3: line-data video buffers of 625i50
    KvMxRowConfigAncKind m_LineData525{false, 2}; // kind 4: line-data video buffers of 525i59.94
    KvMxRowConfigAncKind m_Teletext{false, 2};    // kind 5: teletext lines of 625i50
    std::vector<KvMxPayloadIdPair> m_PayloadIds;  // first entry replaces the inserted payload identifiers
    bool m_NoPayloadId = false;                   // insert no payload identifier

    // Kinds numbered 1..5 as the engines refer to them; null for another number.
    const KvMxRowConfigAncKind* Kind(int n) const;
    KvMxRowConfigAncKind* Kind(int n);
    // The kind is selected, either by its own flag or through m_All.
    bool IsSelected(int n) const;
};

// The raw and video sub-records are bases, so their fields read as the row's own
// (cfg.m_StartLine1) and a sub-record is handed on without a copy.
class KvMxRowConfig : public KvMxRawConfig, public KvMxVideoConfig
{
public:
    KvMxRowConfig() = default;
    KvMxRowConfig(const KvMxRowConfig&) = default;
    KvMxRowConfig& operator=(const KvMxRowConfig&) = default;
    virtual ~KvMxRowConfig() = default;

    bool m_Enable = false;
    int m_NumFrames = 1;     // frames a callback sees: the current one plus m_NumFrames - 1 earlier ones
    int m_Reserved = 0;      // passed to the engine
    bool m_RawMode = false;  // deliver the raw SDI words of the selected lines
    int m_RawFormat = 0;     // passed to the engine with the raw section
    // raw sub-record: m_RawSymbolFormat, m_RawStartLine, m_RawNumLines, m_RawLineAlignment (base)
    bool m_VideoEnable = false;
    // video sub-record: m_StartLine1 .. m_VideoFlag (base)
    bool m_AudioEnable = false;
    int m_AudioPar1 = 0;     // the row's default channel entry: channel index,
    bool m_AudioFlag = false; // extract flag,
    int m_AudioPar2 = 1;     // packet mode,
    int m_AudioPar3 = 0;     // delivery mode
    std::vector<KvMxRowConfigChannel> m_AudioChannels;
    bool m_AncEnable = false;
    KvMxRowConfigAnc m_Anc;

    const KvMxRawConfig& RawConfig() const { return *this; }
    KvMxRawConfig& RawConfig() { return *this; }
    const KvMxVideoConfig& VideoConfig() const { return *this; }
    KvMxVideoConfig& VideoConfig() { return *this; }

    // The channel entry that follows m_AudioEnable, as used for channels without an entry of their own.
    KvMxRowConfigChannel DefaultChannel() const;
    // The entry of m_AudioChannels for channel `index`, else the default entry (also without audio).
    KvMxRowConfigChannel ChannelEntry(int index) const;

    // Line `line` of field 1 (field 1) or field 2 (any other value) lies in the selected video lines.
    // Meant for a resolved configuration.
    bool IsLineSelected(int field, int line) const;

    // The row delivers ANC and the first kind (packets) is in mode 0: the application may edit packets.
    bool AncPacketsEditable() const { return m_AncEnable && m_Anc.m_Packets.m_Mode == 0; }
};
