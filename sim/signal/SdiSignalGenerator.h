#pragma once
// Test-signal frames for the simulated hardware and the recording generator: a complete raw SDI frame
// of a standard, one frame at a time, the same words for the same frame number whatever was built
// before. The ancillary data comes from the SDK's own builder on a Matrix frame (timing references,
// HD line numbers, ST 352 payload identifier, 16 channels of embedded tones with AES3 professional
// channel status, HD audio control packets, listed AFD, CEA-708 CDP, CEA-608 and ancillary timecode
// packets, 625-line teletext); the active lines carry 75 % colour bars (BT.601 for SD, BT.709 for
// HD). What the builder leaves to an output stage is completed here: packet checksums, HD line CRCs,
// and for SD the EDH packets of SMPTE RP 165.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <kvapi/KvMxAudioChannel.h>
#include <kvapi/KvVidStd.h>
#include <kvapi/KvapiResult.h>

#include "signal/SdiSignalContent.h"

class MxAncBuilder;
class MxAncBuildContext;
class MxDataBufAnc;
class MxFrame;
class MxFramePropsSdi;
class SdiSignalCollection;
class CaptionScript;

struct SdiBarLevels
{
    int y, cb, cr; // 10-bit
};

// The EDH of one field: the CRCs of its active picture and its full field (RP 165).
struct SdiEdhCrcs
{
    uint16_t activePicture = 0;
    uint16_t fullField = 0;
};

class SdiSignalGenerator
{
public:
    // Packets the generator lists (DID, SDID).
    static constexpr int kAfdDid = 0x41, kAfdSdid = 0x05;
    static constexpr int kCdpDid = 0x61, kCdpSdid = 0x01;
    static constexpr int kCea608Did = 0x61, kCea608Sdid = 0x02;
    static constexpr int kAtcDid = 0x60, kAtcSdid = 0x60;
    static constexpr int kPayloadIdDid = 0x41, kPayloadIdSdid = 0x01;
    static constexpr int kEdhDid = 0xF4;
    static constexpr int kNumChannels = 16;
    static constexpr int kSampleRate = 48000;
    // The two 625-line teletext lines (a page header and one row of page 100).
    static constexpr int kTeletextLines[2] = {7, 320};

    // A single-link standard with SDI geometry; Valid() is false otherwise.
    explicit SdiSignalGenerator(int vidStd);
    ~SdiSignalGenerator();
    SdiSignalGenerator(const SdiSignalGenerator&) = delete;
    SdiSignalGenerator& operator=(const SdiSignalGenerator&) = delete;

    bool Valid() const { return m_Valid; }
    int VidStd() const { return m_Info.m_VidStd; }
    const KvVidStdInfo& Info() const { return m_Info; }
    // Symbols of one frame.
    int Symbols() const { return m_Info.m_NumSymsPerFrame; }

    // Tones: channel c (0-15) carries a sine of ToneFrequency(c) Hz (default 250 Hz x (c + 1)) at one
    // level for all channels, in dB below full scale (default -18 dBFS). Levels above 0 are taken as 0.
    void SetToneFrequency(int channel, double hz);
    double ToneFrequency(int channel) const;
    void SetToneLevel(double dbfs);
    double ToneLevel() const { return m_LevelDb; }
    // Replaces a channel's tone with given 24-bit samples (as a WAV or raw file from another tool
    // holds them), played from sample 0 and repeated; an empty list brings the tone back.
    void SetChannelSamples(int channel, std::vector<int32_t> samples24);
    // PCM sample n (counted from frame 0 at 48 kHz) of a channel as the generator embeds it: 24
    // significant bits left-aligned in 32, or 20 for SD (what SMPTE ST 272 carries).
    int32_t ToneSample(int channel, int64_t n) const;
    // Samples of the frames before frame n (the standard's 48 kHz cadence).
    int64_t SamplesBefore(int64_t n) const;
    // The AES3 professional channel status of a channel: 48 kHz, no emphasis, the word length
    // embedded, channel origin "ZVRA", CRCC in byte 23.
    KvMxAudioChannelStatus ChannelStatus(int channel) const;

    // Dolby metadata embedded in every frame as DID 0x45 packets: channelPair -1 for the programme-wide
    // stream, else the pair's first channel (0, 2, .., 14). An empty stream sends nothing.
    void SetMetadata(int channelPair, const std::vector<uint8_t>& stream);

