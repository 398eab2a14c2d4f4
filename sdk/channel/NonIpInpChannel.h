#pragma once
// The input channel of every port driven through its port HAL: it holds the port's exclusive access,
// caches the port's IO configuration and receive mode, maps the receive operations onto the HAL and
// hands the facade's ReadFrame whole SDI frames, uncompressed or compressed.
//
// The cached configuration is read and written under the facade mutex only.

#include <atomic>
#include <memory>

#include <kvapi/KvSdi.h>

#include "channel/InpChannel.h"
#include "channel/SdiFrameAssembler.h"

class NonIpInpChannel : public InpChannel {
public:
    explicit NonIpInpChannel(int port);
    ~NonIpInpChannel() override;

    KVAPI_RESULT AttachToHal(IDevice* device, bool exclusive) override;
    bool IsExclusive() const override { return m_ExclAccess; }

    using ChannelBase::SetIoConfig;
    KVAPI_RESULT SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1) override;
    KVAPI_RESULT RefreshIoConfig() override;
    KVAPI_RESULT SetLoopBackMode(int enable) override;
    KVAPI_RESULT CheckReadArgs(const void* buffer, int numBytes) override;
    KVAPI_RESULT ClearFlags(int mask) override;
    KVAPI_RESULT SetRxOption(int value) override;
    KVAPI_RESULT FrameReadCheck(uint32_t* buffer, int position, int& count, bool& complete) override;
    KVAPI_RESULT GetFifoLoad(int& bytes) override;
    KVAPI_RESULT GetFlags(int& status, int& latched) override;
    KVAPI_RESULT FrameReadStart(uint32_t* buffer, int& count, bool& complete) override;
    KVAPI_RESULT FrameReadKeep(const uint32_t* buffer, int count) override;
    KVAPI_RESULT GetMaxFifoSize(int& bytes) override;
    KVAPI_RESULT GetRxControl(int& control) override;
    KVAPI_RESULT GetRxMode(int& rxMode) override;
    KVAPI_RESULT GetStatus(int& packetSize, int& violationCount, int& clockDetect, int& asiLock, int& rateOk,
                           int& asiInverted) override;
    KVAPI_RESULT GetTsRateBps(int& rate) override;
    KVAPI_RESULT GetSdiFrameFormat(bool& known, int& code) override;
    KVAPI_RESULT LedControl(int state) override;
    KVAPI_RESULT PolarityControl(int polarity) override;
    KVAPI_RESULT ReadData(void* buffer, int numBytes) override;
    KVAPI_RESULT Reset(int resetMode) override;
    KVAPI_RESULT SetRxControl(int control) override;
    KVAPI_RESULT SetRxMode(int rxMode) override;

    // Time-stamp words before each frame of the current receive mode.
    int StampWords() const;
    // The SD-SDI format word of the current receive mode and video standard.
    SdiFrameFormat FrameFormat() const;
    const IoConfigItem& IoStdItem() const { return m_IoStd; }

protected:
    bool IsSdiMode() const
    {
        const int mode = m_RxMode;
        return mode != -1 && (mode & 0x1000) != 0;
    }

    IoConfigItem m_IoDir;
    IoConfigItem m_IoStd;
    std::atomic<int> m_RxMode{-1};
    SdiFrameAssembler m_Assembler;
    std::atomic<bool> m_ExclAccess{false};
};
