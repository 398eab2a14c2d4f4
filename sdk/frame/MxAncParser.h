#pragma once
// The receive side of a Matrix frame's ancillary data: the parser walks the HANC or VANC area of one
// link, line by line, lists every packet in the link's packet table, takes embedded audio (SMPTE ST
// 272 for SD, ST 299 for HD and 3G) into the frame's channel buffers, reads HD audio control packets,
// keeps each audio group aligned with the 48 kHz cadence and, for SD, captures two bit-coded VBI lines
// and slices 625-line teletext.
//
// The words come from a device (or a file), so every read is bounded by the area's words: a damaged
// area gives KVAPI_E_OUT_OF_SYNC, a malformed audio packet is skipped and counted, and nothing is
// written outside the frame's records.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvapiResult.h>

#include "frame/MxAncArea.h"
#include "frame/MxAncDidInfo.h"
#include "frame/MxAncToc.h"
#include "frame/MxAncWordSearch.h"
#include "frame/MxAudioStatusWordParser.h"
#include "video/MxFramePropsSdi.h"

class IMxFrame;
class MxAncDidInfo;
class MxDataBufAnc;
class MxDataBufAudio;

// One audio group of a link as the parser follows it from frame to frame.
struct MxAncAudioGroupState
{
    int m_Channels[4] = {};  // frame channel indexes: base + 4 x group + 0..3
    int m_DataDid = 0;
    int m_ControlDid = 0;
    int m_KeepPackets = 0;   // 1: the group's packets stay listed in the packet table
    int m_ControlSeen = 0;
    int m_FrameNumber = -1;  // AF word of the last control packet
    int m_SampleRate = -1;
    int m_Synchronous = 1;
    int m_ActiveChannels = 0;
    int m_CadenceLocked = 0;
    int m_CadencePosition = 1; // 1-based position in the 48 kHz cadence
};

// Per-line flags of the parse context (4 bytes per line).
inline constexpr int MX_ANC_PARSE_LINE_DATA_1 = 0;
inline constexpr int MX_ANC_PARSE_LINE_DATA_2 = 1;
inline constexpr int MX_ANC_PARSE_TELETEXT = 3;

// What the parser keeps for one link. The engine owns one per link and attaches it to each frame.
class MxAncParseContext
{
public:
    // Binds the context to a frame and an area: the link's packet table, the audio buffers, the word
    // memory and the teletext list are the frame's. Initialises the context on first use.
    // KVAPI_E_INTERNAL when the frame has no row configuration or data parts.
    KVAPI_RESULT Attach(IMxFrame* frame, MxDataBufAnc* area);
    // The same with the lists given (no teletext list: teletext is then not sliced).
    KVAPI_RESULT Attach(IMxFrame* frame, MxDataBufAnc* area, MxAncToc* toc, std::vector<MxDataBufAudio*>* audioBufs,
                        MxAncWordMemory* wordMemory);
    // Group records and per-line flags for a standard, row and link; KVAPI_E_NO_VIDSTD without a
    // standard.
    KVAPI_RESULT Init(const MxFramePropsSdi& props, const KvMxRowConfig& config, int link);
    bool IsInitialised() const { return m_Initialised; }

    uint8_t LineFlag(int line, int which) const;

    int m_Line = 1;
    int m_Stream = -1;
    bool m_Trs = false;
    std::vector<uint8_t> m_LineFlags; // 4 per line, index line - 1
    int m_ChannelBase = 0;
    int m_ChannelsPerLink = 0;
    std::vector<MxAncAudioGroupState> m_Groups;

    IMxFrame* m_pFrame = nullptr;
    MxDataBufAnc* m_pArea = nullptr;
    MxAncToc* m_pToc = nullptr;
    std::vector<MxDataBufAudio*>* m_pAudioBufs = nullptr;
    MxAncWordMemory* m_pWordMemory = nullptr;
    std::vector<MxTeletextLine>* m_pTeletext = nullptr;
    bool m_Initialised = false;

    // From the row configuration: whether ordinary packets are listed, and the packets' mode.
    bool m_Store = false;
    int m_AncMode = 1;

    // Audio packets left undecoded because their group or channels lie outside this link's records,
    // and audio packets of a wrong shape; both are skipped, never fatal.
    uint32_t m_NumForeignAudioPackets = 0;
    uint32_t m_NumBadAudioPackets = 0;

    // The first channel buffer of each four-channel set, by set (kFirstChannelUnknown: not yet looked
    // up); cleared when a parse of an area or a line begins, as the buffers may change between them.
    static constexpr int kFirstChannelUnknown = -2;
    int m_FirstChannels[8] = {kFirstChannelUnknown, kFirstChannelUnknown, kFirstChannelUnknown, kFirstChannelUnknown,
                              kFirstChannelUnknown, kFirstChannelUnknown, kFirstChannelUnknown, kFirstChannelUnknown};
    void ForgetFirstChannels()
    {
        for (int& c : m_FirstChannels)
            c = kFirstChannelUnknown;
    }

private:
    KVAPI_RESULT InitFromFrame();
};

class MxAncParser
{
public:
    // An SD parser for standards of 625 lines or fewer, else an HD parser; null when out of memory or
    // without a standard.
    static MxAncParser* Create(const MxFramePropsSdi& props);
    virtual ~MxAncParser() = default;
    MxAncParser(const MxAncParser&) = delete;
    MxAncParser& operator=(const MxAncParser&) = delete;

    // Initialises a context that is not yet initialised.
    KVAPI_RESULT PrepareContext(MxAncParseContext& ctx, const KvMxRowConfig& config, int link);

