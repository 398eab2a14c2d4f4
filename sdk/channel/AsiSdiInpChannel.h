#pragma once
// The ASI/SDI input of a card without function blocks: the genlock-reference rule for receive modes,
// the extended receive status, and the ASI rate correction for 204-byte packets.

#include "channel/NonIpInpChannel.h"

class AsiSdiInpChannel : public NonIpInpChannel {
public:
    explicit AsiSdiInpChannel(int port);

    KVAPI_RESULT AttachToHal(IDevice* device, bool exclusive) override;
    KVAPI_RESULT RefreshIoConfig() override;
    KVAPI_RESULT GetStatus(int& packetSize, int& violationCount, int& clockDetect, int& asiLock, int& rateOk,
                           int& asiInverted) override;
    KVAPI_RESULT GetTsRateBps(int& rate) override;
    KVAPI_RESULT GetRxCounter(int& value) override;
    KVAPI_RESULT SetRxMode(int rxMode) override;

private:
    bool IsGenRef() const;
    IoConfigItem m_GenRef;
};
