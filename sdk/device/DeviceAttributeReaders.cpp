/*
 * Keeps four process-wide function pointers through which the device layer reaches attribute
 * readers installed from above. The setters store a pointer, and the Read functions load it, pass
 * their arguments on unchanged and return the reader's own result. With no reader installed, value
 * is left untouched.
 */
#include "device/DeviceAttributeReaders.h"

#include <atomic>

namespace {

// Constant-initialised before any dynamic initialisation, so a reader installed by another file's
// static constructor is not overwritten later.
std::atomic<DemodAttributeFn> g_Demod{nullptr};
std::atomic<PhaseNoiseAttributeFn> g_PhaseNoise{nullptr};
std::atomic<ModAttributeFn> g_Mod{nullptr};
std::atomic<ModAttributeForParsFn> g_ModForPars{nullptr};

} // namespace

void SetDemodAttributeReader(DemodAttributeFn fn) { g_Demod.store(fn); }
void SetPhaseNoiseAttributeReader(PhaseNoiseAttributeFn fn) { g_PhaseNoise.store(fn); }

void SetModAttributeReaders(ModAttributeFn get, ModAttributeForParsFn getForPars)
{
    g_Mod.store(get);
    g_ModForPars.store(getForPars);
}

KVAPI_RESULT ReadDemodAttribute(IKvHal* hal, int port, int attribute, int& value)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread removes the reader in between.
    const DemodAttributeFn fn = g_Demod.load();
    return fn != nullptr ? fn(hal, port, attribute, value) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT ReadPhaseNoiseAttribute(IKvHal* hal, int port, int attribute, int& value)
{
    const PhaseNoiseAttributeFn fn = g_PhaseNoise.load();
    return fn != nullptr ? fn(hal, port, attribute, value) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT ReadModAttribute(IKvHal* hal, const KvCaps& caps, int port, int attribute, int& value)
{
    const ModAttributeFn fn = g_Mod.load();
    return fn != nullptr ? fn(hal, caps, port, attribute, value) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT ReadModAttributeForPars(IKvHal* hal, const KvCaps& caps, int port, int attribute,
                                     const ModParSet& pars, int& value)
{
    const ModAttributeForParsFn fn = g_ModForPars.load();
    return fn != nullptr ? fn(hal, caps, port, attribute, pars, value) : KVAPI_E_NOT_SUPPORTED;
}
