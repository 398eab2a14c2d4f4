#pragma once
// What an input port receives, asked without a channel or a Matrix process: the video and link
// standard of the incoming signal, the receiver's audio status records and the Dolby metadata
// (SMPTE RDD 6) it extracts from the signal.
//
// Every call is bracketed by the object's use counter: Detach waits (up to 10 x 10 ms) for a call in
// progress, and a call after Detach answers KVAPI_E_NOT_ATTACHED. Calls may come from several threads.

#include <atomic>
#include <cstdint>
#include <vector>

#include "KvDetVidStdEx.h"
#include "KvPortDesc.h"
#include "KvapiResult.h"

class KvDevice;
class AvInputStatus;

// One channel pair's audio status as the receiver reports it.
struct AvAudioStatus {
    int m_Index = 0;            // the pair's index
    bool m_Present = false;
    int m_Value = 0;            // the receiver's value (the simulated card: the sample rate)
    int m_Mode = 0;             // 0..3; the receiver's -1 is 3
    int m_NumStatusBytes = 0;   // 0..24
    uint8_t m_StatusBytes[24] = {}; // the pair's AES3 channel-status bytes
};

// The metadata of one RDD 6 stream. Each segment's fields are kept in the order and with the widths
// the segment carries them, most significant bit first; a field that lies past the segment's end
// reads -1.
struct AvDolbyMetadata {
    int m_ChannelPair = -1;     // -1: programme-wide; else the pair's first channel 0, 2, .., 14

    // Segment 1: programme configuration (6 bits), 4 bits, 12 bits, then 8 bytes.
    bool m_HasSegment1 = false;
    int m_Segment1[11] = {};
    std::vector<int> m_Programs; // one 8-bit value per programme of the configuration

    // Segment 2: 6, 4 and 12 bits.
    bool m_HasSegment2 = false;
    int m_Segment2[3] = {};

    // Segment 3: 5, 5, 3, 3, 2, 2 bits; (2 bits, flag), (5 bits, flag), (8 bits, flag); 5, 2 bits;
    // three flags; 2, 3, 3, 3, 3 bits; a flag; 2, 2 bits; a flag; seven flags (after 9 reserved
    // bits); 8 bits; a flag; four bytes.
    bool m_HasSegment3 = false;
    int m_Segment3[39] = {};

    // Segment 4 (also from segment id 6): 5, 5, 3, 3 bits; a flag; 5 bits; a flag; 8 bits; a flag;
    // four bytes.
    bool m_HasSegment4 = false;
    int m_Segment4[13] = {};
};

class KvAvInputStatus {
public:
    KvAvInputStatus();
    virtual ~KvAvInputStatus();
    KvAvInputStatus(const KvAvInputStatus&) = delete;
    KvAvInputStatus& operator=(const KvAvInputStatus&) = delete;

    // port is 1-based; the port must be an input (INPUT or INTINPUT) with MATRIX2, SDIRX or HDMI.
    KVAPI_RESULT AttachToPort(KvDevice* device, int port);
    // KVAPI_E_TIMEOUT when a call still runs after 10 tries 10 ms apart; the object stays attached.
    KVAPI_RESULT Detach();
    KVAPI_RESULT DetectVidStd(KvDetVidStd& detected);
    KVAPI_RESULT GetAudioStatus(std::vector<AvAudioStatus>& status);
    KVAPI_RESULT GetDolbyMetadata(std::vector<AvDolbyMetadata>& metadata);

    // The port's descriptor as of the attach.
    const KvPortDesc& PortDescriptor() const { return m_PortDesc; }

    // How Detach sleeps between its tries (ms); tests step a clock instead. Null: a real sleep.
    using SleepFn = void (*)(void* context, int ms);
    void SetDetachSleep(SleepFn sleep, void* context)
    {
        m_Sleep = sleep;
        m_pSleepContext = context;
    }

private:
    KvPortDesc m_PortDesc;
    std::atomic<int32_t>* m_pUseCount = nullptr; // -1 detached, 0 idle, n calls running
    AvInputStatus* m_pImpl = nullptr;
    SleepFn m_Sleep = nullptr;
    void* m_pSleepContext = nullptr;
};
