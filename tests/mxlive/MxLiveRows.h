#pragma once
// The rows the live engine is run with, shared by the live tests and the benchmark so that both
// measure and check the same configuration. Free of any test framework.

#include <kvapi/KvMxRowConfig.h>

// The analyser's row: 10-bit UYVY video with line alignment 8, ANC packets, 16 channels extracted.
inline KvMxRowConfig LiveAnalyserRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_VideoEnable = true;
    c.m_PixelFormat = 1;
    c.m_LineAlignment = 8;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true;
    c.m_AudioPar2 = 1;
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 1};
    return c;
}

// The whole frame as raw 10-bit packed symbols.
inline KvMxRowConfig LiveRaw10Row()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_RawMode = true;
    c.m_RawSymbolFormat = 1;
    return c;
}
