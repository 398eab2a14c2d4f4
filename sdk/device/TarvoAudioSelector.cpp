/*
 * Looks up a port's register base through the HAL once, keeps it together with the HAL pointer,
 * and reads the state register anew on each query. AttachRegisters has to succeed before GetState
 * can read.
 */
#include "device/TarvoAudioSelector.h"

#include <new>

#include "device/IKvHal.h"

namespace {

constexpr int kStateReg = 8;
constexpr int kValueTypeUInt16 = 8;

} // namespace

TarvoAudioSelector::TarvoAudioSelector() = default;
TarvoAudioSelector::~TarvoAudioSelector() = default;

KVAPI_RESULT TarvoAudioSelector::AttachRegisters(IKvHal* hal, int port)
{
    m_pBinding.reset();
    if (hal == nullptr)
        return KVAPI_E_INVALID_ARG;
    int64_t base = 0;
    const KVAPI_RESULT result = hal->GetPropertyValue("REGISTERS_FWB", port, -1, -1, 0, 0, -1, kValueTypeUInt16, base);
    if (!KvapiSucceeded(result))
        return result;
    // The HAL is not owned and must outlive the binding. Only the low 16 bits of the base are
    // kept.
    m_pBinding.reset(new (std::nothrow) Binding{static_cast<uint16_t>(base), hal});
    return m_pBinding != nullptr ? KVAPI_OK : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT TarvoAudioSelector::GetState(bool& selected) const
{
    if (m_pBinding == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    uint32_t reg = 0;
    const KVAPI_RESULT result = m_pBinding->m_pHal->ReadRegister(static_cast<int>(m_pBinding->m_Base + kStateReg), reg);
    // On a failed read the caller's value stays unchanged.
    if (!KvapiSucceeded(result))
        return result;
    selected = (reg & 1) != 0;
    return KVAPI_OK;
}
