/*
 * Computes any packet of the stream from its number and the configuration alone. The constructor
 * fixes the frame length, and nothing changes after that. A packet number is split into frame and
 * slot, which decide the packet's kind; the same split yields how many free, null and elementary
 * packets came before it. Those counts supply the continuity counters, so the choice of nulls and
 * the counting must use the same formulas or the counters would show gaps.
 */
#include "signal/TsGenerator.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFramesPerPsi = 5; // 5 x 20 ms
constexpr int64_t kNsPerSecond = 1000000000;

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void Header(uint8_t* out, uint16_t pid, bool unitStart, int adaptation, uint8_t cc)
{
    out[0] = 0x47;
    out[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
    out[2] = static_cast<uint8_t>(pid);
    out[3] = static_cast<uint8_t>((adaptation << 4) | (cc & 0x0F));
}

} // namespace

TsGenerator::TsGenerator(const TsGeneratorConfig& config)
    : m_Config(config)
{
    // The rate is a divisor in the time and PCR formulas, so it must not be zero.
    m_Config.bitRate = std::max<int64_t>(m_Config.bitRate, 1);
    // At no more than 1000, one further free slot raises the null count by at most one, which
    // KindOf and EsBefore both rely on.
    m_Config.nullPerMille = std::clamp(m_Config.nullPerMille, 0, 1000);
    // Packets of 20 ms, rounded down so that PCRs and PSI come at least as often as promised.
    m_Frame = std::max<int64_t>(m_Config.bitRate / 50 / (kPacketSize * 8), 8);
}

uint32_t TsGenerator::Crc32Mpeg2(const uint8_t* data, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int b = 0; b < 8; b++)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Bits are counted for 188 bytes even when 204-byte packets are written, so the 16 extra bytes
// take no stream time. The product is formed in 128 bits, because n x 1504 x 10^9 passes 64 bits
// after some 12 million packets.
int64_t TsGenerator::PacketTimeNs(uint64_t n) const
{
    __extension__ using u128 = unsigned __int128;
    return static_cast<int64_t>(static_cast<u128>(n) * (kPacketSize * 8) * kNsPerSecond /
                                static_cast<u128>(m_Config.bitRate));
}

uint64_t TsGenerator::Pcr27M(uint64_t n) const
{
    __extension__ using u128 = unsigned __int128;
    return static_cast<uint64_t>(static_cast<u128>(n) * (kPacketSize * 8) * 27000000u /
                                 static_cast<u128>(m_Config.bitRate));
}

TsGenerator::Kind TsGenerator::KindOf(uint64_t n) const
{
    const uint64_t frame = n / static_cast<uint64_t>(m_Frame);
    const uint64_t slot = n % static_cast<uint64_t>(m_Frame);
    if (slot == 0)
        return Kind::EsWithPcr;
    if (frame % kFramesPerPsi == 0 && slot <= 2)
        return slot == 1 ? Kind::Pat : Kind::Pmt;
    // A free slot is null when counting it raises the rounded-down null total. At 100 per mille,
    // NullsAmong(9) is 0 and NullsAmong(10) is 1, so the free slot with index 9 is the first null:
    // slot 12 of frame 0, whose first three slots are reserved.
    const uint64_t j = FreeBefore(frame, slot);
    return NullsAmong(j + 1) > NullsAmong(j) ? Kind::Null : Kind::Es;
}

uint64_t TsGenerator::FreeBefore(uint64_t frame, uint64_t slot) const
{
    const uint64_t psiFrames = (frame + kFramesPerPsi - 1) / kFramesPerPsi; // PSI frames before this one
    // Each earlier frame gives up slot 0, and each earlier PSI frame two more. With 132-packet
    // frames, frame 1 has 131 - 2 = 129 free slots before it.
    uint64_t free = frame * static_cast<uint64_t>(m_Frame - 1) - 2 * psiFrames;
    const uint64_t reserved = frame % kFramesPerPsi == 0 ? 3 : 1;
    // Reserved slots come first in a frame, so a slot among them adds nothing to the count.
    if (slot > reserved)
        free += slot - reserved;
    return free;
}

uint64_t TsGenerator::NullsAmong(uint64_t freeSlots) const
{
    __extension__ using u128 = unsigned __int128;
    return static_cast<uint64_t>(static_cast<u128>(freeSlots) * static_cast<u128>(m_Config.nullPerMille) / 1000u);
}

uint64_t TsGenerator::EsBefore(uint64_t n) const
{
    const uint64_t frame = n / static_cast<uint64_t>(m_Frame);
    const uint64_t slot = n % static_cast<uint64_t>(m_Frame);
    const uint64_t free = FreeBefore(frame, slot);
    // Adds the PCR packets of earlier frames, this frame's own once slot 0 has passed, and the
    // free slots that are not null. For packet 132 at the default settings this is 1 + 0 + 129 -
    // 12 = 118, giving continuity counter 6.
    return frame + (slot > 0 ? 1 : 0) + free - NullsAmong(free);
}

