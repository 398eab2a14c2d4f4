#pragma once
// The modulation-type codes that only the modulator knows, beside the shared ones.

#include "kvapi/KvModulationType.h"

namespace Kvapi {

inline constexpr ModulationType KVAPI_MOD_DTMB = 48;
inline constexpr ModulationType KVAPI_MOD_DTMB_PILOT = 49;
inline constexpr ModulationType KVAPI_MOD_CMMB = 50;
inline constexpr ModulationType KVAPI_MOD_T2_TSRATE = 51;  // DVB-T2 family, driven by the TS rate
inline constexpr ModulationType KVAPI_MOD_ATSCMH = 55;
inline constexpr ModulationType KVAPI_MOD_ISDBTMM = 56;
inline constexpr ModulationType KVAPI_MOD_DVBS2X_MOD_FIRST = 57;  // 57..67: the modulator's S2X modulations
inline constexpr ModulationType KVAPI_MOD_DVBS2X_ROLLOFF = 68;    // DVB-S2X family, roll-off only
inline constexpr ModulationType KVAPI_MOD_ISDBS3 = 70;

constexpr bool IsDvbS2Legacy(ModulationType t) { return t >= KVAPI_MOD_DVBS2_QPSK && t <= KVAPI_MOD_DVBS2_32APSK; }
constexpr bool IsDvbS2XCode(ModulationType t) { return t >= KVAPI_MOD_DVBS2X_MOD_FIRST && t <= KVAPI_MOD_DVBS2X_LAST; }
// The modulator's QAM codes (the demodulation side knows one more).
constexpr bool IsModQam(ModulationType t) { return t >= KVAPI_MOD_QAM_FIRST && t <= KVAPI_MOD_QAM256; }

}  // namespace Kvapi
