#include "device/FanCtrlRegs.h"

#include <climits>
#include <cmath>

#include "device/IKvHal.h"

namespace {

constexpr int kPulseReg = 4;  // bits 0-9 pulse count, 10-19 pulse reference
constexpr int kScaleReg = 12;

} // namespace

int FanCtrlRegs::Speed(uint32_t n, uint32_t d, uint32_t f)
{
    // In the 24-bit layout the product can pass the int range, where a plain conversion has no
    // defined result: hold it at the largest int instead.
    const double exact = std::trunc(static_cast<double>(n) / static_cast<double>(d) * static_cast<double>(f));
    const uint32_t held = exact >= static_cast<double>(INT_MAX) ? static_cast<uint32_t>(INT_MAX)
                                                                : static_cast<uint32_t>(exact);
    return static_cast<int>(held / 20 * 20);
}

KVAPI_RESULT FanCtrlRegs::Read(uint32_t scaleMask, int& speed) const
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    uint32_t pulses = 0, reference = 0, scale = 0;
    KVAPI_RESULT result = m_pHal->ReadRegister(static_cast<int>(m_Base + kPulseReg), pulses);
    if (!KvapiSucceeded(result))
        return result;
    result = m_pHal->ReadRegister(static_cast<int>(m_Base + kPulseReg), reference);
    if (!KvapiSucceeded(result))
        return result;
    result = m_pHal->ReadRegister(static_cast<int>(m_Base + kScaleReg), scale);
    if (!KvapiSucceeded(result))
        return result;
    const uint32_t n = pulses & 0x3FF;
    const uint32_t d = (reference >> 10) & 0x3FF;
    if (d == 0)
        return KVAPI_E_DEVICE;
    speed = Speed(n, d, scale & scaleMask);
    return KVAPI_OK;
}