void TsGenerator::MakePsi(uint8_t* out, uint16_t pid, bool pmt, uint8_t cc) const
{
    Header(out, pid, true, 1, cc);
    // Filling first leaves 0xFF stuffing wherever the section and its CRC do not overwrite it.
    std::memset(out + 4, 0xFF, kPacketSize - 4);
    out[4] = 0; // pointer field
    uint8_t* s = out + 5;
    size_t n = 0;
    if (!pmt) {
        // The length byte counts what follows it, including the 4 CRC bytes: 12 - 3 + 4 = 13. It
        // has to change with any entry added here.
        const uint8_t pat[] = {0x00,
                               0xB0,
                               13,
                               static_cast<uint8_t>(kTransportStreamId >> 8),
                               static_cast<uint8_t>(kTransportStreamId),
                               0xC1, // version 0, current
                               0x00,
                               0x00,
                               static_cast<uint8_t>(kProgramNumber >> 8),
                               static_cast<uint8_t>(kProgramNumber),
                               static_cast<uint8_t>(0xE0 | (kPmtPid >> 8)),
                               static_cast<uint8_t>(kPmtPid)};
        n = sizeof(pat);
        std::memcpy(s, pat, n);
    } else {
        // Here the same count is 17 - 3 + 4 = 18.
        const uint8_t pmtSection[] = {0x02,
                                      0xB0,
                                      18,
                                      static_cast<uint8_t>(kProgramNumber >> 8),
                                      static_cast<uint8_t>(kProgramNumber),
                                      0xC1,
                                      0x00,
                                      0x00,
                                      static_cast<uint8_t>(0xE0 | (kEsPid >> 8)), // PCR PID
                                      static_cast<uint8_t>(kEsPid),
                                      0xF0,
                                      0x00, // no program descriptors
                                      kEsStreamType,
                                      static_cast<uint8_t>(0xE0 | (kEsPid >> 8)),
                                      static_cast<uint8_t>(kEsPid),
                                      0xF0,
                                      0x00};
        n = sizeof(pmtSection);
        std::memcpy(s, pmtSection, n);
    }
    PutBe32(s + n, Crc32Mpeg2(s, n));
}

void TsGenerator::MakeEs(uint64_t n, uint8_t* out, bool withPcr, uint8_t cc) const
{
    // Unit start is set in every packet because each one begins a PES packet of its own.
    // Adaptation value 3 means an adaptation field followed by payload, 1 means payload only.
    Header(out, kEsPid, true, withPcr ? 3 : 1, cc);
    uint8_t* p = out + 4;
    if (withPcr) {
        const uint64_t pcr = Pcr27M(n);
        // The PCR is split into a 33-bit base in 90 kHz units and a remainder of 0 to 299. Packet
        // 132 at 10 Mbit/s has PCR 536025, so base 1786 and extension 225. Only the base is
        // wrapped.
        const uint64_t base = (pcr / 300) & ((uint64_t{1} << 33) - 1);
        const uint64_t ext = pcr % 300;
        p[0] = 7; // adaptation field length
        p[1] = 0x10; // PCR flag
        p[2] = static_cast<uint8_t>(base >> 25);
        p[3] = static_cast<uint8_t>(base >> 17);
        p[4] = static_cast<uint8_t>(base >> 9);
        p[5] = static_cast<uint8_t>(base >> 1);
        p[6] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
        p[7] = static_cast<uint8_t>(ext);
        p += 8;
    }
    // One whole PES packet of private_stream_1 per TS packet: the packet number, then filler.
    const auto pesLength = static_cast<uint16_t>(out + kPacketSize - p - 6);
    // The PES length counts the bytes after its own field: 178 without a PCR, 170 with the 8
    // adaptation bytes. The last zero says that no optional header bytes follow, so the packet
    // number starts at offset 9.
    const uint8_t pes[] = {0x00, 0x00, 0x01, 0xBD, static_cast<uint8_t>(pesLength >> 8), static_cast<uint8_t>(pesLength),
                           0x80, 0x00, 0x00};
    std::memcpy(p, pes, sizeof(pes));
    p += sizeof(pes);
    for (int b = 0; b < 8; b++)
        p[b] = static_cast<uint8_t>(n >> (56 - 8 * b));
    p += 8;
    std::memset(p, 0xFF, static_cast<size_t>(out + kPacketSize - p));
}

void TsGenerator::GetPacket(uint64_t n, uint8_t* out) const
{
    const uint64_t frame = n / static_cast<uint64_t>(m_Frame);
    switch (KindOf(n)) {
    case Kind::Pat:
        // One PAT and one PMT go out per five frames, so the group number serves as the counter
        // for both. Narrowing to 8 bits is harmless, as Header keeps just the low 4.
        MakePsi(out, kPatPid, false, static_cast<uint8_t>(frame / kFramesPerPsi));
        break;
    case Kind::Pmt:
        MakePsi(out, kPmtPid, true, static_cast<uint8_t>(frame / kFramesPerPsi));
        break;
    case Kind::EsWithPcr:
        MakeEs(n, out, true, static_cast<uint8_t>(EsBefore(n)));
        break;
    case Kind::Es:
        MakeEs(n, out, false, static_cast<uint8_t>(EsBefore(n)));
        break;
    case Kind::Null:
        Header(out, kNullPid, false, 1, 0);
        std::memset(out + 4, 0xFF, kPacketSize - 4);
        break;
    }
    // In this mode the caller's buffer must hold 204 bytes.
    if (m_Config.packets204)
        std::memset(out + kPacketSize, 0, 16);
}

std::vector<uint8_t> TsGenerator::GetPackets(uint64_t first, size_t count) const
{
    std::vector<uint8_t> out(count * static_cast<size_t>(PacketSize()));
    for (size_t i = 0; i < count; i++)
        GetPacket(first + i, out.data() + i * static_cast<size_t>(PacketSize()));
    return out;
}
