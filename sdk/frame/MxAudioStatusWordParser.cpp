#include "frame/MxAudioStatusWordParser.h"

int MxAudioStatusWordParser::GetSampleRate() const
{
    if (m_pStatus == nullptr)
        return 48000;
    // The channel record answers the same question for a complete block; the bytes are read here
    // whether or not the block is marked complete.
    KvMxAudioChannelStatus block = *m_pStatus;
    block.m_Valid = true;
    int rate = 48000;
    block.GetSampleRate(rate);
    return rate;
}
