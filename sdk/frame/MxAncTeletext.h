#pragma once
// 625-line teletext (system B) in a digital VBI line: slicing the 42 data bytes out of the luma
// samples of a received line, and forming the line's samples from 42 bytes for sending. A line is
// 720 pairs of 10-bit words, chroma first (Cb/Cr, Y, Cb/Cr, Y, ...).

#include <cstdint>

class MxAncTeletext
{
public:
    static constexpr int kNumBytes = 42;
    static constexpr int kNumSamples = 720;   // luma samples per line
    static constexpr int kLineWords = 2 * kNumSamples;

    // Slices the line of `numWords` words (at least kLineWords are read when present; a shorter line
    // gives no teletext). True with the 42 bytes (first received bit in bit 0 of byte 0) when the
    // clock run-in and framing code were found and all 336 data bits collected.
    static bool Slice(const uint16_t* words, int numWords, uint8_t (&bytes)[kNumBytes]);

    // Writes the kLineWords words of a line carrying the 42 bytes: clock run-in, framing code and
    // data at the teletext bit rate, shaped and resampled to 13.5 MHz, luma within 64..620, chroma
    // 0x200.
    static void Synthesize(const uint8_t (&bytes)[kNumBytes], uint16_t* words);
};
