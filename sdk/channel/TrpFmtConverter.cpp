#include "channel/TrpFmtConverter.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "channel/RingBuffer.h"

namespace {

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool StatusOfRecord(uint8_t status)
{
    return (status & 0xF0) == 0x50;
}

// Writes all of [p, p + n); the caller has made sure the ring has the room.
void WriteAll(RingBuffer& ring, const uint8_t* p, int32_t n)
{
    while (n > 0) {
        const int32_t before = n;
        ring.Write(&p, &n);
        if (n == before)
            return;
    }
}

const uint8_t kZeros[16] = {};

} // namespace

TrpFmtConverter::TrpFmtConverter(int64_t windowNs, int32_t driftLimit)
    : m_Meter(windowNs, driftLimit)
{
}

KVAPI_RESULT TrpFmtConverter::SetRxMode(int rxMode)
{
    m_RxMode = rxMode;
    m_OutOfSync = 0;
    return KVAPI_OK;
}

void TrpFmtConverter::Convert(const uint8_t* data, int32_t length, int32_t& consumed, RingBuffer* ring)
{
    consumed = 0;
    if (data == nullptr || length <= 0)
        return;
    int32_t pos = 0;
    // The ring's free space as last read, less what went in since: the only writer is this call, so
    // the real free space is never less, and it is read again only when a packet seems not to fit.
    int32_t room = -1;
    for (;;) {
        if (m_OutOfSync) {
            const int32_t k = FindSync(data + pos, length - pos);
            if (k < 0) {
                consumed = length;
                return;
            }
            m_OutOfSync = 0;
            pos += k;
            continue;
        }
        if (length - pos < kRecordSize)
            break;
        if (ConvertRecord(data + pos, ring, room))
            pos += kRecordSize;
    }
    consumed = pos;
}

int32_t TrpFmtConverter::FindSync(const uint8_t* data, int32_t n) const
{
    for (int32_t i = 0; i + kScratchSize <= n; i++) {
        const uint8_t* s = data + i; // taken as a status byte, then the length and the counter
        if (!StatusOfRecord(s[0]) || s[1] > kPacketArea)
            continue;
        const uint8_t* s1 = s + kRecordSize;
        const uint8_t* s2 = s1 + kRecordSize;
        if (!StatusOfRecord(s1[0]) || !StatusOfRecord(s2[0]) || !LengthValid(s1[1]) || !LengthValid(s2[1]))
            continue;
        const uint16_t counter = Le16(s + 2);
        if (Le16(s1 + 2) != static_cast<uint16_t>(counter + 1) || Le16(s2 + 2) != static_cast<uint16_t>(counter + 2))
            continue;
        // The record whose status this is begins 212 bytes before it; when that is not (wholly)
        // in the data, the next one, at least 4 bytes on, so that a search always moves forward.
        return i < kStatusOffset + 1 ? i + (kRecordSize - kStatusOffset) : i - kStatusOffset;
    }
    return -1;
}

bool TrpFmtConverter::ConvertRecord(const uint8_t* rec, RingBuffer* ring, int32_t& room)
{
    const uint8_t status = rec[kStatusOffset];
    const int length = rec[kLengthOffset];
    if (!StatusOfRecord(status) || !LengthValid(length)) {
        m_OutOfSync = 1;
        return false;
    }
    const int mode = m_RxMode & 0x1F;
    int32_t outLength;
    int32_t zeros = 0;
    switch (mode) {
    case kMode188:
        outLength = 188;
        break;
    case kMode204:
        outLength = length;
        zeros = length == 188 ? 16 : 0;
        break;
    case kModeAsIs:
    case kModeRaw:
        outLength = length;
        break;
    case kModeRecord:
        outLength = kRecordSize - kPacketOffset;
        break;
    default:
        // A packet mode the converter does not know: the record is passed over, flags untouched.
        return true;
    }

    const bool passOn = (status & 0x08) != 0;
    bool skip = false;
    if (mode != kModeRaw) {
        m_InvalidCurrent = passOn ? 0 : 1;
        if (!passOn)
            m_InvalidLatched = 1;
        skip = !passOn && mode != kModeRecord;
    }

    const KvTimeNs time(Le32(rec + kTimeOffset), Le32(rec + 4));
    m_Meter.AddSample(time, mode == kModeRaw ? length : 188);
    if (ring == nullptr || skip)
        return true;

    uint8_t stamp[4];
    int32_t stampLength = 0;
    const uint8_t* packet = rec + kPacketOffset;
    if (m_RxMode & kTimeStamp54M) {
        const uint64_t ticks = static_cast<uint64_t>(Le32(rec + 4)) * 54 / 1000 +
                               static_cast<uint64_t>(Le32(rec + kTimeOffset)) * 54000000ull;
        const auto t = static_cast<uint32_t>(ticks);
        stamp[0] = static_cast<uint8_t>(t);
        stamp[1] = static_cast<uint8_t>(t >> 8);
        stamp[2] = static_cast<uint8_t>(t >> 16);
        stamp[3] = static_cast<uint8_t>(t >> 24);
        stampLength = 4;
    } else if (m_RxMode & kTimeStampRec) {
        // The record's own time bytes go out with the packet, in one piece.
        packet = rec;
        outLength += kPacketOffset;
    }

    const int32_t need = stampLength + outLength + zeros;
    if (room < need)
        room = ring->GetFreeSpace();
    if (room < need) {
        m_OverflowCurrent = 1;
        m_OverflowLatched = 1;
        return true;
    }
    room -= need;
    if (stampLength > 0)
        WriteAll(*ring, stamp, stampLength);
    WriteAll(*ring, packet, outLength);
    if (zeros > 0)
        WriteAll(*ring, kZeros, zeros);
    return true;
}

KVAPI_RESULT TrpFmtConverter::ClearFlags(int mask)
{
    if (mask & kFlagOverflow)
        m_OverflowCurrent = m_OverflowLatched = 0;
    if (mask & kFlagInvalid)
        m_InvalidCurrent = m_InvalidLatched = 0;
    return KVAPI_OK;
}

KVAPI_RESULT TrpFmtConverter::GetFlags(int& current, int& latched) const
{
    current = (m_OverflowCurrent ? kFlagOverflow : 0) | (m_InvalidCurrent ? kFlagInvalid : 0);
    latched = (m_OverflowLatched ? kFlagOverflow : 0) | (m_InvalidLatched ? kFlagInvalid : 0);
    return KVAPI_OK;
}

KVAPI_RESULT TrpFmtConverter::GetRate(const KvTimeNs& time, int32_t& bitsPerSecond) const
{
    const double rate = m_Meter.GetRate(time);
    // A rate past int32 can only come from records with crafted times; it is held at the top.
    bitsPerSecond = rate >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(std::lround(rate));
    return KVAPI_OK;
}
