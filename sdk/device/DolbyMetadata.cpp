/*
 * Turns captured ancillary data words into Dolby metadata records. SplitCapturedAnc rebuilds
 * packets from the words and appends their payloads to one byte stream per SDID; ParseDolbyStream
 * then walks a stream's two subframes, and ParseSegment fills the shared record bit by bit.
 * Because both subframes write the same record, a later segment replaces an earlier one of the
 * same kind. ParseCapturedAnc runs the whole chain and keeps a record only when its stream parses
 * to the end.
 */
#include "device/DolbyMetadata.h"

#include <algorithm>
#include <iterator>

namespace {

// Reads fields most significant bit first; a field that runs past the end reads -1 (and the reader
// stays past the end).
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_Data(data), m_Bits(size * 8) {}
    int Read(int width)
    {
        if (m_Pos + static_cast<size_t>(width) > m_Bits) {
            // One past the end makes every later Read fail as well, so a narrow field cannot pick
            // up leftover bits after a wider one did not fit.
            m_Pos = m_Bits + 1;
            return -1;
        }
        int value = 0;
        for (int i = 0; i < width; ++i, ++m_Pos)
            value = value << 1 | ((m_Data[m_Pos / 8] >> (7 - m_Pos % 8)) & 1);
        return value;
    }
    void Skip(int width) { m_Pos += static_cast<size_t>(width); }

private:
    const uint8_t* m_Data;
    size_t m_Bits;
    size_t m_Pos = 0;
};

// Field widths of the fixed parts of the segments; a negative width is a run of bits skipped.
constexpr int kSegment1Widths[] = {6, 4, 12, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int kSegment2Widths[] = {6, 4, 12};
constexpr int kSegment3Widths[] = {5, 5, 3, 3, 2, 2, 2, 1, 5, 1, 8, 1, 5, 2, 1, 1, 1, 2, 3, 3,
                                   3, 3, 1, 2, 2, 1, -9, 1, 1, 1, 1, 1, 1, 1, 8, 1, 8, 8, 8, 8};
constexpr int kSegment4Widths[] = {5, 5, 3, 3, 1, 5, 1, 8, 1, 8, 8, 8, 8};

// Programmes per programme configuration 0..23.
constexpr int kProgramCounts[24] = {2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 8, 1, 2, 3, 3, 4, 5, 6, 1, 2, 3, 4, 1, 1};

template <size_t N, size_t M>
void ReadFields(BitReader& bits, const int (&widths)[N], int (&out)[M])
{
    // Skipped runs take no slot in out, so field advances separately from the width index.
    size_t field = 0;
    for (int width : widths) {
        if (width < 0) {
            bits.Skip(-width);
            continue;
        }
        out[field++] = bits.Read(width);
    }
}

// ReadFields does not check out's bounds, so these sizes must match the width tables. The segment
// 3 table has 40 entries, one of them a skip, which leaves 39 values.
static_assert(std::size(AvDolbyMetadata{}.m_Segment1) == 11);
static_assert(std::size(AvDolbyMetadata{}.m_Segment2) == 3);
static_assert(std::size(AvDolbyMetadata{}.m_Segment3) == 39);
static_assert(std::size(AvDolbyMetadata{}.m_Segment4) == 13);

void ParseSegment(int id, const uint8_t* payload, size_t size, AvDolbyMetadata& record)
{
    BitReader bits(payload, size);
    switch (id) {
    case 1: {
        ReadFields(bits, kSegment1Widths, record.m_Segment1);
        record.m_Programs.clear();
        const int config = record.m_Segment1[0];
        // A truncated segment gives config -1, and six bits can hold up to 63, so the range check
        // guards the table lookup. Config 0 gives 2 programmes, each 8 bits read and 2 skipped.
        const int programs = config >= 0 && config < 24 ? kProgramCounts[config] : 0;
        for (int p = 0; p < programs; ++p) {
            record.m_Programs.push_back(bits.Read(8));
            bits.Skip(2);
        }
        record.m_HasSegment1 = true;
        break;
    }
    case 2:
        ReadFields(bits, kSegment2Widths, record.m_Segment2);
        record.m_HasSegment2 = true;
        break;
    case 3:
        // The segment 3 widths add up to 125 bits, which need 16 bytes; a shorter payload leaves
        // the record's segment 3 untouched.
        if (size < 16)
            break;
        ReadFields(bits, kSegment3Widths, record.m_Segment3);
        record.m_HasSegment3 = true;
        break;
    case 4:
    case 6:
        ReadFields(bits, kSegment4Widths, record.m_Segment4);
        record.m_HasSegment4 = true;
        break;
    default:
        break;
    }
}

bool MarkerAt(const uint8_t* data, size_t size, size_t pos, uint8_t first, uint8_t second)
{
    return pos + 1 < size && data[pos] == first && data[pos + 1] == second;
}

// The position of the first (first, second) pair at or after from; size when there is none.
size_t Find(const uint8_t* data, size_t size, size_t from, uint8_t first, uint8_t second)
{
    for (size_t pos = from; pos + 1 < size; ++pos)
        if (data[pos] == first && data[pos + 1] == second)
            return pos;
    return size;
}

constexpr size_t kSubframeHeader = 9;

// Parses the subframe at pos; end is where it stopped.
KVAPI_RESULT ParseSubframe(const uint8_t* data, size_t size, size_t pos, AvDolbyMetadata& record, size_t& end)
{
    // Find returns size when no marker exists, so a missing subframe ends here with zero bytes
    // left.
    if (pos > size || size - pos < kSubframeHeader)
        return KVAPI_E_OUT_OF_SYNC;
    if (!MarkerAt(data, size, pos, 0xCF, 0xFC) && !MarkerAt(data, size, pos, 0x3F, 0xF3))
        return KVAPI_E_OUT_OF_SYNC;
    // The body is not parsed in this case, yet the result is success; the caller searches on from
    // just after this byte.
    if (data[pos + 2] > 15) {
        end = pos + 3;
        return KVAPI_OK;
    }
    size_t p = pos + kSubframeHeader;
    for (;;) {
        if (p >= size)
            return KVAPI_E_OUT_OF_SYNC;
        const int id = data[p++];
        if (id == 0) {
            end = p;
            return KVAPI_OK;
        }
        if (p >= size)
            return KVAPI_E_OUT_OF_SYNC;
        const uint8_t lengthByte = data[p++];
        // A length byte of 0 stands for 256, while the checksum below still adds the raw byte.
        const size_t length = lengthByte == 0 ? 256 : lengthByte;
        if (size - p < length + 1)
            return KVAPI_E_OUT_OF_SYNC;
        const uint8_t* payload = data + p;
        unsigned sum = lengthByte;
        for (size_t i = 0; i <= length; ++i) // the payload and the checksum byte after it
            sum += payload[i];
        // Length byte, payload and checksum must add up to 0 modulo 256: length 2 with payload
        // 0x10 0x20 needs checksum 0xCE. A mismatch drops this segment alone, and the walk
        // continues with the next.
        if ((sum & 0xFF) == 0)
            ParseSegment(id, payload, length, record);
        p += length + 1;
    }
}

} // namespace