    // The whole area of the attached context, then the cadence update. 0 or the first failure.
    virtual KVAPI_RESULT Parse(MxAncParseContext& ctx);
    virtual KVAPI_RESULT PostProcess(MxAncParseContext& ctx);
    // One fixed-stride line of the context's current line: SD (words, -, length), HD (chroma, luma,
    // words of both streams).
    virtual KVAPI_RESULT ParseLine(MxAncParseContext& ctx, uint16_t* first, uint16_t* second,
                                   int length);
    virtual void UpdateAudioCadence(MxAncParseContext& ctx);

    const MxFramePropsSdi& GetProps() const { return m_Props; }
    bool IsHd() const { return m_Family == 1; }

protected:
    MxAncParser(const MxFramePropsSdi& props, int family)
        : m_Props(props), m_Family(family), m_LevelB(props.IsLevelB()), m_FindFixed(MxAncChooseFindFixed(CpuFeatures())),
          m_LineSteps(props), m_NumLines(props.GetNumLines()), m_DidTable(MxAncDidInfoTable::Get())
    {
    }

    virtual KVAPI_RESULT ParseFrame(MxAncParseContext& ctx) = 0;
    virtual KVAPI_RESULT ParseLineWords(MxAncParseContext& ctx, uint16_t* first, uint16_t* second,
                                        int length) = 0;
    virtual KVAPI_RESULT ParseAudioData(MxAncParseContext& ctx, MxAncTocEntry& entry, const MxAncDidInfo& info) = 0;
    virtual KVAPI_RESULT ParseAudioControl(MxAncParseContext& ctx, MxAncTocEntry& entry,
                                           const MxAncDidInfo& info) = 0;

    // How a scan of [pos, end) stopped.
    enum class Stop { End, Trs, EndMarker };
    // Finds and dispatches the packets of [pos, end). On success `pos` is on the timing reference or
    // end marker that stopped the scan (Stop::Trs, Stop::EndMarker), or at or past `end` (Stop::End).
    // KVAPI_E_OUT_OF_SYNC for a packet that runs past `end`.
    KVAPI_RESULT Scan(MxAncParseContext& ctx, uint16_t* words, int& pos, int end, Stop& stop);
    // The first channel buffer of an audio packet's four channels, checked against the link's
    // channels; -1 when they lie outside.
    int FirstChannel(MxAncParseContext& ctx, int didFirstChannel) const;
    int LookUpFirstChannel(const MxAncParseContext& ctx, int didFirstChannel) const;
    void StoreSample(MxAncParseContext& ctx, int channel, uint32_t subframe) const;
    // The line after `line` in an area: the next line of the frame, or for a VANC area the next
    // vertical-blanking line.
    int NextLine(const MxAncParseContext& ctx, int line) const;
    // Sets the current line (and for 3G level B the link's streams).
    void SetLine(MxAncParseContext& ctx, int line, bool luma) const;

    MxFramePropsSdi m_Props;
    int m_Family; // 0 SD, 1 HD
    bool m_LevelB;
    MxAudioStatusWordParser m_StatusParser;
    MxAncFindFixedFn m_FindFixed;
    MxAncLineSteps m_LineSteps;
    int m_NumLines; // of the standard, asked on every line
    const MxAncDidInfoTable& m_DidTable;

private:
    KVAPI_RESULT Dispatch(MxAncParseContext& ctx, uint16_t* packet, int numWords, bool& resumeAtDid);
};

class MxSdAncParser : public MxAncParser
{
public:
    explicit MxSdAncParser(const MxFramePropsSdi& props) : MxAncParser(props, 0) {}

protected:
    KVAPI_RESULT ParseFrame(MxAncParseContext& ctx) override;
    KVAPI_RESULT ParseLineWords(MxAncParseContext& ctx, uint16_t* first, uint16_t* second,
                                int length) override;
    KVAPI_RESULT ParseAudioData(MxAncParseContext& ctx, MxAncTocEntry& entry, const MxAncDidInfo& info) override;
    KVAPI_RESULT ParseAudioControl(MxAncParseContext& ctx, MxAncTocEntry& entry, const MxAncDidInfo& info) override;

private:
    KVAPI_RESULT WalkTrs(MxAncParseContext& ctx, uint16_t* words, int numWords);
    KVAPI_RESULT CaptureLineData(MxAncParseContext& ctx, const uint16_t* words, int length, int record) const;
};

class MxHdAncParser : public MxAncParser
{
public:
    explicit MxHdAncParser(const MxFramePropsSdi& props) : MxAncParser(props, 1) {}

protected:
    KVAPI_RESULT ParseFrame(MxAncParseContext& ctx) override;
    KVAPI_RESULT ParseLineWords(MxAncParseContext& ctx, uint16_t* first, uint16_t* second,
                                int length) override;
    KVAPI_RESULT ParseAudioData(MxAncParseContext& ctx, MxAncTocEntry& entry, const MxAncDidInfo& info) override;
    KVAPI_RESULT ParseAudioControl(MxAncParseContext& ctx, MxAncTocEntry& entry, const MxAncDidInfo& info) override;

private:
    KVAPI_RESULT WalkStream(MxAncParseContext& ctx, uint16_t* words, int numWords, bool luma);
    // One HANC line from its EAV: reads the line number and scans the packets; `pos` ends on what
    // stopped the scan.
    KVAPI_RESULT ParseHancLine(MxAncParseContext& ctx, uint16_t* words, int& pos, int end, bool luma, Stop& stop);
};
