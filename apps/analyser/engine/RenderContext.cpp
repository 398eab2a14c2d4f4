/*
 * Resets to the same values as the header's member initialisers; change both together.
 */
#include "engine/RenderContext.h"

void TeletextDecoder::Reset()
{
    m_Page = 0x100;
    m_PacketsSeen = 0;
}

RenderContext::RenderContext() = default;

void RenderContext::Reset()
{
    m_Teletext.Reset();
    m_MarginX = kDefaultMarginX;
    m_MarginY = kDefaultMarginY;
}
