#pragma once
// Test-signal frames for the simulated hardware and the recording generator: a complete raw SDI frame
// of a standard, one frame at a time, deterministic for a frame number. The frame is built on the
// SDK's own black frame (timing references, HD line numbers), carries 75 % colour bars (BT.601 for
// SD, BT.709 for HD) and ancillary packets: the ST 352 payload identifier, AFD, CEA-608 and CEA-708
// caption packets and ancillary timecode. Checksums and HD line CRCs are complete, as an output stage
// sends them.

#include <cstdint>
#include <vector>

#include <kvapi/KvVidStd.h>
#include <kvapi/KvapiResult.h>

struct SdiBarLevels
{
    int y, cb, cr; // 10-bit
};

class SdiSignalGenerator
{
public:
    // Packets the generator places (DID, SDID).
    static constexpr int kAfdDid = 0x41, kAfdSdid = 0x05;
    static constexpr int kCdpDid = 0x61, kCdpSdid = 0x01;
    static constexpr int kCea608Did = 0x61, kCea608Sdid = 0x02;
    static constexpr int kAtcDid = 0x60, kAtcSdid = 0x60;
    static constexpr int kPayloadIdDid = 0x41, kPayloadIdSdid = 0x01;

    // A single-link standard with SDI geometry; Valid() is false otherwise.
    explicit SdiSignalGenerator(int vidStd);

    bool Valid() const { return m_Valid; }
    int VidStd() const { return m_Info.m_VidStd; }
    const KvVidStdInfo& Info() const { return m_Info; }
    // Symbols of one frame.
    int Symbols() const { return m_Info.m_NumSymsPerFrame; }

    // Frame number the next call of NextFrame builds; steps by one per frame.
    int64_t FrameNumber() const { return m_FrameNumber; }
    void SetFrameNumber(int64_t n) { m_FrameNumber = n; }

    // Builds frame `FrameNumber()` as 16-bit words (one 10-bit symbol per word) and steps the counter.
    KVAPI_RESULT NextFrame(std::vector<uint16_t>& words);
    // Builds frame n into `words` (at least Symbols() words).
    KVAPI_RESULT BuildFrame(int64_t n, uint16_t* words, size_t count) const;

    // The eight bars of 75 % bars, left to right: white, yellow, cyan, green, magenta, red, blue, black.
    static SdiBarLevels BarLevels(bool hd, int bar);
    // The 1-based frame lines of the payload identifier and of the listed packets (field 1).
    int PayloadIdLine() const;
    int PacketLine() const;

private:
    void PaintBars(uint16_t* words) const;
    void InsertPackets(int64_t n, uint16_t* words) const;
    void CompleteLineCrcs(uint16_t* words) const;
    // Writes a packet at symbol `at` of a line (step 1 for SD, 2 for one HD stream); answers the symbols used.
    int WritePacket(uint16_t* words, int64_t at, int step, int did, int sdid, const std::vector<int>& udw) const;

    KvVidStdInfo m_Info{};
    bool m_Valid = false;
    int64_t m_FrameNumber = 0;
};

// Symbol-width conversions of a 16-bit frame for recordings: 8-bit (the 8 most significant bits) and
// 10-bit packed least significant bit first, padded with zeros to `bytes`.
std::vector<uint8_t> SdiWordsTo8Bit(const std::vector<uint16_t>& words);
std::vector<uint8_t> SdiWordsTo10Bit(const std::vector<uint16_t>& words, size_t bytes);
std::vector<uint8_t> SdiWordsTo16Bit(const std::vector<uint16_t>& words, size_t bytes);
