#pragma once
// A deterministic MPEG-2 transport stream for tests: packet n is the same whatever was made before.
// One program (number 1) with a PAT and a PMT every 100 ms of stream time, one elementary stream whose
// packets carry their own 64-bit packet number and a PCR every 20 ms, and null packets at a chosen
// share of the remaining slots. Continuity counters run per PID.
//
// The stream is laid out in frames of the packets of 20 ms at the configured rate: slot 0 of every
// frame is an elementary packet with a PCR, slots 1 and 2 of every fifth frame the PAT and the PMT,
// and every other slot an elementary or a null packet, the nulls spread evenly.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TsGeneratorConfig
{
    // Bits per second of 188-byte packets; it sets the stream time of every packet.
    int64_t bitRate = 10000000;
    // Null packets per thousand of the slots that are neither PSI nor PCR slots (0 .. 1000).
    int nullPerMille = 100;
    // 204-byte packets: each packet followed by 16 zero bytes.
    bool packets204 = false;
};

class TsGenerator
{
public:
    static constexpr int kPacketSize = 188;
    static constexpr uint16_t kPatPid = 0x0000;
    static constexpr uint16_t kPmtPid = 0x0100;
    static constexpr uint16_t kEsPid = 0x0101;
    static constexpr uint16_t kNullPid = 0x1FFF;
    static constexpr uint16_t kProgramNumber = 1;
    static constexpr uint16_t kTransportStreamId = 1;
    // Private data in PES packets (ISO/IEC 13818-1 stream type 0x06, private_stream_1).
    static constexpr uint8_t kEsStreamType = 0x06;

    explicit TsGenerator(const TsGeneratorConfig& config = {});

    const TsGeneratorConfig& Config() const { return m_Config; }
    // 188, or 204 with the zero bytes.
    int PacketSize() const { return m_Config.packets204 ? 204 : kPacketSize; }
    // Packets of one 20 ms frame (at least 8).
    int64_t FramePackets() const { return m_Frame; }

    // Writes packet n (PacketSize() bytes).
    void GetPacket(uint64_t n, uint8_t* out) const;
    // Packets first .. first + count - 1, back to back.
    std::vector<uint8_t> GetPackets(uint64_t first, size_t count) const;
    // Stream time of packet n in nanoseconds from packet 0, and its PCR value in 27 MHz ticks
    // (before the 33-bit wrap of the PCR base).
    int64_t PacketTimeNs(uint64_t n) const;
    uint64_t Pcr27M(uint64_t n) const;

    // The MPEG-2 CRC-32 of PSI sections (polynomial 0x04C11DB7, initial value all ones, no reflection).
    static uint32_t Crc32Mpeg2(const uint8_t* data, size_t n);

    // What packet n is.
    enum class Kind { Pat, Pmt, EsWithPcr, Es, Null };
    Kind KindOf(uint64_t n) const;

private:
    // Slots before frame f (or before slot s of it) that are free (neither PSI nor PCR slots).
    uint64_t FreeBefore(uint64_t frame, uint64_t slot) const;
    uint64_t NullsAmong(uint64_t freeSlots) const;
    // Packets of the elementary PID before packet n.
    uint64_t EsBefore(uint64_t n) const;

    void MakePsi(uint8_t* out, uint16_t pid, bool pmt, uint8_t cc) const;
    void MakeEs(uint64_t n, uint8_t* out, bool withPcr, uint8_t cc) const;

    TsGeneratorConfig m_Config;
    int64_t m_Frame = 0;
};
