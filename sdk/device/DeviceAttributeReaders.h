#pragma once
// The port-attribute readers that a device object asks for its demodulator, phase-noise and
// modulator ports. They belong to the channel and modulation layers, which sit above the device
// layer and install them here when the process starts; a reader not installed answers
// KVAPI_E_NOT_SUPPORTED. Installing and calling are safe from any thread.

#include <kvapi/KvCaps.h>
#include <kvapi/KvapiResult.h>

#include "device/HalRecords.h"

class IKvHal;

using DemodAttributeFn = KVAPI_RESULT (*)(IKvHal* hal, int port, int attribute, int& value);
using PhaseNoiseAttributeFn = KVAPI_RESULT (*)(IKvHal* hal, int port, int attribute, int& value);
using ModAttributeFn = KVAPI_RESULT (*)(IKvHal* hal, const KvCaps& caps, int port, int attribute, int& value);
using ModAttributeForParsFn = KVAPI_RESULT (*)(IKvHal* hal, const KvCaps& caps, int port, int attribute,
                                               const ModParSet& pars, int& value);

// Null removes a reader.
void SetDemodAttributeReader(DemodAttributeFn fn);
void SetPhaseNoiseAttributeReader(PhaseNoiseAttributeFn fn);
void SetModAttributeReaders(ModAttributeFn get, ModAttributeForParsFn getForPars);

KVAPI_RESULT ReadDemodAttribute(IKvHal* hal, int port, int attribute, int& value);
KVAPI_RESULT ReadPhaseNoiseAttribute(IKvHal* hal, int port, int attribute, int& value);
KVAPI_RESULT ReadModAttribute(IKvHal* hal, const KvCaps& caps, int port, int attribute, int& value);
KVAPI_RESULT ReadModAttributeForPars(IKvHal* hal, const KvCaps& caps, int port, int attribute,
                                     const ModParSet& pars, int& value);
