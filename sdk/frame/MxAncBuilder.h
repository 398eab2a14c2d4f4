#pragma once
// The transmit side of a Matrix frame's ancillary data: the builder rewrites the HANC or VANC area of
// one link for the card, line by line: timing references, the SMPTE ST 352 payload identifier,
// embedded audio (SMPTE ST 299 data and control packets for HD and 3G, ST 272 data packets for SD),
// the packets listed in the link's packet table, SD line-data and teletext lines, and blanking fill.
//
// Checksum words carry 0x0CC and the line-CRC words of an HD EAV 0x200: the output stage completes
// both before the words go out. Nothing is written past a line's end: a packet that does not fit is
// left out and counted, and audio samples that do not fit wait for the following lines.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvapiResult.h>

#include "frame/MxAncArea.h"
#include "frame/MxAncToc.h"
#include "frame/MxAudioStatusWordParser.h"
#include "video/MxFramePropsSdi.h"
#include "video/MxVidStdPropsSdi.h"

class IMxFrame;
class MxAncDidInfoAudio;
class MxAncBuildContext;
class MxDataBufAnc;
class MxDataBufAudio;

// Per-line flags of the build context (6 bytes per line).
inline constexpr int MX_ANC_BUILD_AUDIO = 0;       // audio data may be embedded on the line
inline constexpr int MX_ANC_BUILD_CONTROL = 1;     // audio control packets go on the line
inline constexpr int MX_ANC_BUILD_LINE_DATA_1 = 2; // first SD line-data line
inline constexpr int MX_ANC_BUILD_LINE_DATA_2 = 3; // second SD line-data line
inline constexpr int MX_ANC_BUILD_PAYLOAD_ID = 4;
inline constexpr int MX_ANC_BUILD_TELETEXT = 5;    // 625i50 teletext line

class MxAncBuilder
{
public:
    // One channel of an audio group while a frame is embedded.
    struct MxAudioChannelEmbedState
    {
        const KvMxAudioChannel* m_pChannel = nullptr;
        std::vector<uint32_t> m_Samples; // this frame's subframe words, sized once
        int m_Read = 0;
        int m_Remaining = 0;
        int m_StatusBit = 0; // channel-status bit of the next sample, 0..191, kept across frames
    };

    // An SD builder for standards of 625 lines or fewer, else an HD builder; null when out of memory
    // or without a standard.
    static MxAncBuilder* Create(const MxFramePropsSdi& props);
    virtual ~MxAncBuilder() = default;
    MxAncBuilder(const MxAncBuilder&) = delete;
    MxAncBuilder& operator=(const MxAncBuilder&) = delete;

    // The whole area of the attached context; the area's data size becomes the words written.
    // KVAPI_E_NO_VIDSTD, KVAPI_E_NOT_INITIALIZED or KVAPI_E_INVALID_BUF.
    KVAPI_RESULT Build(MxAncBuildContext& ctx);
    // Takes this frame's audio of the link's enabled services: once per frame, before the HANC lines.
    void PrepareAudioEmbedding(MxAncBuildContext& ctx);

    // The context's current line: SD (words, -, length), HD (luma, chroma, words of both streams).
    virtual KVAPI_RESULT BuildLine(MxAncBuildContext& ctx, uint16_t* first, uint16_t* second, int length) = 0;
    virtual KVAPI_RESULT BuildFrame(MxAncBuildContext& ctx) = 0;

    // A subframe word of a 32-bit PCM sample: bits 4-27 the sample's upper 24 bits, C bit 30,
    // parity bit 31 over bits 4-31, Z (bit 3) with blockStart. Returns 0; `out` may not be null.
    int EncodeAudioSample(int channel, bool blockStart, bool cBit, const int32_t* sample, uint32_t* out) const;

    const MxFramePropsSdi& GetProps() const { return m_Props; }
    bool IsHd() const { return m_Family == 1; }

protected:
    MxAncBuilder(const MxFramePropsSdi& props, int family);

