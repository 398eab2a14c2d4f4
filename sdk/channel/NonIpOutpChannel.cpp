/*
 * Runs a sending port through its HAL, with exclusive access taken at every attach. Attaching
 * reads the direction, rate selection and IO standard into cached members, then brings the
 * transmitter to a known start state; SetIoConfig keeps those members in step afterwards. The
 * cached IO standard decides which HAL mode call is used, and the cached rate selection decides
 * which of the rate methods are allowed. Rates end up in transmit registers 12 and 44, the second
 * serving as denominator on ports where m_HasPqnco is set.
 */
#include "channel/NonIpOutpChannel.h"

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "channel/TsRateMath.h"
#include "device/IDevice.h"
#include "device/IKvHal.h"

bool IsSdiIoStd(int ioStd)
{
    // The range test relies on the numeric order of the constants: every value from
    // KVAPI_IOCONFIG_12GSDI to KVAPI_IOCONFIG_6GSDI counts as SDI. Renumbering them or placing
    // another constant in between changes the result.
    return (ioStd >= KVAPI_IOCONFIG_12GSDI && ioStd <= KVAPI_IOCONFIG_6GSDI) || ioStd == KVAPI_IOCONFIG_HDSDI ||
           ioStd == KVAPI_IOCONFIG_SDI || ioStd == KVAPI_IOCONFIG_SPISDI;
}

NonIpOutpChannel::~NonIpOutpChannel()
{
    if (m_ExclAccess && Hal() != nullptr)
        Hal()->ExclusiveAccess(2, m_Port);
}

KVAPI_RESULT NonIpOutpChannel::AttachToHal(IDevice* device)
{
    KVAPI_RESULT result = OutpChannel::AttachToHal(device);
    if (!KvapiSucceeded(result))
        return result;
    IKvHal* hal = Hal();
    result = hal->ExclusiveAccess(1, m_Port);
    if (!KvapiSucceeded(result))
        return result;
    // Recorded before the stream starts, so the destructor releases the port even if the rest of
    // the attach fails.
    m_ExclAccess = true;
    result = hal->StartStream(m_Port, true);
    if (!KvapiSucceeded(result))
        return result;

    bool pqnco = false;
    // A failed property query counts as "not present", and the rate then goes through register 12
    // alone.
    m_HasPqnco = KvapiSucceeded(device->GetPropertyBool("HARDWARE_HAS_PQNCO", m_Port, pqnco, -1, -1, 0, 0, -1)) &&
                 pqnco;

    int value = -1, subValue = -1;
    int64_t x0 = -1, x1 = -1;
    result = GetIoConfig(KVAPI_IOCONFIG_IODIR, value, subValue, x0, x1);
    if (!KvapiSucceeded(result))
        return result;
    m_IoDir = value;
    result = GetIoConfig(KVAPI_IOCONFIG_TSRATESEL, value, subValue, x0, x1);
    if (!KvapiSucceeded(result))
        return result;
    m_TsRateSel = value;
    // Kept apart from result, which the steps below overwrite, because a normal attach returns
    // this value at the end.
    const KVAPI_RESULT ioStdResult = GetIoConfig(KVAPI_IOCONFIG_IOSTD, value, subValue, x0, x1);
    if (!KvapiSucceeded(ioStdResult))
        return ioStdResult;
    m_IoStd = value;
    if (value == KVAPI_IOCONFIG_SDI)
        m_IoStdSub = subValue;

    if (m_IoDir != KVAPI_IOCONFIG_OUTPUT)
        return KVAPI_E_NO_KV_OUTPUT;
    result = SetTxControl(1);
    if (!KvapiSucceeded(result))
        return result;
    // The starting mode has to match the family of the IO standard. 0x11 contains bit 0x10, which
    // SetTsRateBps insists on; 0x1100 does not.
    result = SetTxMode(IsSdiIoStd(m_IoStd) ? 0x1100 : 0x11, 0);
    if (!KvapiSucceeded(result))
        return result;
    Reset(0);
    SetLoopBackMode(0);
    SetFifoSizeTyp();
    m_RefClkFreq = device->RefClkFreq();
    // With an external rate the ratio starts at 1:1; it comes last, after the reset and once
    // m_TsRateSel and m_HasPqnco are known.
    if (m_TsRateSel == KVAPI_IOCONFIG_EXTTSRATE && m_HasPqnco)
        return SetPqncoRatio(1, 1);
    return ioStdResult;
}

