/*
 * Answers lookups on a row configuration: ANC kinds by number, the settings of an audio channel
 * and whether a line lies in the selected range. Unknown kinds give null, and channels without an
 * entry of their own take the row-wide default.
 */
#include <kvapi/KvMxRowConfig.h>

const KvMxRowConfigAncKind* KvMxRowConfigAnc::Kind(int n) const
{
    switch (n)
    {
    case 1: return &m_Packets;
    case 2: return &m_SdLineData;
    case 3: return &m_LineData625;
    case 4: return &m_LineData525;
    case 5: return &m_Teletext;
    default: return nullptr;
    }
}

KvMxRowConfigAncKind* KvMxRowConfigAnc::Kind(int n)
{
    // The const overload holds the only switch; casting the result back is valid because this
    // object is not const here.
    return const_cast<KvMxRowConfigAncKind*>(static_cast<const KvMxRowConfigAnc*>(this)->Kind(n));
}

bool KvMxRowConfigAnc::IsSelected(int n) const
{
    const KvMxRowConfigAncKind* k = Kind(n);
    return k != nullptr && (m_All || k->m_Enable);
}

KvMxRowConfigChannel KvMxRowConfig::DefaultChannel() const
{
    KvMxRowConfigChannel c;
    c.m_Index = m_AudioPar1;
    c.m_Extract = m_AudioFlag ? 1 : 0;
    c.m_PacketMode = m_AudioPar2;
    c.m_DeliveryMode = m_AudioPar3;
    return c;
}

KvMxRowConfigChannel KvMxRowConfig::ChannelEntry(int index) const
{
    if (m_AudioEnable)
    {
        for (const KvMxRowConfigChannel& c : m_AudioChannels)
        {
            if (c.m_Index == index)
                return c;
        }
    }
    return DefaultChannel();
}

bool KvMxRowConfig::IsLineSelected(int field, int line) const
{
    // 64-bit sums: an unresolved count of -1 or a huge start line must not wrap.
    const int64_t start = field == 1 ? m_StartLine1 : m_StartLine2;
    // With a count of -1 the end lies before the start, so no line is selected.
    const int64_t num = field == 1 ? m_NumLines1 : m_NumLines2;
    return start <= line && line < start + num;
}
