#pragma once
// Sample unpackers of the frame intake: every input layout becomes 16-bit words holding 10-bit
// samples, the form slice decoding and the decoders read. Each routine reads exactly in_bytes and
// writes exactly out_bytes; callers check that the destination holds out_bytes first.

#include <cstddef>
#include <cstdint>

#include <kvapi/KvVidStd.h>

// A 625-line or 525-line full frame already in 16-bit symbols: such sections are copied unchanged.
inline constexpr int kFullSd16Bytes625 = 2160000;
inline constexpr int kFullSd16Bytes525 = 1801800;

// Bytes Unpack10To16 writes for in_bytes of packed input.
inline int64_t Unpacked10Bytes(int64_t inBytes)
{
    if (inBytes == kFullSd16Bytes625 || inBytes == kFullSd16Bytes525)
        return inBytes;
    return inBytes > 0 ? inBytes * 8 / 10 * 2 : 0;
}

// 10-bit samples packed least significant bit first (four in five bytes) into 16-bit words. Every
// whole sample of the input is unpacked, also the last ones of a length that is not a multiple of
// sixteen samples; `tail` is accepted for the callers that name it and changes nothing. Returns
// false when the input was a 16-bit SD full frame copied unchanged (out_bytes is then left as it was).
bool Unpack10To16(const uint8_t* src, int& in_bytes, uint16_t* dst, int& out_bytes, int tail);

// The same unpacking with a two-sample-interleave to quadrant rearrangement of a 2160-line picture:
// groups of four samples alternate between the left and right half of an output line, even source
// lines fill the upper half and odd ones the lower half. Only whole source lines are converted, and only into rows inside out_bytes.
void Unpack10To16Split(const uint8_t* src, int& in_bytes, uint16_t* dst, int& out_bytes, const KvVidStdInfo& info);

// 8-bit samples to 16-bit words (each value times four).
void Expand8To16(const uint8_t* src, int& in_bytes, uint16_t* dst, int& out_bytes);
