#include "engine/RenderContext.h"

void Cea608Decoder::Reset()
{
    m_Row = 14;
    m_Column = 0;
    m_Mode = 0;
    m_LastPair = 0;
}

void TeletextDecoder::Reset()
{
    m_Page = 0x100;
    m_PacketsSeen = 0;
}

LineCrcTables::LineCrcTables()
{
    // EDH: x^16 + x^12 + x^5 + 1, processed least significant bit first over 8 bits.
    for (uint32_t b = 0; b < 256; ++b)
    {
        uint16_t crc = static_cast<uint16_t>(b);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
        edh[b] = crc;
    }
    // Line CRC: x^18 + x^5 + x^4 + 1 over 10-bit words, least significant bit first.
    for (uint32_t w = 0; w < 1024; ++w)
    {
        uint32_t crc = w;
        for (int i = 0; i < 10; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0x23000u : crc >> 1;
        line[w] = crc & 0x3FFFFu;
    }
}

namespace
{
const LineCrcTables& SharedCrcTables()
{
    static const LineCrcTables tables;
    return tables;
}
} // namespace

RenderContext::RenderContext() : m_CrcTables(&SharedCrcTables()) {}

void RenderContext::Reset()
{
    m_Teletext.Reset();
    m_Cea608[0].Reset();
    m_Cea608[1].Reset();
    m_MarginX = kDefaultMarginX;
    m_MarginY = kDefaultMarginY;
}