    // Listed packets of the current line and the stream, then blanking to `end`.
    virtual void InsertTocPackets(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int kind, int stream);
    virtual void FillBlanking(uint16_t*& pos, uint16_t* end, bool luma) = 0;
    virtual void EmbedAudio(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream) = 0;
    virtual void WriteAudioControl(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream);
    void InsertPayloadId(uint16_t*& pos, uint16_t* end, uint32_t value);
    virtual void InsertPayloadIdIfDue(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream);
    static void WriteTrsPrefix(uint16_t*& pos);
    virtual void WriteEav(uint16_t*& pos, uint16_t* end, int line) = 0;
    void WriteSav(uint16_t*& pos, uint16_t* end, int line);

    // Copies the listed packets of the current line and stream that fit; the cursor of (kind, luma).
    void InsertListedPackets(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int kind, int stream);
    // One HANC line of a stream: EAV, payload identifier, audio, listed packets, fill, SAV.
    void BuildHancLine(uint16_t*& pos, uint16_t* lineEnd, MxAncBuildContext& ctx, int stream);
    // Samples a group may send on the current line.
    int LineQuota(const MxAncBuildContext& ctx, int group) const;
    // The line after `line` in an area (VANC areas hold the vertical-blanking lines only).
    int NextLine(const MxAncBuildContext& ctx, int line) const;
    // Every line of the area, one stride apart in each stream (second null for SD), by BuildLine.
    KVAPI_RESULT BuildLines(MxAncBuildContext& ctx, uint16_t* first, uint16_t* second, int capacity, int stride);
    int XyzWord(int line, bool eav) const
    {
        if (line >= 1 && static_cast<size_t>(line) * 2 <= m_Xyz.size())
            return m_Xyz[static_cast<size_t>(line - 1) * 2 + (eav ? 1 : 0)];
        return m_Props.GetXyzWord(line, eav);
    }
    static bool IsLuma(int stream) { return stream == 2 || stream == 8; }

    MxFramePropsSdi m_Props;
    int m_Family; // 0 SD, 1 HD
    bool m_LevelB;
    MxAudioStatusWordParser m_StatusParser;
    std::vector<uint16_t> m_Xyz; // per line: SAV XYZ, EAV XYZ
    MxAncLineSteps m_LineSteps;
};

class MxSdAncBuilder : public MxAncBuilder
{
public:
    explicit MxSdAncBuilder(const MxFramePropsSdi& props) : MxAncBuilder(props, 0) {}

    KVAPI_RESULT BuildLine(MxAncBuildContext& ctx, uint16_t* first, uint16_t* second, int length) override;
    KVAPI_RESULT BuildFrame(MxAncBuildContext& ctx) override;

protected:
    void InsertTocPackets(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int kind, int stream) override;
    void FillBlanking(uint16_t*& pos, uint16_t* end, bool luma) override;
    void EmbedAudio(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream) override;
    void WriteEav(uint16_t*& pos, uint16_t* end, int line) override;

private:
    // The VANC content of the current line: a line-data line, a teletext line or listed packets.
    void BuildVancLine(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx);
    const MxSdLineData* LineDataFor(const MxAncBuildContext& ctx, int line) const;
};

class MxHdAncBuilder : public MxAncBuilder
{
public:
    explicit MxHdAncBuilder(const MxFramePropsSdi& props) : MxAncBuilder(props, 1) {}

    KVAPI_RESULT BuildLine(MxAncBuildContext& ctx, uint16_t* first, uint16_t* second, int length) override;
    KVAPI_RESULT BuildFrame(MxAncBuildContext& ctx) override;

protected:
    void FillBlanking(uint16_t*& pos, uint16_t* end, bool luma) override;
    void EmbedAudio(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream) override;
    void WriteAudioControl(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream) override;
    void InsertPayloadIdIfDue(uint16_t*& pos, uint16_t* end, MxAncBuildContext& ctx, int stream) override;
    void WriteEav(uint16_t*& pos, uint16_t* end, int line) override;
    static void WriteEndMarker(uint16_t*& pos);

private:
    void WriteAudioPacket(uint16_t*& pos, MxAncBuildContext& ctx, int group);
    // The luma and chroma streams of a line (link B's on the other lines of a level-B frame).
    void StreamsOf(const MxAncBuildContext& ctx, int line, int& luma, int& chroma) const;

};

