#pragma once
// The ASI/SDI output of a card without function blocks: fail-safe (watchdog bypass) operations and
// the transmit-mode rules for ASI and for genlocked SDI.

#include "channel/NonIpOutpChannel.h"

class AsiSdiOutpChannel : public NonIpOutpChannel {
public:
    explicit AsiSdiOutpChannel(int port) : NonIpOutpChannel(port) {}

    KVAPI_RESULT AttachToHal(IDevice* device) override;
    KVAPI_RESULT GetFailsafeAlive(bool& alive) override;
    KVAPI_RESULT GetFailsafeConfig(bool& enable, int& timeout) override;
    KVAPI_RESULT SetFailsafeAlive() override;
    KVAPI_RESULT SetFailsafeConfig(bool enable, int timeout) override;
    KVAPI_RESULT SetTxMode(int txMode, int stuffMode) override;

private:
    // KVAPI_OK when fail-safe is configured on the port, KVAPI_E_CONFIG when not.
    KVAPI_RESULT FailsafeConfigured();
};

// Reads a port's boolean IO-configuration group (0-based port): value TRUE or not.
KVAPI_RESULT ReadIoConfigTrue(IDevice* device, int port, int group, bool& isTrue);
