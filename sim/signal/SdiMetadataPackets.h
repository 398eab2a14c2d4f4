#pragma once
// Dolby metadata (SMPTE RDD 6) as the pattern source embeds it: DID 0x45 packets, the programme-wide
// stream in SDID 1 and channel pair p (0, 2, .., 14) in SDID 2 + p / 2. Each packet carries at most
// 255 user words: a leading descriptor word, which receivers drop, and up to 254 bytes of the stream.
// And the search that finds such packets again in a raw frame.

#include <cstdint>
#include <vector>

#include <kvapi/KvVidStd.h>

inline constexpr int kSdiMetadataDid = 0x45;
inline constexpr int kSdiMetadataStreams = 9;
inline constexpr int kSdiMetadataDescriptor = 0x01;
inline constexpr int kSdiMetadataBytesPerPacket = 254;

struct SdiMetadataPacket {
    int m_Sdid = 0;
    std::vector<int> m_UserWords; // 8-bit values, parity added by the builder
};

// streams[i] goes in SDID i + 1; empty streams send nothing.
std::vector<SdiMetadataPacket> SdiMetadataPackets(const std::vector<std::vector<uint8_t>>& streams);

// The packets of a DID in a raw 16-bit frame, in line order (HD: luma words, then chroma words of
// each line): each as its 10-bit words from the DID to the checksum.
std::vector<std::vector<uint16_t>> SdiFindPackets(const KvVidStdInfo& info, const uint16_t* words, int did);