KVAPI_RESULT NonIpOutpChannel::SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1)
{
    KVAPI_RESULT result = ChannelBase::SetIoConfig(group, value, subValue, parXtra0, parXtra1);
    if (!KvapiSucceeded(result))
        return result;
    if (group == KVAPI_IOCONFIG_IODIR) {
        m_IoDir = value;
    } else if (group == KVAPI_IOCONFIG_IOSTD) {
        m_IoStd = value;
        int mode = -1, stuff = -1;
        // GetTxMode selects its HAL call by m_IoStd, so the new standard has to be stored first.
        // If the read fails, the old cached mode stays.
        if (KvapiSucceeded(GetTxMode(mode, stuff)))
            m_TxMode = mode;
        if (IsSdiIoStd(value))
            m_IoStdSub = subValue;
    } else if (group == KVAPI_IOCONFIG_TSRATESEL) {
        m_TsRateSel = value;
        if (m_HasPqnco) {
            int num = 0, den = 0;
            // The result is not needed: den starts at 0, and if reading register 12 fails it is
            // never touched, so the internal-rate branch below writes nothing.
            GetPqncoRatio(num, den);
            if (value == KVAPI_IOCONFIG_EXTTSRATE)
                result = SetPqncoRatio(1, 1);
            else if (value == KVAPI_IOCONFIG_INTTSRATE && den != 0)
                result = Hal()->SetTxReg44(0);
        }
    }
    return result;
}

KVAPI_RESULT NonIpOutpChannel::GetFifoLoad(int& bytes) { return Hal()->GetTxFifoLoad(bytes); }

KVAPI_RESULT NonIpOutpChannel::GetTsRateBps(int& rate)
{
    // Register 12 converts to a rate only for the internal selection; with the others it may hold
    // the numerator of a ratio.
    if (m_TsRateSel != KVAPI_IOCONFIG_INTTSRATE)
        return KVAPI_E_INVALID_TSRATESEL;
    int mode = 0, stuff = 0;
    KVAPI_RESULT result = GetTxMode(mode, stuff);
    if (!KvapiSucceeded(result))
        return result;
    int reg = 0;
    result = Hal()->GetTxReg12(reg);
    if (!KvapiSucceeded(result))
        return result;
    // The packet length comes from the mode just read from the HAL, as the same register value
    // stands for a different rate at another length.
    rate = TsRegToRate(static_cast<uint32_t>(reg), TsPacketLength(mode));
    return result;
}

KVAPI_RESULT NonIpOutpChannel::SetTsRateBps(int rate)
{
    if ((m_TxMode & 0x10) == 0)
        return KVAPI_E_INVALID_MODE;
    if (m_TsRateSel != KVAPI_IOCONFIG_INTTSRATE)
        return KVAPI_E_INVALID_TSRATESEL;
    int mode = 0, stuff = 0;
    const KVAPI_RESULT result = GetTxMode(mode, stuff);
    if (!KvapiSucceeded(result))
        return result;
    const int length = TsPacketLength(mode);
    if (!TsRateAccepted(rate, length))
        return KVAPI_E_INVALID_TSRATESEL;
    const uint32_t value = TsRateToReg(rate, length);
    // With a programmable ratio the value becomes the numerator and the denominator is passed as
    // 0, the same value SetIoConfig writes to register 44 when the internal rate is selected.
    if (m_HasPqnco)
        return SetPqncoRatio(value, 0);
    return Hal()->SetTxReg12(static_cast<int>(value));
}

KVAPI_RESULT NonIpOutpChannel::Write(const void* buffer, int numBytes)
{
    // An empty write succeeds without reaching the HAL, whatever the buffer pointer is.
    if (numBytes == 0)
        return KVAPI_OK;
    return Hal()->Write(buffer, numBytes, nullptr);
}

KVAPI_RESULT NonIpOutpChannel::SetLoopBackMode(int enable)
{
    return ChannelBase::SetLoopBackMode(enable);
}

KVAPI_RESULT NonIpOutpChannel::ClearFlags(int mask) { return Hal()->ClearTxFlags(mask); }
KVAPI_RESULT NonIpOutpChannel::GetFifoEmptyLevel(int& bytes) { return Hal()->GetFifoEmptyLevel(bytes); }

KVAPI_RESULT NonIpOutpChannel::GetExtClkFreq(int& hertz)
{
    if (m_TsRateSel != KVAPI_IOCONFIG_EXTTSRATE && m_TsRateSel != KVAPI_IOCONFIG_EXTRATIO)
        return KVAPI_E_INVALID_MODE;
    return Hal()->GetExtClkFreq(hertz);
}

KVAPI_RESULT NonIpOutpChannel::GetFifoSize(int& bytes) { return Hal()->GetTxFifoSize(bytes); }
KVAPI_RESULT NonIpOutpChannel::GetFifoSizeMax(int& bytes) { return Hal()->GetTxFifoSizeMax(bytes); }
KVAPI_RESULT NonIpOutpChannel::GetFifoSizeTyp(int& bytes) { return Hal()->GetTxFifoSizeMax(bytes); }
KVAPI_RESULT NonIpOutpChannel::GetFlags(int& status, int& latched) { return Hal()->GetTxFlags(status, latched); }

KVAPI_RESULT NonIpOutpChannel::GetTxControl(int& control)
{
    // -1 means that the control state is not known yet: the first call asks the HAL and stores the
    // answer, later ones return the stored value. Changes must therefore go through SetTxControl,
    // or this cache goes stale.
    const int cached = m_TxControl;
    if (cached != -1) {
        control = cached;
        return KVAPI_OK;
    }
    const KVAPI_RESULT result = Hal()->GetTxControl(control);
    if (KvapiSucceeded(result))
        m_TxControl = control;
    return result;
}

