/*
 * Runs the fail-safe functions and the transmit mode of an ASI/SDI output port. The fail-safe
 * calls check the capability first, and those that read or write the configuration also need the
 * port configured for it; they then go to the device. SetTxMode checks the mode against the port's
 * IO standard and hands it to the port HAL. AttachToHal must succeed first, as the other methods
 * use Device() and Hal() without a null check.
 */
#include "channel/AsiSdiOutpChannel.h"

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "device/IDevice.h"
#include "device/IKvHal.h"

KVAPI_RESULT ReadIoConfigTrue(IDevice* device, int port, int group, bool& isTrue)
{
    // A failed read sets isTrue to false as well, so callers must check the result to tell an
    // error from a setting that is off.
    int value = -1, subValue = -1;
    int64_t x0 = -1, x1 = -1;
    const KVAPI_RESULT result = device->GetIoConfig(port, group, value, subValue, x0, x1);
    isTrue = KvapiSucceeded(result) && value == KVAPI_IOCONFIG_TRUE;
    return result;
}

KVAPI_RESULT AsiSdiOutpChannel::AttachToHal(IDevice* device)
{
    const KVAPI_RESULT result = NonIpOutpChannel::AttachToHal(device);
    if (!KvapiSucceeded(result))
        return result;
    bool failsafe = false;
    const KVAPI_RESULT read = ReadIoConfigTrue(Device(), m_Port, KVAPI_IOCONFIG_FAILSAFE, failsafe);
    if (!KvapiSucceeded(read))
        return read;
    // A port with fail-safe configured attaches with KVAPI_OK_FAILSAFE, so callers must not
    // compare the result with KVAPI_OK alone.
    return HasCap(KVAPI_CAP_FAILSAFE) && failsafe ? KVAPI_OK_FAILSAFE : KVAPI_OK;
}

KVAPI_RESULT AsiSdiOutpChannel::FailsafeConfigured()
{
    bool on = false;
    const KVAPI_RESULT result = ReadIoConfigTrue(Device(), m_Port, KVAPI_IOCONFIG_FAILSAFE, on);
    if (!KvapiSucceeded(result))
        return result;
    return on ? KVAPI_OK : KVAPI_E_CONFIG;
}

KVAPI_RESULT AsiSdiOutpChannel::GetFailsafeAlive(bool& alive)
{
    if (!HasCap(KVAPI_CAP_FAILSAFE))
        return KVAPI_E_NOT_SUPPORTED;
    int value = 0;
    const KVAPI_RESULT result = Device()->GetFailsafeAlive(m_Port, value);
    // The caller's value stays as it was when the read fails.
    if (KvapiSucceeded(result))
        alive = value != 0;
    return result;
}

KVAPI_RESULT AsiSdiOutpChannel::GetFailsafeConfig(bool& enable, int& timeout)
{
    if (!HasCap(KVAPI_CAP_FAILSAFE))
        return KVAPI_E_NOT_SUPPORTED;
    // A port not configured for fail-safe ends here with KVAPI_E_CONFIG, before enable or timeout
    // is touched.
    KVAPI_RESULT result = FailsafeConfigured();
    if (!KvapiSucceeded(result))
        return result;
    int on = 0;
    result = Device()->GetFailsafeConfig(m_Port, on, timeout);
    if (KvapiSucceeded(result))
        enable = on != 0;
    return result;
}

KVAPI_RESULT AsiSdiOutpChannel::SetFailsafeAlive()
{
    if (!HasCap(KVAPI_CAP_FAILSAFE))
        return KVAPI_E_NOT_SUPPORTED;
    return Device()->SetFailsafeAlive(m_Port);
}

KVAPI_RESULT AsiSdiOutpChannel::SetFailsafeConfig(bool enable, int timeout)
{
    if (!HasCap(KVAPI_CAP_FAILSAFE))
        return KVAPI_E_NOT_SUPPORTED;
    const KVAPI_RESULT result = FailsafeConfigured();
    if (!KvapiSucceeded(result))
        return result;
    return Device()->SetFailsafeConfig(m_Port, enable ? 1 : 0, timeout);
}

KVAPI_RESULT AsiSdiOutpChannel::SetTxMode(int txMode, int stuffMode)
{
    KVAPI_RESULT result;
    if ((txMode & 0x10) != 0) {
        if (m_IoStd != KVAPI_IOCONFIG_ASI)
            return KVAPI_E_INVALID_STREAMFMT;
        // The low five bits hold the packet mode: 17 to 21, 23 and 24 pass, 22 and 25 to 31 do
        // not. For example, 0x58 gives 24 with bit 0x40 set, so it needs both KVAPI_CAP_RAWASI and
        // KVAPI_CAP_TXONTIME.
        const int packetMode = txMode & 0x1F;
        if ((packetMode < 17 || packetMode > 21) && packetMode != 23 && packetMode != 24)
            return KVAPI_E_INVALID_MODE;
        if (packetMode == 24 && !HasCap(KVAPI_CAP_RAWASI))
            return KVAPI_E_INVALID_MODE;
        if ((txMode & 0x40) != 0 && !HasCap(KVAPI_CAP_TXONTIME))
            return KVAPI_E_INVALID_MODE;
        if (m_TsRateSel == KVAPI_IOCONFIG_INTTSRATE) {
            // The rate register depends on the packet length: keep the bit rate across the change.
            int rate = 0;
            result = GetTsRateBps(rate);
            if (!KvapiSucceeded(result))
                return result;
            result = Hal()->SetTxMode(txMode, stuffMode != 0);
            if (!KvapiSucceeded(result))
                return result;
            // Recorded before the rate is written back, so that SetTsRateBps runs with the new
            // mode in m_TxMode. It stays recorded if that write fails, since the HAL has already
            // taken the mode.
            m_TxMode = txMode;
            result = SetTsRateBps(rate);
        } else {
            result = Hal()->SetTxMode(txMode, stuffMode != 0);
        }
    } else {
        if ((txMode & 0x1000) == 0)
            return KVAPI_E_INVALID_MODE;
        if (m_IoStd != KVAPI_IOCONFIG_SDI)
            return KVAPI_E_INVALID_STREAMFMT;
        // The masked field must match exactly: 0x1101 passes as 0x1100, while 0x1300 is refused.
        const int sdiField = txMode & 0x1F00;
        if ((sdiField != 0x1100 && sdiField != 0x1200) || (txMode & 0x8000) != 0 || (txMode & 0x40) != 0)
            return KVAPI_E_INVALID_MODE;
        bool genlocked = false;
        result = ReadIoConfigTrue(Device(), m_Port, KVAPI_IOCONFIG_GENLOCKED, genlocked);
        if (!KvapiSucceeded(result))
            return result;
        // A genlocked output needs the reference set on port 0, whichever port this is, and then
        // always runs with stuffing on, whatever the caller passed.
        if (genlocked) {
            bool reference = false;
            result = ReadIoConfigTrue(Device(), 0, KVAPI_IOCONFIG_GENREF, reference);
            if (!KvapiSucceeded(result))
                return result;
            if (!reference)
                return KVAPI_E_NO_GENREF;
            stuffMode = 1;
        }
        result = Hal()->SetTxSdiMode(txMode, stuffMode != 0);
    }
    if (KvapiSucceeded(result))
        m_TxMode = txMode;
    return result;
}