    // Called on each frame's words after the picture is painted and before checksums, line CRCs and
    // EDH are completed: what a source adds to the picture (a frame-number burn-in, a link's share of a
    // larger picture) is then covered by them.
    void SetPictureHook(std::function<void(int64_t frame, uint16_t* words)> hook) { m_PictureHook = std::move(hook); }
    // The same with the only picture lines (1-based) the hook paints, which then spares comparing the
    // other picture lines with the raster when the line CRCs are made.
    void SetPictureHook(std::function<void(int64_t frame, uint16_t* words)> hook, std::vector<int> lines)
    {
        m_PictureHook = std::move(hook);
        m_HookLines = std::move(lines);
        m_HookLinesKnown = true;
    }
    // What is painted over the bars of every frame alike (a link's share of a larger picture): made
    // once with the raster, set before the first frame.
    void SetStaticPictureHook(std::function<void(uint16_t* words)> hook) { m_StaticPictureHook = std::move(hook); }
    // Without audio no audio packets are sent (the other links of a quad source, by default).
    void SetAudio(bool on) { m_Audio = on; }
    // What the frames carry beyond the fixed packets; none by default.
    void SetContent(const SdiSignalContent& content);
    const SdiSignalContent& Content() const { return m_Content; }
    // With captions: the script whose pairs the CEA-608 packet (field 1, first word 0x8C) and the CDP
    // (both fields) carry; by default the card's.
    void SetCaptionScript(std::shared_ptr<const CaptionScript> script);

    // Frame number the next call of NextFrame builds; steps by one per frame.
    int64_t FrameNumber() const { return m_FrameNumber; }
    void SetFrameNumber(int64_t n) { m_FrameNumber = n; }

    // Builds frame `FrameNumber()` as 16-bit words (one 10-bit symbol per word) and steps the counter.
    KVAPI_RESULT NextFrame(std::vector<uint16_t>& words);
    // Builds frame n (n >= 0) into `words` (at least Symbols() words).
    KVAPI_RESULT BuildFrame(int64_t n, uint16_t* words, size_t count);
    // The same over `words` that hold a frame this call made before and nobody changed since (a
    // source's working raster): what every frame has alike is not written again.
    KVAPI_RESULT BuildFrameOver(int64_t n, uint16_t* words, size_t count);

    // The eight bars of 75 % bars, left to right: white, yellow, cyan, green, magenta, red, blue, black.
    static SdiBarLevels BarLevels(bool hd, int bar);
    // A black frame of a standard as the SDK fills one (timing references, line numbers, blanking),
    // one 10-bit symbol per word; null when the SDK has none. The last few made are kept.
    static std::shared_ptr<const std::vector<uint16_t>> BlackFrame(int vidStd);
    // The 1-based frame lines of the payload identifier and of the listed packets (field 1).
    int PayloadIdLine() const;
    int PacketLine() const;
    // The 42 bytes of teletext line `line` of frame n (a page header, or row 1 with the frame number).
    static void TeletextBytes(int64_t n, int line, uint8_t (&bytes)[42]);

    // HD: the two CRC words of every line's EAV group, each over the active words of the line before
    // and the first six words of the EAV group (what a serializer sends).
    static void CompleteLineCrcs(const KvVidStdInfo& info, uint16_t* words);
    // The same, taking the CRC state after a line's active words from `referenceStates` wherever the
    // line's active words equal those of `reference` (a raster of the same standard).
    // asReference (when given) gets, per line, 1 where the line's active words equal the reference's.
    // mayDiffer (when given): per line, 0 where the line's active words are known to equal the
    // reference's (not compared).
    static void CompleteLineCrcs(const KvVidStdInfo& info, uint16_t* words, const uint16_t* reference,
                                 const uint32_t* referenceStates, uint8_t* asReference,
                                 const uint8_t* mayDiffer = nullptr);
    // HD, after a frame is built: per line (0-based), 1 where its active words are those every frame
    // has before the ancillary data and the picture hook (empty for SD).
    const std::vector<uint8_t>& ActiveAsTemplate() const { return m_ActiveAsTemplate; }
    // Per line (0-based), the CRC states of the two streams after its active words.
    static std::vector<uint32_t> ActiveCrcStates(const KvVidStdInfo& info, const uint16_t* words);

