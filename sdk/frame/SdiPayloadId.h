#pragma once
// SMPTE ST 352 video payload identifiers: the four bytes in one 32-bit word, byte 1 in bits 0-7.
// Building the identifier this system inserts for a standard, and reading the fields it needs.
// (The identification of a standard from an identifier is the MxVidStdPropsSdi constructor.)

#include <cstdint>

class SdiPayloadId {
public:
    // Payload types (byte 1).
    static constexpr int TYPE_SD = 0x81;
    static constexpr int TYPE_720 = 0x84;
    static constexpr int TYPE_1080_HD = 0x85;
    static constexpr int TYPE_1080_3GA = 0x89;
    static constexpr int TYPE_1080_3GB = 0x8A;
    static constexpr int TYPE_2160_QUAD_3GA = 0x97;
    static constexpr int TYPE_2160_QUAD_3GB = 0x98;
    static constexpr int TYPE_2160_6G = 0xC0;
    static constexpr int TYPE_2160_12G = 0xCE;

    constexpr SdiPayloadId() = default;
    constexpr explicit SdiPayloadId(uint32_t value) : m_Value(value) {}

    constexpr uint32_t GetValue() const { return m_Value; }
    constexpr int GetPayloadType() const { return static_cast<int>(m_Value & 0xFF); }
    // Picture-rate code (bits 8-11): 2 24000/1001, 3 24, 4 48000/1001, 5 25, 6 30000/1001, 7 30,
    // 8 48, 9 50, 10 60000/1001, 11 60; any other code carries no rate.
    constexpr int GetRateCode() const { return static_cast<int>((m_Value >> 8) & 0xF); }
    constexpr bool IsProgressivePicture() const { return (m_Value >> 14) & 1; }
    constexpr bool IsProgressiveTransport() const { return (m_Value >> 15) & 1; }
    // The link (channel) index in byte 4: bits 30-31 for quad-link 2160-line types, bits 29-31 for
    // the single-link 6G and 12G types, bits 28-31 otherwise.
    int GetLinkIndex() const;
    // 2 when bit 23 is set, else 1.
    constexpr int GetBit23Code() const { return (m_Value >> 23) & 1 ? 2 : 1; }

    // The rate code of a frame rate num/den (0 for a rate without a code), and the rate of a code
    // (false for a code without a rate).
    static int RateCode(int num, int den);
    static bool RateOfCode(int code, int& num, int& den);

private:
    uint32_t m_Value = 0;
};

// The identifier this system inserts on link `linkIndex` of a standard sent with `linkStd`; `flag`
// marks the second identifier of a pair. Bit 24 is always set; 0x01000000 for a code outside 48..87.
uint32_t VidStd2PayloadId(int vidStd, int linkStd, int linkIndex, bool flag);
