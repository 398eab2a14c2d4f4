#pragma once
// Transparent-packet records as the receive DMA of a block-based card writes them, made from packets
// by the tests' own code: 216 bytes each, little-endian {seconds, nanoseconds, 204-byte packet area,
// status, length, 16-bit counter}, arrival times at the packet rate from a given time of day, status
// 0x58 and consecutive counters. Chosen records can be marked with the faults a card may deliver.

#include <cstdint>
#include <map>
#include <vector>

#include <kvapi/KvFraction.h>

class TrpRecordWriter
{
public:
    static constexpr int kRecordSize = 216;
    static constexpr uint8_t kStatus = 0x58;

    // Faults of one record, combinable.
    static constexpr unsigned kNotPassedOn = 1; // status bit 3 clear
    static constexpr unsigned kBadStatus = 2;   // a status without the 0x5 upper nibble
    static constexpr unsigned kSkipCounter = 4; // the counter jumps by two (the later ones follow it)

    // Record k arrives at start + k x 1,504 bits / bitRate (188-byte packets at that rate).
    TrpRecordWriter(const KvTimeNs& start, int64_t bitRate, uint16_t firstCounter = 0);

    // Marks record `index` (0-based, counting every record this writer makes).
    void Mark(uint64_t index, unsigned faults) { m_Marks[index] |= faults; }

    // Appends the next record for a packet of `length` bytes (at most 204; its first bytes only).
    void Append(const uint8_t* packet, int length, std::vector<uint8_t>& out);
    // Records of packets of `packetSize` bytes laid back to back.
    std::vector<uint8_t> Records(const std::vector<uint8_t>& packets, int packetSize);

    uint64_t RecordsMade() const { return m_Index; }
    // Arrival time of record k.
    KvTimeNs TimeOf(uint64_t k) const;

private:
    KvTimeNs m_Start;
    int64_t m_BitRate;
    uint16_t m_Counter;
    uint64_t m_Index = 0;
    std::map<uint64_t, unsigned> m_Marks;
};
