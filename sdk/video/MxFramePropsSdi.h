#pragma once
// The geometry of one SDI frame of a video standard: frame rate and period, words per line in each
// part of the line, the line ranges of the fields and the 48 kHz audio cadence. A 2160-line standard
// keeps its own code but the 1080-line geometry of one of its links.
//
// Symbol counts are 10-bit words of both interleaved streams together (Y and C for HD, the single
// multiplexed stream for SD). Line numbers are 1-based from the first line of the frame. A plain
// copyable value; an object without a standard answers every query with 0, -1 or false.

#include <cstdint>
#include <vector>

#include <kvapi/KvFraction.h>

// Line ranges of one field.
struct MxSdiField
{
    int m_FirstLine = -1;
    int m_LastLine = -1;
    int m_FirstActiveLine = -1;
    int m_LastActiveLine = -1;
    int m_SwitchingLine = -1; // -1 when the field has none
};

// One frame of the 48 kHz audio cadence.
struct MxAudioCadenceEntry
{
    int m_NumSamples = 0;        // samples of the frame
    int m_MaxSamplesPerLine = 0; // most samples a single line of the frame carries
};

class MxFramePropsSdi
{
public:
    MxFramePropsSdi() = default;
    explicit MxFramePropsSdi(int vidStd) { SetVidStd(vidStd); }
    MxFramePropsSdi(const MxFramePropsSdi&) = default;
    MxFramePropsSdi& operator=(const MxFramePropsSdi&) = default;
    MxFramePropsSdi(MxFramePropsSdi&&) = default;
    MxFramePropsSdi& operator=(MxFramePropsSdi&&) = default;
    virtual ~MxFramePropsSdi() = default;

    // Loads the geometry of a standard (48..87). False, leaving no standard, for anything else.
    bool SetVidStd(int vidStd);
    // Drops the standard; the other fields stay but are no longer answered.
    void Invalidate() { m_VidStd = -1; }

    bool IsValid() const { return m_VidStd != -1; }
    int GetVidStd() const { return m_VidStd; }

    // Frame rate as a reduced fraction (0/1 without a standard) and the frame period in nanoseconds,
    // rounded up.
    int32_t GetRateNum() const { return m_RateNum; }
    int32_t GetRateDen() const { return m_RateDen; }
    KvFraction32 GetFrameRate() const { return KvFraction32{m_RateNum, m_RateDen}; }
    double GetFps() const { return m_RateNum == 0 ? 0.0 : static_cast<double>(m_RateNum) / m_RateDen; }
    int32_t GetFramePeriodNs() const { return m_FramePeriodNs; }

    // Words per line in each part of the line.
    int GetNumEavSymbols() const { return m_NumEav; }
    int GetNumSavSymbols() const { return m_NumSav; }
    int GetNumHancSymbols(bool withTimingRefs) const;
    int GetNumActiveSymbols() const { return m_NumActive; }
    int GetNumSymbolsPerLine() const { return m_NumEav + m_NumHanc + m_NumSav + m_NumActive; }
    int GetNumSymbolsPerFrame() const { return CountLines() * GetNumSymbolsPerLine(); }

    // Field line ranges; field is 1 or 2. -1 for a field the standard lacks, or without a standard.
    int GetFirstLine(int field) const;
    int GetLastLine(int field) const;
    int GetFirstActiveLine(int field) const;
    int GetLastActiveLine(int field) const;
    const std::vector<MxSdiField>& GetFields() const { return m_Fields; }

    int CountLines() const; // lines of every field record, even after Invalidate
    int GetNumLines() const { return IsValid() ? CountLines() : 0; }
    // Field mask: bit 0 field 1, bit 1 field 2.
    int GetNumActiveLines(int fieldMask) const;
    int GetNumVBlankLines(int fieldMask) const;
    int GetNumSwitchingLines() const;

    // -1 without a standard or for a line outside the frame; else the field (1 or 2) of the line.
    int GetFieldOfLine(int line) const;
    bool IsActiveLine(int line) const;
    bool IsVBlankLine(int line) const;
    bool IsSwitchingLine(int line) const;
    // The 10-bit timing-reference status word (XYZ) of a line's EAV or SAV, with its protection bits.
    int GetXyzWord(int line, bool eav) const;

    // Words per second of one stream (-1/1 without a standard) and words per 48 kHz audio sample.
    KvFraction GetWordClock() const;
    KvFraction GetWordsPerAudioSample() const;

    bool IsHd() const { return IsValid() && CountLines() > 625; }
    bool IsSd() const { return IsValid() && CountLines() <= 625; }
    bool Is3g() const;
    bool IsLevelB() const;
    bool Is4k() const;
    bool IsFractionalRate() const { return IsValid() && m_RateDen == 1001; }
    bool HasTwoFields() const { return IsValid() && m_Fields.size() == 2; }
    bool IsPsf() const;

    // Embedded audio: groups of four channels, and the per-frame 48 kHz sample counts of one cadence.
    int GetNumAudioGroups() const { return m_NumAudioGroups; }
    int GetNumAudioChannels() const { return m_NumAudioChannels; }
    const std::vector<MxAudioCadenceEntry>& GetAudioCadence() const { return m_AudioCadence; }
    // The largest sample count of any frame of the cadence (0 without a standard).
    int GetMaxAudioSamplesPerFrame() const;

protected:
    bool BuildAudioCadence();
    const MxSdiField* Field(int field) const;

    int32_t m_RateNum = 0;
    int32_t m_RateDen = 1;
    int32_t m_FramePeriodNs = 0;
    int32_t m_NumEav = 0;
    int32_t m_NumHanc = 0;
    int32_t m_NumSav = 0;
    int32_t m_NumActive = 0;
    std::vector<MxSdiField> m_Fields;
    int32_t m_NumAudioGroups = 0;
    int32_t m_NumAudioChannels = 0;
    std::vector<MxAudioCadenceEntry> m_AudioCadence;
    int32_t m_VidStd = -1;
};
