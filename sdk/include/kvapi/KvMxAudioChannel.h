#pragma once
// Audio records of a Matrix frame: one record per embedded audio channel with its AES3 channel
// status, and the audio services found in the channels.

#include <cstdint>
#include <vector>

#include "KvapiResult.h"

// One block of AES3 channel status (192 bits). Each stored byte holds its AES bits in reverse order:
// AES bit 0 of a byte is the byte's most significant bit.
class KvMxAudioChannelStatus
{
public:
    virtual ~KvMxAudioChannelStatus() = default;

    uint8_t m_Bytes[24] = {};
    bool m_Valid = false; // a whole block has been collected

    // pcm = the channel carries linear PCM (AES byte 0 bit 1 clear).
    KVAPI_RESULT IsLinearPcm(bool& pcm) const;
    // bits = audio word length; auxBits = auxiliary bits left over below a 24-bit maximum.
    KVAPI_RESULT GetWordLength(int& bits, int& auxBits) const;
    // rate in Hz (-1 for a coded but unusable rate); 48000 when nothing is indicated.
    KVAPI_RESULT GetSampleRate(int& rate) const;
};

class KvMxAudioChannel
{
public:
    virtual ~KvMxAudioChannel() = default;

    int m_Index = -1;          // channel number within the frame's audio, -1 unassigned
    bool m_Valid = false;      // at least one sample stored for this frame
    int m_Service = -1;        // index of the KvMxAudioService the channel belongs to, -1 none
    uint32_t* m_pBuf = nullptr; // one AES3 subframe word per sample (bits 4-27 audio, 28 V, 29 U, 30 C, 31 P)
    int m_BufSize = 0;         // capacity in samples
    int m_NumValid = 0;        // samples stored
    KvMxAudioChannelStatus m_Status;
    int m_ExpectedSamples = -1; // samples the frame's place in the 48 kHz cadence calls for
    int m_Mode = 1;             // passed to the engine (the channel's mode of its row configuration)
};

class KvMxAudioService
{
public:
    virtual ~KvMxAudioService() = default;

    bool m_Present = false;
    int m_ChannelMode = 0;
    std::vector<int> m_Channels; // channel indexes of the service
    int m_WordLength = 0;        // bits
    bool m_NonPcm = false;
    int m_SampleRate = 48000;    // Hz
    int m_NumSamples = 0;
    int m_CadencePos = 0;        // 1-based position of the frame in the 48 kHz cadence
};
