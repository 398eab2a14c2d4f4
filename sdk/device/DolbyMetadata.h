#pragma once
// The receiver's captured ancillary data and the Dolby metadata (SMPTE RDD 6) carried in it: the
// DID 0x45 packets are gathered into one byte stream per SDID (1 programme-wide, 2..9 the channel
// pairs), and each stream is parsed into a record. Everything read is bounded by the length given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <kvapi/KvAvInputStatus.h>
#include <kvapi/KvapiResult.h>

inline constexpr int kDolbyStreams = 9;
inline constexpr uint32_t kAncDataFlagWord = 0x3FFFFC00; // 000 3FF 3FF, three 10-bit words
inline constexpr int kDolbyDid = 0x45;

using DolbyStreams = std::array<std::vector<uint8_t>, kDolbyStreams>;

// Scans length bytes of captured words (whole 32-bit little-endian words only, each holding three
// 10-bit words) into the nine streams.
void SplitCapturedAnc(const uint8_t* data, int length, DolbyStreams& streams);

// Parses one stream: KVAPI_OK with the segments found, or KVAPI_E_OUT_OF_SYNC.
KVAPI_RESULT ParseDolbyStream(const uint8_t* data, size_t size, AvDolbyMetadata& record);

// Both steps: one record per stream that parsed.
void ParseCapturedAnc(const uint8_t* data, int length, std::vector<AvDolbyMetadata>& records);
