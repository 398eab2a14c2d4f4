#pragma once
// The frame-transfer record that the frame channels fill and the PCIe HAL's frame transfers turn into
// the driver's form. Eleven 32-bit words: the frame number is a 64-bit value split into its two
// halves so that the record keeps its 44 bytes without tail padding.

#include <cstddef>
#include <cstdint>

struct FrameBufDmaPars {
    int32_t m_FrameLo = 0;
    int32_t m_FrameHi = 0;
    int32_t m_StartLine = -1;   // 1-based; -1 from the first line
    int32_t m_NumLines = -1;    // -1 up to the last line
    int32_t m_Region = 0;       // 1 HANC, 2 the active part (VANC or picture), 4 raw; 5, 6 the raw kinds
    int32_t m_DataFormat = 0;   // KV_FRAMEBUF_FMT_* (0x20, 0x40, 0x80, 0x100)
    int32_t m_Sel1 = 0;
    int32_t m_Sel2 = 1;
    int32_t m_Sel3 = 0;
    int32_t m_Sel4 = -1;        // line stride in bytes, -1 for packed lines
    int32_t m_ChannelValue = 0; // the channel's time-out in ms

    int64_t GetFrame() const
    {
        return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(m_FrameLo)) |
                                    static_cast<uint64_t>(static_cast<uint32_t>(m_FrameHi)) << 32);
    }
    void SetFrame(int64_t frame)
    {
        m_FrameLo = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(frame)));
        m_FrameHi = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(frame) >> 32));
    }
};
static_assert(sizeof(FrameBufDmaPars) == 44);
static_assert(offsetof(FrameBufDmaPars, m_StartLine) == 8);
static_assert(offsetof(FrameBufDmaPars, m_NumLines) == 12);
static_assert(offsetof(FrameBufDmaPars, m_Region) == 16);
static_assert(offsetof(FrameBufDmaPars, m_DataFormat) == 20);
static_assert(offsetof(FrameBufDmaPars, m_Sel1) == 24);
static_assert(offsetof(FrameBufDmaPars, m_Sel2) == 28);
static_assert(offsetof(FrameBufDmaPars, m_Sel3) == 32);
static_assert(offsetof(FrameBufDmaPars, m_Sel4) == 36);
static_assert(offsetof(FrameBufDmaPars, m_ChannelValue) == 40);

// The driver's 44-byte form of the first ten words.
struct KvaDmaForm {
    uint8_t m_Bytes[44] = {};
};
static_assert(sizeof(KvaDmaForm) == 44);