    // SD: the lines of the EDH packets of fields 1 and 2, and the RP 165 CRCs of a field (1 or 2) of
    // a whole frame; the packet of field 1 carries the previous field's CRCs. {0, 0} for HD.
    static void EdhLines(int vidStd, int& field1, int& field2);
    static SdiEdhCrcs EdhCrcs(const KvVidStdInfo& info, const uint16_t* words, int field);
    // Writes an EDH packet ending right before the SAV of a line, with the CRCs flagged valid when
    // given; false when that room is not blanking (or, with replace, an EDH packet).
    static bool InsertEdhPacket(const KvVidStdInfo& info, uint16_t* words, int line, const SdiEdhCrcs* crcs,
                                bool replace);

    // Copies an ancillary area of a Matrix frame into the lines of a raw 16-bit frame (toRaw), or
    // the lines of a raw frame into the area: fixed-stride areas without timing references, HD luma
    // in stream 0 and chroma in stream 1. KVAPI_E_INVALID_BUF when the area does not fit the frame.
    static KVAPI_RESULT CopyArea(const KvVidStdInfo& info, const MxFramePropsSdi& props, MxDataBufAnc& area,
                                 uint16_t* words, bool toRaw);

private:
    KVAPI_RESULT BuildWords(int64_t n, uint16_t* words, bool over);
    KVAPI_RESULT BuildFrame(int64_t n, uint16_t* words, size_t count, bool over);
    KVAPI_RESULT PrepareFrame(int64_t n);
    void PaintBars(uint16_t* words) const;
    void CompleteChecksums(MxDataBufAnc& area) const;

    bool InsertEdh(uint16_t* words, int line, const SdiEdhCrcs* crcs) const;
    void MeasureDataBlocks();

    KvVidStdInfo m_Info{};
    bool m_Valid = false;
    int64_t m_FrameNumber = 0;
    double m_ToneHz[kNumChannels] = {};
    double m_LevelDb = -18.0;
    std::vector<int32_t> m_Samples[kNumChannels];

    std::unique_ptr<SdiSignalCollection> m_pCollection;
    std::unique_ptr<MxFrame> m_pFrame;
    std::unique_ptr<MxAncBuilder> m_pBuilder;
    std::unique_ptr<MxAncBuildContext> m_pHancCtx, m_pVancCtx;
    std::vector<uint16_t> m_Udw; // user words of the listed packets, per frame
    std::vector<std::vector<uint8_t>> m_Metadata; // by SDID - 1
    // Audio data packets each cadence position sends per group (data block numbers are counted over
    // all frames before, so that a frame's packets do not depend on the frames built before it).
    std::vector<std::vector<int>> m_PacketsPerFrame;
    // SD: the field-2 CRCs of the frame built last, for the next frame's field-1 EDH packet.
    int64_t m_LastEdhFrame = -1;
    SdiEdhCrcs m_LastField2{};
    std::vector<uint16_t> m_Scratch;
    std::vector<uint16_t> m_Template; // black raster with the bars, made on the first frame
    std::vector<uint32_t> m_TemplateCrcs; // HD: ActiveCrcStates of the template
    std::vector<uint8_t> m_ActiveAsTemplate;
    std::vector<uint8_t> m_MayDiffer;     // HD, per line: active words a frame may change
    std::vector<int> m_HookLines;
    bool m_HookLinesKnown = false;
    std::function<void(int64_t, uint16_t*)> m_PictureHook;
    std::function<void(uint16_t*)> m_StaticPictureHook;
    bool m_Audio = true;
    SdiSignalContent m_Content;
    std::shared_ptr<const CaptionScript> m_Captions;
};

// Symbol-width conversions of a 16-bit frame for recordings: 8-bit (the 8 most significant bits) and
// 10-bit packed least significant bit first, padded with zeros to `bytes`.
std::vector<uint8_t> SdiWordsTo8Bit(const std::vector<uint16_t>& words);
std::vector<uint8_t> SdiWordsTo10Bit(const std::vector<uint16_t>& words, size_t bytes);
std::vector<uint8_t> SdiWordsTo16Bit(const std::vector<uint16_t>& words, size_t bytes);