KVAPI_RESULT NonIpOutpChannel::GetTxMode(int& txMode, int& stuffMode)
{
    // For any other IO standard both outputs stay untouched and the call fails, so callers have to
    // check the result before using them.
    switch (m_IoStd.load()) {
    case KVAPI_IOCONFIG_ASI:
    case KVAPI_IOCONFIG_MOD:
    case KVAPI_IOCONFIG_SPI:
        return Hal()->GetTxMode(txMode, stuffMode);
    case KVAPI_IOCONFIG_SDI:
    case KVAPI_IOCONFIG_SPISDI:
        return Hal()->GetTxSdiMode(txMode, stuffMode);
    default:
        return KVAPI_E_INVALID_STREAMFMT;
    }
}

KVAPI_RESULT NonIpOutpChannel::LedControl(int state)
{
    // Both capabilities are required, so a port that can only send is refused.
    if (!HasCap(KVAPI_CAP_INPUT) || !HasCap(KVAPI_CAP_OUTPUT))
        return KVAPI_E_NOT_SUPPORTED;
    return Hal()->TxLedControl(state);
}

KVAPI_RESULT NonIpOutpChannel::Reset(int resetMode)
{
    KVAPI_RESULT result = Hal()->ResetTx(resetMode);
    if (!KvapiSucceeded(result))
        return result;
    // A reset leaves the transmitter at control 1, not at its earlier setting; a caller that needs
    // another state has to set it again. Going through SetTxControl keeps the cached value right
    // too.
    result = SetTxControl(1);
    if (!KvapiSucceeded(result))
        return result;
    return Hal()->ClearTxFlags(-1);
}

KVAPI_RESULT NonIpOutpChannel::SetFifoSize(int bytes) { return Hal()->SetTxFifoSize(bytes); }

KVAPI_RESULT NonIpOutpChannel::SetTsRateRatio(int num, int den)
{
    if (!m_HasPqnco)
        return KVAPI_E_NOT_SUPPORTED;
    if (m_TsRateSel != KVAPI_IOCONFIG_EXTRATIO)
        return KVAPI_E_INVALID_TSRATESEL;
    int64_t n = num, d = den;
    // The ratio may run from 0 to 8 inclusive. The 64-bit copies keep 8 * d from overflowing for
    // large denominators.
    if (d <= 0 || n < 0 || n > 8 * d)
        return KVAPI_E_INVALID_ARG;
    // Doubling both keeps the ratio and gains precision for the rounding below. 1/1 is doubled 27
    // times, until d reaches 2^27 = 134217728. A numerator of 0 stays 0, and the growing d ends
    // the loop.
    while (n < (int64_t{1} << 30) && d < (int64_t{1} << 27)) {
        n *= 2;
        d *= 2;
    }
    // Large inputs are halved until 8 * d fits a signed 32-bit register value: 8 * 0x0FFFFFFF is
    // 0x7FFFFFF8.
    while (n > INT32_MAX || d > 0x0FFFFFFF) {
        n /= 2;
        d /= 2;
    }
    int mode = 0, stuff = 0;
    const KVAPI_RESULT result = GetTxMode(mode, stuff);
    if (!KvapiSucceeded(result))
        return result;
    const int64_t length = TsPacketLength(mode);
    // Scales the numerator by packet length over 188; adding 94, half of 188, rounds to nearest.
    // For 1/1 and a length of 188 this passes 134217728 over 1073741824, which is 1/8.
    return SetPqncoRatio(static_cast<uint32_t>((length * n + 94) / 188), static_cast<uint32_t>(8 * d));
}

KVAPI_RESULT NonIpOutpChannel::SetTxControl(int control)
{
    const KVAPI_RESULT result = Hal()->SetTxControl(control);
    // Only a value the HAL accepted is cached, so after a failure GetTxControl still returns the
    // previous one.
    if (KvapiSucceeded(result))
        m_TxControl = control;
    return result;
}

KVAPI_RESULT NonIpOutpChannel::SetTxPolarity(int polarity)
{
    // Polarity 0 is passed on for every port; only other values need the capability.
    if (polarity != 0 && !HasCap(KVAPI_CAP_ASIPOL))
        return KVAPI_E_NOT_SUPPORTED;
    return Hal()->SetTxPolarity(polarity);
}

KVAPI_RESULT NonIpOutpChannel::GetPqncoRatio(int& num, int& den)
{
    if (!m_HasPqnco)
        return KVAPI_E_NOT_SUPPORTED;
    const KVAPI_RESULT result = Hal()->GetTxReg12(num);
    if (!KvapiSucceeded(result))
        return result;
    return Hal()->GetTxReg44(den);
}

KVAPI_RESULT NonIpOutpChannel::SetPqncoRatio(uint32_t num, uint32_t den)
{
    if (!m_HasPqnco)
        return KVAPI_E_NOT_SUPPORTED;
    PqncoScale(num, den);
    // The denominator is written before the numerator. If its write fails, register 12 is left
    // alone and keeps the old numerator.
    const KVAPI_RESULT result = Hal()->SetTxReg44(static_cast<int>(den));
    if (!KvapiSucceeded(result))
        return result;
    return Hal()->SetTxReg12(static_cast<int>(num));
}
