#pragma once
// The drawing state every pane renderer of an instance carries: its caption and teletext decoders,
// the EDH and line-CRC tables, the drawing margins and the instance's shared drawing lock. The
// decoders here only construct and reset; their decoding lives with the caption and teletext code.

#include <cstdint>

class IXpCritSec;

// One CEA-608 caption channel decoder (field 1 or 2).
class Cea608Decoder
{
public:
    explicit Cea608Decoder(int field = 1) : m_Field(field) {}
    void Reset();
    int Field() const { return m_Field; }

private:
    int m_Field;
    int m_Row = 14;
    int m_Column = 0;
    int m_Mode = 0;
    uint16_t m_LastPair = 0;
};

class TeletextDecoder
{
public:
    void Reset();
    int Page() const { return m_Page; }

private:
    int m_Page = 0x100;
    int m_PacketsSeen = 0;
};

// The CRC-16 of SMPTE RP 165 (EDH) and the 18-bit line CRC of SMPTE 292, as bytewise tables.
struct LineCrcTables
{
    LineCrcTables();
    uint16_t edh[256];
    uint32_t line[1024];
};

class RenderContext
{
public:
    static constexpr int kDefaultMarginX = 50;
    static constexpr int kDefaultMarginY = 20;

    RenderContext();
    virtual ~RenderContext() = default;
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Back to the construction state (margins, decoders); the drawing lock stays.
    void Reset();

    TeletextDecoder m_Teletext;
    Cea608Decoder m_Cea608[2]{Cea608Decoder(1), Cea608Decoder(2)};
    const LineCrcTables* m_CrcTables;
    int m_MarginX = kDefaultMarginX;
    int m_MarginY = kDefaultMarginY;
    // The instance's lock over the one-time graticule drawing; null until the instance sets it.
    IXpCritSec* m_pDrawLock = nullptr;
};
