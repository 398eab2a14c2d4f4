#pragma once
// Transparent-packet records of a block-based card's receive DMA turned into the transport-stream
// packets an application asked for with its receive mode, with the stream's overflow and validity
// flags and its measured rate.
//
// A record is 216 bytes, little-endian, as the card writes it:
//   0  uint32  arrival time, seconds
//   4  uint32  arrival time, nanoseconds
//   8  204     packet area (the first `length` bytes hold the packet)
//   212 uint8  status: upper nibble 0x5 on every record; bit 3 set when the packet is to be passed on
//   213 uint8  packet length
//   214 uint16 record counter, one more than the previous record's

#include <array>
#include <cstdint>

#include <kvapi/KvFraction.h>
#include <kvapi/KvapiResult.h>

#include "channel/BitrateMeas.h"

class RingBuffer;

class TrpFmtConverter
{
public:
    static constexpr int32_t kRecordSize = 216;
    static constexpr int32_t kTimeOffset = 0;
    static constexpr int32_t kPacketOffset = 8;
    static constexpr int32_t kStatusOffset = 212;
    static constexpr int32_t kLengthOffset = 213;
    static constexpr int32_t kCounterOffset = 214;
    static constexpr int32_t kPacketArea = 204;
    // Sync is confirmed on three records.
    static constexpr int32_t kScratchSize = 3 * kRecordSize;

    // Receive-mode word: the packet mode in bits 0-4 and the prefix bits.
    static constexpr int kMode188 = 17;    // 188-byte packets
    static constexpr int kMode204 = 18;    // 204-byte packets (16 zero bytes after a 188-byte one)
    static constexpr int kModeAsIs = 19;   // packets as received
    static constexpr int kModeRaw = 20;    // raw: every record's packet, no validity flags
    static constexpr int kModeRecord = 25; // the packet area and the trailer, 208 bytes
    static constexpr int kTimeStamp54M = 0x1000000; // 32-bit 54 MHz time stamp before each packet
    static constexpr int kTimeStampRec = 0x4000000; // the record's 8 time bytes before each packet

    // Flag bits of GetFlags and ClearFlags.
    static constexpr int kFlagOverflow = 2;
    static constexpr int kFlagInvalid = 4;

    // The meter is built with the same window and drift limit (the receive channels pass 10 s, 250).
    TrpFmtConverter(int64_t windowNs, int32_t driftLimit);
    virtual ~TrpFmtConverter() = default;
    TrpFmtConverter(const TrpFmtConverter&) = delete;
    TrpFmtConverter& operator=(const TrpFmtConverter&) = delete;

    // Stores the receive mode and expects the next bytes to start at a record boundary.
    KVAPI_RESULT SetRxMode(int rxMode);
    // Converts the whole records of [data, data + length) into the ring (or only measures and checks
    // them without one) and reports the bytes consumed. In sync, a cut record at the end is left for
    // the next call. Out of sync the data is searched for three consecutive records; without them the
    // bytes are consumed and dropped.
    void Convert(const uint8_t* data, int32_t length, int32_t& consumed, RingBuffer* ring);
    KVAPI_RESULT ClearFlags(int mask);
    KVAPI_RESULT GetFlags(int& current, int& latched) const;
    // The measured rate in bits per second at `time`.
    KVAPI_RESULT GetRate(const KvTimeNs& time, int32_t& bitsPerSecond) const;

    // The owner hands over at least three records while out of sync.
    bool IsOutOfSync() const { return m_OutOfSync != 0; }
    // Room for three records, for owners that gather a cut record before converting it.
    uint8_t* Scratch() { return m_Scratch.data(); }
    BitrateMeas& Meter() { return m_Meter; }

private:
    // False when the record lost sync. `room`: what the ring is known to take, updated.
    bool ConvertRecord(const uint8_t* rec, RingBuffer* ring, int32_t& room);
    // The offset of the first record boundary confirmed by three records in [data, data + n), or -1.
    int32_t FindSync(const uint8_t* data, int32_t n) const;
    bool LengthValid(int length) const
    {
        const int mode = m_RxMode & 0x1F;
        if (mode == kModeRaw || mode == kModeRecord)
            return length <= kPacketArea;
        return length == 188 || length == 204;
    }

    int32_t m_RxMode = kMode188;
    uint8_t m_OverflowCurrent = 0;
    uint8_t m_OverflowLatched = 0;
    uint8_t m_InvalidCurrent = 0;
    uint8_t m_InvalidLatched = 0;
    uint8_t m_OutOfSync = 0;
    std::array<uint8_t, kScratchSize> m_Scratch{};
    BitrateMeas m_Meter;
};
