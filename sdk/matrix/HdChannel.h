#pragma once
// The frame-memory engine's handle on one physical SDI port of a card with frame memory: it binds
// the port, moves frame pieces (ANC words, raw SDI lines, video lines) between host buffers and the
// card's frame memory, and answers the frame-clock questions (newest frame, its stamps, wait for the
// next one). The PCIe implementation drives the frame operations of the port's HAL; the USB channels
// implement the same operations over their own streams.
//
// A channel holds no lock: the engine's interrupt thread waits on it while the DMA threads transfer
// through it, and the HAL below lets those requests run side by side. Attach, Detach, Start and Stop
// happen on the control path while no worker thread uses the channel.

#include <cstdint>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvCaps.h>
#include <kvapi/KvFrameBufTrPars.h>
#include <kvapi/KvapiResult.h>

#include "device/KvaHalRecords.h"

class IDevice;
class IKvHal;

// The frame-buffer API's transfer by mode: mode 0 HANC, 1 the active part, 2 raw lines, 3 the
// card's fourth region, with two mode values and the transfer-kind code the card reads as the line
// stride or selection. The transfer fields (frame, buffer, lines, data format) are the base's.
class KvFrameBufTrParsMode : public KvFrameBufTrPars
{
public:
    explicit KvFrameBufTrParsMode(int mode = 0, int value1 = 0, int value2 = 1, int kindCode = -1)
        : KvFrameBufTrPars(KV_FRAMEBUF_TR_MODE), m_Mode(mode), m_Value1(value1), m_Value2(value2),
          m_KindCode(kindCode)
    {
    }
    KvFrameBufTrParsMode(const KvFrameBufTrParsMode&) = default;
    KvFrameBufTrParsMode& operator=(const KvFrameBufTrParsMode&) = default;
    std::unique_ptr<KvFrameBufTrPars> Clone() const override
    {
        return std::make_unique<KvFrameBufTrParsMode>(*this);
    }

    static constexpr int KV_FRAMEBUF_TR_MODE = 4;

    int m_Mode;     // 0..3
    int m_Value1;   // selection 1 of the card's request
    int m_Value2;   // selection 2
    int m_KindCode; // selection 4
};

class HdChannel
{
public:
    virtual ~HdChannel() = default;
    HdChannel(const HdChannel&) = delete;
    HdChannel& operator=(const HdChannel&) = delete;

    virtual KVAPI_RESULT ReadAnc(KvFrameBufTrParsAnc2& pars, int timeoutMs) = 0;
    virtual KVAPI_RESULT WriteAnc(KvFrameBufTrParsAnc2& pars, int timeoutMs) = 0;
    // port is 1-based; outputParam is kept for output channels (-1 for inputs); shared: no exclusive
    // access is taken.
    virtual KVAPI_RESULT Attach(IDevice* device, int port, int frameMode, int outputParam, bool shared) = 0;
    virtual KVAPI_RESULT ClearFlags(int mask) = 0;
    virtual KVAPI_RESULT ApplyFrameMode() = 0;
    virtual KVAPI_RESULT Detach() = 0;
    virtual KVAPI_RESULT DetectVidStd(int& vidStd) = 0;
    virtual int GetNumFrameBuffers() = 0;
    virtual KVAPI_RESULT GetCurrentFrame(int64_t& frame) = 0;
    virtual KVAPI_RESULT GetFlags(int& current, int& latched) = 0;
    virtual KVAPI_RESULT GetFrameInfo(int64_t frame, int& status, int& rxMode, int64_t& startTime,
                                      int64_t& endTime) = 0;
    virtual KVAPI_RESULT GetPortStatus(KvaPortStatus& status) = 0;
    virtual KVAPI_RESULT GetRawSize(const KvFrameBufTrParsRaw& pars, int& bytes) = 0;
    virtual KVAPI_RESULT GetAncSize(const KvFrameBufTrParsAnc2& pars, int& bytes, int& bytes2) = 0;
    virtual KVAPI_RESULT GetVideoSize(const KvFrameBufTrParsVideo& pars, int& bytes) = 0;
    virtual KVAPI_RESULT ReadRaw(KvFrameBufTrParsRaw& pars, int timeoutMs) = 0;
    virtual KVAPI_RESULT ReadByMode(KvFrameBufTrParsMode& pars, int timeoutMs) = 0;
    virtual KVAPI_RESULT ReadVideo(KvFrameBufTrParsVideo& pars, int timeoutMs) = 0;
    virtual KVAPI_RESULT SkipFrame() = 0;
    virtual KVAPI_RESULT ResetReceiver() = 0;
    virtual KVAPI_RESULT SetIoConfig(IoConfigItem& item) = 0;
    virtual KVAPI_RESULT SetRxMode(int mode, int64_t& frame) = 0;
    // (start frame low and high word, 0, more than one port, port offset, the two payload
    // identifiers, extra value); an input passes zeros.
    virtual KVAPI_RESULT Start(int frameLo, int frameHi, bool zero, bool multi, int portOffset, int payloadId0,
                               int payloadId1, bool extra) = 0;
    virtual KVAPI_RESULT SetNextFrame(int a, int b) = 0;
    virtual KVAPI_RESULT Stop() = 0;
    virtual KVAPI_RESULT WaitForFrame(int64_t& buffer, int64_t& startTime, int64_t& endTime, int64_t& frameCount,
                                      int& field) = 0;
    // The frames an input may read (or an output may fill) now.
    virtual KVAPI_RESULT GetLastFrame(int64_t& first, int64_t& last) = 0;
    virtual KVAPI_RESULT WriteByMode(KvFrameBufTrParsMode& pars, int timeoutMs) = 0;
    virtual KVAPI_RESULT WriteRaw(KvFrameBufTrParsRaw& pars, int timeoutMs) = 0;
    virtual KVAPI_RESULT WriteVideo(KvFrameBufTrParsVideo& pars, int timeoutMs) = 0;

    bool IsOutput() const { return m_Output; }
    bool IsAttached() const { return m_pPortHal != nullptr; }
    bool IsExclusive() const { return m_Exclusive; }
    int GetPort() const { return m_Port; }
    int GetFrameMode() const { return m_FrameMode; }
    int GetSubType() const { return m_SubType; }
    int GetTypeNumber() const { return m_TypeNumber; }
    const KvCaps& GetCaps() const { return m_Caps; }
    IDevice* GetDevice() const { return m_pDevice; }
    IKvHal* GetPortHal() const { return m_pPortHal; }

protected:
    explicit HdChannel(bool output) : m_Output(output) {}

    // Shared by every implementation.
    KVAPI_RESULT DetachCommon();
    KVAPI_RESULT SetIoConfigCommon(IoConfigItem& item);

    KvCaps m_Caps;
    int m_Category = -1;
    IDevice* m_pDevice = nullptr;
    int m_SubType = 0;
    IKvHal* m_pPortHal = nullptr;
    int m_Port = -1;
    int m_TypeNumber = 0;
    bool m_Exclusive = false;
    const bool m_Output;
    int m_FrameMode = 0;
    int m_OutputParam = -1;
};
