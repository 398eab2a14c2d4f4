#pragma once
// The drawing state every pane renderer of an instance carries: its teletext decoder, the drawing
// margins and the instance's shared drawing lock. The decoder here only constructs and resets; its
// decoding lives with the teletext code. The caption decoders and the EDH state are the instance's
// (AncDecoderState), and the CRC tables are constant data.

#include <cstdint>

class IXpCritSec;

class TeletextDecoder
{
public:
    void Reset();
    int Page() const { return m_Page; }

private:
    int m_Page = 0x100;
    int m_PacketsSeen = 0;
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
    int m_MarginX = kDefaultMarginX;
    int m_MarginY = kDefaultMarginY;
    // The instance's lock over the one-time graticule drawing; null until the instance sets it.
    IXpCritSec* m_pDrawLock = nullptr;
};
