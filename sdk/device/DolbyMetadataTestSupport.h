#pragma once
// Builds RDD 6 metadata the way an encoder writes it, from the field widths of each segment, and
// packs DID 0x45 packets into the receiver's captured-word layout, so the tests read back what they
// wrote.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Packs (value, width) pairs most significant bit first, padding the last byte with zeros.
Bytes PackBits(std::initializer_list<std::pair<int, int>> fields);
Bytes PackBits(const std::vector<std::pair<int, int>>& fields);

// A segment: id, length byte (256 as 0), payload, checksum (wrong when goodChecksum is false).
Bytes Segment(int id, const Bytes& payload, bool goodChecksum = true);
// A subframe: its two marker bytes, the third header byte, six more header bytes, the segments and
// the closing id 0.
Bytes Subframe(uint8_t marker0, uint8_t marker1, const std::vector<Bytes>& segments, uint8_t third = 0);
// A stream of two subframes (0xCF 0xFC, then 0x3F 0xF3) and the end mark 0x0A 0x0A.
Bytes MetadataStream(const std::vector<Bytes>& first, const std::vector<Bytes>& second);

// Segment payloads from their field values, in the segment's order (programmes after segment 1's).
Bytes Segment1Payload(const std::vector<int>& fields, const std::vector<int>& programs);
Bytes Segment2Payload(const std::vector<int>& fields);
Bytes Segment3Payload(const std::vector<int>& fields);
Bytes Segment4Payload(const std::vector<int>& fields);
// Test values for each field of the segments: every field gets a value that fills its width
// differently, so a misplaced field shows.
std::vector<int> SampleFields(int segment, int seed);

// One DID 0x45 packet as the receiver captured it: SDID, user words.
struct CapturedPacket {
    int m_Sdid;
    Bytes m_UserWords;
};
// The captured words: each packet from a word holding the data flag, three 10-bit words to a 32-bit
// word, the last word zero-filled.
Bytes PackCapturedAnc(const std::vector<CapturedPacket>& packets);
// Splits a stream into packets of at most 254 bytes, each led by a payload descriptor word.
std::vector<CapturedPacket> StreamPackets(int sdid, const Bytes& stream);