// One audio group of a link while frames are embedded.
struct MxAudioGroupEmbedState
{
    bool m_Enabled = false;
    const MxAncDidInfoAudio* m_pDataDid = nullptr;
    const MxAncDidInfoAudio* m_pControlDid = nullptr;
    int m_Dbn = 1;             // data block number 1..255, kept across frames
    int m_CadencePos = -1;     // 1-based, -1 until known this frame
    int64_t m_FrameNumber = 0;
    int m_SampleRate = 48000;
    int m_ChannelMask = 0;     // bit k: channel k of the group has samples this frame
    MxAncBuilder::MxAudioChannelEmbedState m_Channels[4];
    double m_Clock = 0.0;      // next sample's position, in words of one stream from the cadence start
    double m_Period = 0.0;     // words per 48 kHz sample
    int m_WordsPerLine = 0;    // of one stream
    uint64_t m_LineReciprocal = 0; // of m_WordsPerLine, for the clock's place in a line
    double m_Limit = 0.0;      // end of the current line on the same clock
    int m_ToSend = 0;          // samples of this frame still to send
    int m_LineQuota = 0;       // samples still allowed on the current line
};

// What the builder keeps for one link. The engine owns one per link and attaches it to each frame.
class MxAncBuildContext
{
public:
    // Binds the context to a frame and an area: packet table, audio buffers, services and teletext
    // list are the frame's. Initialises the context on first use (KVAPI_E_INTERNAL when the frame has
    // no row configuration or data parts); afterwards only the cursors, the line and the level-B phase
    // are reset.
    KVAPI_RESULT Attach(IMxFrame* frame, MxDataBufAnc* area);
    KVAPI_RESULT Attach(IMxFrame* frame, MxDataBufAnc* area, MxAncToc* toc, std::vector<MxDataBufAudio*>* audioBufs,
                        KvFixedVector<KvMxAudioService>* services, std::vector<MxTeletextLine>* teletext);
    // Group records, per-line flags and payload identifiers for a standard, row and link.
    // KVAPI_E_NO_VIDSTD without a standard. explicitBuffers: no payload identifier is inserted.
    KVAPI_RESULT Init(const MxVidStdPropsSdi& props, const KvMxRowConfig& config, int link, bool explicitBuffers);
    bool IsInitialised() const { return m_Initialised; }

    // Inline: asked several times on every line of every frame.
    uint8_t LineFlag(int line, int which) const
    {
        const size_t i = static_cast<size_t>(line - 1) * 6 + static_cast<size_t>(which);
        return (line >= 1 && i < m_LineFlags.size()) ? m_LineFlags[i] : 0;
    }

    bool m_Initialised = false;
    int m_Link = 0;
    std::vector<uint8_t> m_LineFlags; // 6 per line, index line - 1

    IMxFrame* m_pFrame = nullptr;
    MxDataBufAnc* m_pArea = nullptr;
    MxAncToc* m_pToc = nullptr;
    std::vector<MxDataBufAudio*>* m_pAudioBufs = nullptr;
    KvFixedVector<KvMxAudioService>* m_pServices = nullptr;
    std::vector<MxTeletextLine>* m_pTeletext = nullptr; // null: no teletext is sent

    int m_Line = 1;
    int m_Stream = -1;
    bool m_Trs = false;
    int m_LevelBPhase = 0;           // parity of the frame number
    size_t m_Cursors[4] = {};        // HANC luma, HANC chroma, VANC luma, VANC chroma
    uint32_t m_PayloadIds[2] = {};   // link A (and every other link), link B of level B
    std::vector<MxAudioGroupEmbedState> m_Groups;
    int m_ChannelBase = 0;
    int m_ChannelsPerLink = 0;
    double m_ClockOrigin = 0.0;
    bool m_TeletextAllowed = false;
    int m_SdLineDataMode = 1;
    int64_t m_WordsWritten = 0;      // over all streams, by the last build

    // Left out for lack of room: audio data packets (their samples wait for a later line), audio
    // samples the frame ended with, and listed packets.
    uint32_t m_NumAudioPacketsDeferred = 0;
    uint32_t m_NumAudioSamplesLost = 0;
    uint32_t m_NumPacketsLeftOut = 0;

private:
    KVAPI_RESULT Bind(IMxFrame* frame, MxDataBufAnc* area, MxAncToc* toc, std::vector<MxDataBufAudio*>* audioBufs,
                      KvFixedVector<KvMxAudioService>* services, std::vector<MxTeletextLine>* teletext,
                      bool explicitBuffers);
    void ResetForFrame(IMxFrame* frame);
};
