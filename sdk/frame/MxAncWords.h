#pragma once
// The fixed words of SDI ancillary space and the small codes built from them: ancillary data flags
// (ADF), timing references, the end marker of a built area, HD line-number words, blanking fill and
// the SMPTE ST 291 checksum. Readers compare fixed words on bits 2-9 only, so that a source that
// leaves the two least significant bits arbitrary (8-bit equipment) is still recognised.

#include <cstdint>

#include "frame/AncParityWord.h"

// Data streams of a packet (bit values, so queries may combine them).
inline constexpr int MX_ANC_STREAM_SD = -1;
inline constexpr int MX_ANC_STREAM_C = 1;   // HD or 3G link A chroma
inline constexpr int MX_ANC_STREAM_Y = 2;   // HD or 3G link A luma
inline constexpr int MX_ANC_STREAM_C_B = 4; // 3G level B, link B chroma
inline constexpr int MX_ANC_STREAM_Y_B = 8; // 3G level B, link B luma

struct MxAncWords
{
    static constexpr int kFixedMask = 0x3FC;
    static constexpr uint16_t kChromaBlank = 0x200;
    static constexpr uint16_t kLumaBlank = 0x040;
    // Put in the checksum position by the Matrix-path writers; the output stage completes it.
    static constexpr uint16_t kChecksumPlaceholder = 0x0CC;
    // Put in both line-CRC words of an HD EAV the Matrix-path builder writes.
    static constexpr uint16_t kCrcPlaceholder = 0x200;

    static bool Is(uint16_t word, int value) { return (word & kFixedMask) == (value & kFixedMask); }
    // 0x000 0x3FF 0x3FF at w (three readable words).
    static bool IsAdf(const uint16_t* w) { return Is(w[0], 0x000) && Is(w[1], 0x3FF) && Is(w[2], 0x3FF); }
    // 0x3FF 0x000 0x000 at w (the XYZ word follows).
    static bool IsTrsPrefix(const uint16_t* w) { return Is(w[0], 0x3FF) && Is(w[1], 0x000) && Is(w[2], 0x000); }
    // Four 0x3FF words.
    static bool IsEndMarker(const uint16_t* w)
    {
        return Is(w[0], 0x3FF) && Is(w[1], 0x3FF) && Is(w[2], 0x3FF) && Is(w[3], 0x3FF);
    }
    // The H bit of an XYZ word: 1 for EAV, 0 for SAV.
    static bool IsEav(uint16_t xyz) { return (xyz & 0x40) != 0; }

    static uint16_t Parity(int value) { return AncParityWord[static_cast<unsigned>(value) & 0xFFu]; }
    // A 9-bit value with bit 9 the inverse of bit 8.
    static uint16_t NotBit8(int value)
    {
        const int v = value & 0x1FF;
        return static_cast<uint16_t>(v | ((~v & 0x100) << 1));
    }

    // The HD line-number words of an EAV, and the line they carry.
    static uint16_t Ln0(int line) { return NotBit8((line & 0x7F) << 2); }
    static uint16_t Ln1(int line) { return static_cast<uint16_t>(0x200 | ((line >> 7) & 0xF) << 2); }
    static int LineOf(uint16_t ln0, uint16_t ln1) { return ((ln0 >> 2) & 0x7F) | ((ln1 >> 2) & 0xF) << 7; }

    // Checksum word of the packet whose ADF starts at `packet` (its DC word must be readable, and the
    // DC user words after it): bits 0-8 of DID through the last user word summed modulo 512, bit 9 the
    // inverse of bit 8.
    static uint16_t Checksum(const uint16_t* packet)
    {
        const int dc = packet[5] & 0xFF;
        unsigned sum = 0;
        for (int i = 3; i < 6 + dc; ++i)
            sum += packet[i] & 0x1FFu;
        return NotBit8(static_cast<int>(sum));
    }
};
