#pragma once
// The output channel of every port driven through its port HAL: it holds the port's exclusive
// access, mirrors the port's IO configuration and maps the transmit operations onto the HAL,
// including the transport-stream rate register and the programmable rate generator (PQNCO).

#include <atomic>

#include "channel/OutpChannel.h"

class NonIpOutpChannel : public OutpChannel {
public:
    explicit NonIpOutpChannel(int port) : OutpChannel(port) { m_AlignedXfers = true; }
    ~NonIpOutpChannel() override;

    KVAPI_RESULT AttachToHal(IDevice* device) override;

    using OutpChannel::GetFifoLoad;
    using OutpChannel::GetTsRateBps;
    using OutpChannel::SetTsRateBps;
    using OutpChannel::Write;
    using ChannelBase::SetIoConfig;
    KVAPI_RESULT SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1) override;
    KVAPI_RESULT GetFifoLoad(int& bytes) override;
    KVAPI_RESULT GetTsRateBps(int& rate) override;
    KVAPI_RESULT SetTsRateBps(int rate) override;
    KVAPI_RESULT Write(const void* buffer, int numBytes) override;
    KVAPI_RESULT SetLoopBackMode(int enable) override;
    KVAPI_RESULT ClearFlags(int mask) override;
    KVAPI_RESULT GetFifoEmptyLevel(int& bytes) override;
    KVAPI_RESULT GetExtClkFreq(int& hertz) override;
    KVAPI_RESULT GetFifoSize(int& bytes) override;
    KVAPI_RESULT GetFifoSizeMax(int& bytes) override;
    KVAPI_RESULT GetFifoSizeTyp(int& bytes) override;
    KVAPI_RESULT GetFlags(int& status, int& latched) override;
    KVAPI_RESULT GetTxControl(int& control) override;
    KVAPI_RESULT GetTxMode(int& txMode, int& stuffMode) override;
    KVAPI_RESULT LedControl(int state) override;
    KVAPI_RESULT Reset(int resetMode) override;
    KVAPI_RESULT SetFifoSize(int bytes) override;
    KVAPI_RESULT SetTsRateRatio(int num, int den) override;
    KVAPI_RESULT SetTxControl(int control) override;
    KVAPI_RESULT SetTxPolarity(int polarity) override;

    KVAPI_RESULT GetPqncoRatio(int& num, int& den);
    KVAPI_RESULT SetPqncoRatio(uint32_t num, uint32_t den);

    int IoStd() const { return m_IoStd; }

protected:
    std::atomic<bool> m_ExclAccess{false};
    bool m_HasPqnco = false;
    std::atomic<int> m_IoDir{-1};
    std::atomic<int> m_IoStd{-1};
    std::atomic<int> m_IoStdSub{-1};
    std::atomic<int> m_TsRateSel{-1};
    std::atomic<int> m_TxMode{-1};
    std::atomic<int> m_TxControl{-1};
    int m_RefClkFreq = -1;
};

// IO standards that carry SDI video.
bool IsSdiIoStd(int ioStd);
