/*
 * Adds a cached GENREF setting to the non-IP input channel and lets it steer status and mode
 * handling. Attaching and refreshing run the base class first and then read the setting from the
 * device, so later decisions use the value last read. The status and rate queries go through the
 * HAL, and the rate query in turn relies on the channel's own status to decide whether to rescale.
 */
#include "channel/AsiSdiInpChannel.h"

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "device/IDevice.h"
#include "device/IKvHal.h"

AsiSdiInpChannel::AsiSdiInpChannel(int port) : NonIpInpChannel(port) { m_GenRef = Item(KVAPI_IOCONFIG_GENREF); }

bool AsiSdiInpChannel::IsGenRef() const { return m_GenRef.m_Value == KVAPI_IOCONFIG_TRUE; }

KVAPI_RESULT AsiSdiInpChannel::AttachToHal(IDevice* device, bool exclusive)
{
    KVAPI_RESULT result = NonIpInpChannel::AttachToHal(device, exclusive);
    if (!KvapiSucceeded(result))
        return result;
    // Read only after the base class has attached.
    result = GetIoConfig(&m_GenRef, 1);
    if (!KvapiSucceeded(result))
        return result;
    // A fail-safe bypass anywhere on the card is worth telling the application.
    KvCaps caps;
    // Stops at the first port whose bypass is on and reports that as a success code of its own, so
    // callers must not compare with KVAPI_OK alone. A failed query ends the attach with its error.
    for (int port = 0; port < GetPortCount(); ++port) {
        if (!device->GetPortCaps(caps, port).Has(KVAPI_CAP_FAILSAFE))
            continue;
        int value = -1, subValue = -1;
        int64_t x0 = -1, x1 = -1;
        result = device->GetIoConfig(port, KVAPI_IOCONFIG_FAILSAFE, value, subValue, x0, x1);
        if (!KvapiSucceeded(result))
            return result;
        if (value == KVAPI_IOCONFIG_TRUE)
            return KVAPI_OK_FAILSAFE;
    }
    return KVAPI_OK;
}

KVAPI_RESULT AsiSdiInpChannel::RefreshIoConfig()
{
    const KVAPI_RESULT result = NonIpInpChannel::RefreshIoConfig();
    if (!KvapiSucceeded(result))
        return result;
    return GetIoConfig(&m_GenRef, 1);
}

// The base class fills all outputs first. Normally the HAL then overwrites the last three; with
// GENREF on and outside SDI mode only asiLock is replaced, and rateOk and asiInverted keep the
// base values.
KVAPI_RESULT AsiSdiInpChannel::GetStatus(int& packetSize, int& violationCount, int& clockDetect, int& asiLock,
                                         int& rateOk, int& asiInverted)
{
    const KVAPI_RESULT result =
        NonIpInpChannel::GetStatus(packetSize, violationCount, clockDetect, asiLock, rateOk, asiInverted);
    if (!KvapiSucceeded(result))
        return result;
    if (!IsGenRef() || IsSdiMode())
        return Hal()->GetRxStatus(asiLock, rateOk, asiInverted);
    bool first = false, second = false;
    const KVAPI_RESULT lock = Hal()->GetRxLock(m_Port, first, second);
    if (!KvapiSucceeded(lock))
        return lock;
    // The reply's words come in the reverse order of the outputs: the lock is the second.
    asiLock = second ? 1 : 0;
    return lock;
}

KVAPI_RESULT AsiSdiInpChannel::GetTsRateBps(int& rate)
{
    KVAPI_RESULT result = Hal()->GetTsRateBps(rate);
    if (!KvapiSucceeded(result))
        return result;
    if (GetDevCategory() == KV_DEVICE_CATEGORY_NETWORK_DEVICE || m_IoStd.m_Value != KVAPI_IOCONFIG_ASI)
        return result;
    int mode = -1;
    // If the mode can't be read, this exit is not taken and the packet size still decides.
    if (KvapiSucceeded(GetRxMode(mode)) && (mode & 0x1F) == 20 && IsExclusive())
        return result;
    int packetSize = -1, violations = -1, clockDetect = -1, asiLock = -1, rateOk = -1, inverted = -1;
    // A failed status query is not passed on: the caller gets the unscaled rate with the
    // successful result.
    if (!KvapiSucceeded(GetStatus(packetSize, violations, clockDetect, asiLock, rateOk, inverted)) ||
        packetSize != 3)
        return result;
    // Counts only 188 of every 204 bytes, so 20,400,000 becomes 18,800,000. The product needs 64
    // bits, as it exceeds an int from about 11.4 Mbit/s.
    rate = static_cast<int>(static_cast<int64_t>(rate) * 188 / 204);
    return result;
}

KVAPI_RESULT AsiSdiInpChannel::GetRxCounter(int& value) { return Hal()->GetRxReg52(value); }

KVAPI_RESULT AsiSdiInpChannel::SetRxMode(int rxMode)
{
    // With GENREF on, bit 0x1000 is mandatory: 0x14 is refused before the base class sees it,
    // 0x1014 is passed on.
    if (IsGenRef() && (rxMode & 0x1000) == 0)
        return KVAPI_E_INVALID_MODE;
    return NonIpInpChannel::SetRxMode(rxMode);
}