void SplitCapturedAnc(const uint8_t* data, int length, DolbyStreams& streams)
{
    for (auto& s : streams)
        s.clear();
    if (data == nullptr || length <= 0)
        return;
    const int words = length / 4;
    std::vector<uint8_t> packet;
    bool collecting = false;
    for (int w = 0; w < words; ++w) {
        const uint8_t* p = data + 4 * w;
        const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        // A flag word also restarts collection in mid-packet, discarding the unfinished one.
        if (word == kAncDataFlagWord) {
            // The flag's own three words are the packet's first three bytes.
            packet.assign({0x00, 0xFF, 0xFF});
            collecting = true;
            continue;
        }
        if (!collecting)
            continue;
        for (int k = 0; k < 3 && collecting; ++k) {
            // Each word carries three 10-bit values, lowest first; the top two bits of each are
            // dropped.
            packet.push_back(static_cast<uint8_t>((word >> (10 * k)) & 0xFF));
            // The count sits at index 5, so it is readable once six bytes are in. A packet is
            // complete at count + 7 bytes: six before the data and one after, so count 4 means 11.
            if (packet.size() < 6 || packet.size() < static_cast<size_t>(packet[5]) + 7)
                continue;
            collecting = false;
            const int sdid = packet[4];
            if (packet[3] != kDolbyDid || sdid < 1 || sdid > kDolbyStreams)
                continue;
            const size_t count = packet[5];
            size_t first = 6;
            // A leading payload descriptor is not part of the metadata.
            if (count > 0 && packet[first] != 0 && packet[first] != 0xCF)
                ++first;
            // SDID 1 maps to index 0. Appending joins metadata spread over several packets in
            // capture order.
            std::vector<uint8_t>& stream = streams[static_cast<size_t>(sdid - 1)];
            stream.insert(stream.end(), packet.begin() + static_cast<std::ptrdiff_t>(first),
                          packet.begin() + static_cast<std::ptrdiff_t>(6 + count));
        }
    }
}

KVAPI_RESULT ParseDolbyStream(const uint8_t* data, size_t size, AvDolbyMetadata& record)
{
    size_t end = 0;
    KVAPI_RESULT r = ParseSubframe(data, size, Find(data, size, 0, 0xCF, 0xFC), record, end);
    if (KvapiFailed(r))
        return r;
    // Searching from end keeps the order strict: the 0x3F 0xF3 subframe must follow the first one,
    // and the closing 0x0A pair must follow both.
    r = ParseSubframe(data, size, Find(data, size, end, 0x3F, 0xF3), record, end);
    if (KvapiFailed(r))
        return r;
    return Find(data, size, end, 0x0A, 0x0A) < size ? KVAPI_OK : KVAPI_E_OUT_OF_SYNC;
}

void ParseCapturedAnc(const uint8_t* data, int length, std::vector<AvDolbyMetadata>& records)
{
    records.clear();
    DolbyStreams streams;
    SplitCapturedAnc(data, length, streams);
    for (int i = 0; i < kDolbyStreams; ++i) {
        const std::vector<uint8_t>& stream = streams[static_cast<size_t>(i)];
        if (stream.empty())
            continue;
        AvDolbyMetadata record;
        // Stream 0 gets -1; streams 1, 2 and 3 give 0, 2 and 4.
        record.m_ChannelPair = i == 0 ? -1 : 2 * (i - 1);
        if (KvapiSucceeded(ParseDolbyStream(stream.data(), stream.size(), record)))
            records.push_back(std::move(record));
    }
}
