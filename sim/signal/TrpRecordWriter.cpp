/*
 * Turns packets into fixed-size records appended to a byte vector. A running index picks each
 * record's arrival time and its marked faults, and a separate 16-bit counter goes into the record,
 * so the order of appends decides both. Marks are looked up at the moment a record is made, so a
 * mark set after that has no effect on it.
 */
#include "signal/TrpRecordWriter.h"

#include <algorithm>
#include <cstring>

TrpRecordWriter::TrpRecordWriter(const KvTimeNs& start, int64_t bitRate, uint16_t firstCounter)
    : m_Start(start), m_BitRate(std::max<int64_t>(bitRate, 1)), m_Counter(firstCounter)
{
}

KvTimeNs TrpRecordWriter::TimeOf(uint64_t k) const
{
    __extension__ using u128 = unsigned __int128;
    // Working from k instead of adding a rounded step keeps rounding errors from building up. At
    // 10 Mbit/s record 3 is 3 x 1504 x 10^9 / 10^7 = 451200 ns after the start.
    const auto ns = static_cast<int64_t>(static_cast<u128>(k) * 1504u * 1000000000u / static_cast<u128>(m_BitRate));
    return m_Start.Plus(ns);
}

void TrpRecordWriter::Append(const uint8_t* packet, int length, std::vector<uint8_t>& out)
{
    length = std::clamp(length, 0, 204);
    unsigned faults = 0;
    if (auto it = m_Marks.find(m_Index); it != m_Marks.end())
        faults = it->second;
    // Skipping before the counter is stored puts the jump in the marked record itself.
    if (faults & kSkipCounter)
        m_Counter++;

    const size_t at = out.size();
    out.resize(at + kRecordSize, 0);
    uint8_t* r = out.data() + at;
    const KvTimeNs t = TimeOf(m_Index);
    const auto sec = static_cast<uint32_t>(t.m_Seconds);
    const auto ns = static_cast<uint32_t>(t.m_Nanoseconds);
    for (int i = 0; i < 4; i++) {
        r[i] = static_cast<uint8_t>(sec >> (8 * i));
        r[4 + i] = static_cast<uint8_t>(ns >> (8 * i));
    }
    std::memcpy(r + 8, packet, static_cast<size_t>(length));
    uint8_t status = kStatus;
    if (faults & kNotPassedOn)
        status &= static_cast<uint8_t>(~0x08);
    if (faults & kBadStatus)
        status = static_cast<uint8_t>((status & 0x0F) | 0x30);
    r[212] = status;
    r[213] = static_cast<uint8_t>(length);
    r[214] = static_cast<uint8_t>(m_Counter);
    r[215] = static_cast<uint8_t>(m_Counter >> 8);
    m_Counter++;
    m_Index++;
}

std::vector<uint8_t> TrpRecordWriter::Records(const std::vector<uint8_t>& packets, int packetSize)
{
    std::vector<uint8_t> out;
    if (packetSize <= 0)
        return out;
    const size_t count = packets.size() / static_cast<size_t>(packetSize);
    out.reserve(count * kRecordSize);
    for (size_t i = 0; i < count; i++)
        Append(packets.data() + i * static_cast<size_t>(packetSize), packetSize, out);
    return out;
}
