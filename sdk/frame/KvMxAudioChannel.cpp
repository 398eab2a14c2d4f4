#include <kvapi/KvMxAudioChannel.h>

KVAPI_RESULT KvMxAudioChannelStatus::IsLinearPcm(bool& pcm) const
{
    if (!m_Valid)
        return KVAPI_E_NOT_INITIALIZED;
    pcm = (m_Bytes[0] & 0x40) == 0; // AES bit 1 of byte 0
    return KVAPI_OK;
}

KVAPI_RESULT KvMxAudioChannelStatus::GetWordLength(int& bits, int& auxBits) const
{
    if (!m_Valid)
        return KVAPI_E_NOT_INITIALIZED;
    const int c = m_Bytes[2];
    // AES bits 0-2 of byte 2 = 0, 0, 1: the auxiliary bits carry audio, up to 24 bits.
    const int maxLen = ((c >> 5) & 7) == 1 ? 24 : 20;
    const int n = (c >> 2) & 7; // AES bits 3-5, bit 3 most significant
    int len = 20;
    if (n >= 1 && n <= 4)
        len = maxLen - n;
    else if (n == 5)
        len = maxLen;
    bits = len;
    auxBits = len <= 20 ? maxLen - 20 : 0;
    return KVAPI_OK;
}

KVAPI_RESULT KvMxAudioChannelStatus::GetSampleRate(int& rate) const
{
    if (!m_Valid)
        return KVAPI_E_NOT_INITIALIZED;
    switch (m_Bytes[0] & 3) // AES bits 6-7 of byte 0
    {
    case 1: rate = 48000; return KVAPI_OK;
    case 2: rate = 44100; return KVAPI_OK;
    case 3: rate = 32000; return KVAPI_OK;
    default: break;
    }
    switch ((m_Bytes[4] >> 1) & 0xF) // AES bits 3-6 of byte 4
    {
    case 4: rate = 96000; break;
    case 5: rate = 88200; break;
    case 8: rate = 24000; break;
    case 9: rate = 22050; break;
    case 12: rate = 192000; break;
    case 13: rate = 176400; break;
    case 15: rate = -1; break;
    default: rate = 48000; break;
    }
    return KVAPI_OK;
}
