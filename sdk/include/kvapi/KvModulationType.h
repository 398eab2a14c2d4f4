#pragma once
// Modulation-type codes (ModulationType): one int32 code names the standard of a demodulator's or a
// modulator's signal. The demodulation side accepts a subset; the rest belong to the modulator.
// The predicates test the code alone, so the demodulation and the modulation parameter records share
// them.

#include <cstdint>

namespace Kvapi {

using ModulationType = int32_t;

inline constexpr ModulationType KVAPI_MOD_UNSET = -1;
inline constexpr ModulationType KVAPI_MOD_DVBS = 0;
inline constexpr ModulationType KVAPI_MOD_DVBS_VARIANT = 1;    // modulator only
inline constexpr ModulationType KVAPI_MOD_QAM_FIRST = 3;       // 3..8: QAM; 4..8 are 16- to 256-QAM
inline constexpr ModulationType KVAPI_MOD_QAM16 = 4;
inline constexpr ModulationType KVAPI_MOD_QAM32 = 5;
inline constexpr ModulationType KVAPI_MOD_QAM64 = 6;
inline constexpr ModulationType KVAPI_MOD_QAM128 = 7;
inline constexpr ModulationType KVAPI_MOD_QAM256 = 8;
inline constexpr ModulationType KVAPI_MOD_DVBT = 9;
inline constexpr ModulationType KVAPI_MOD_ATSC = 10;
inline constexpr ModulationType KVAPI_MOD_DVBT2 = 11;
inline constexpr ModulationType KVAPI_MOD_ISDBT = 12;
inline constexpr ModulationType KVAPI_MOD_ISDBS = 13;          // modulator only
inline constexpr ModulationType KVAPI_MOD_IQ = 15;
inline constexpr ModulationType KVAPI_MOD_IQ2954 = 16;
inline constexpr ModulationType KVAPI_MOD_DVBS2_QPSK = 32;
inline constexpr ModulationType KVAPI_MOD_DVBS2_8PSK = 33;
inline constexpr ModulationType KVAPI_MOD_DVBS2_16APSK = 34;
inline constexpr ModulationType KVAPI_MOD_DVBS2_32APSK = 35;
inline constexpr ModulationType KVAPI_MOD_DVBS2_FAMILY = 36;   // modulator only
inline constexpr ModulationType KVAPI_MOD_DVBS2_FIXED = 37;    // code rate 15, pilots 3, frame code 12
inline constexpr ModulationType KVAPI_MOD_DVBC2 = 52;
inline constexpr ModulationType KVAPI_MOD_DAB = 53;
inline constexpr ModulationType KVAPI_MOD_QAM_EXTRA = 54;
inline constexpr ModulationType KVAPI_MOD_DVBS2X_FIRST = 60;   // 60..67: DVB-S2X modulations
inline constexpr ModulationType KVAPI_MOD_DVBS2X_LAST = 67;
inline constexpr ModulationType KVAPI_MOD_ATSC3 = 69;
inline constexpr ModulationType KVAPI_MOD_IQ_ALT = 78126315;   // I/Q capture, second code (written as 15)
inline constexpr ModulationType KVAPI_MOD_IQ_ALT2 = 78126316;  // I/Q samples, third code (modulator only)

constexpr bool IsAtsc(ModulationType t) { return t == KVAPI_MOD_ATSC; }
constexpr bool IsAtsc3(ModulationType t) { return t == KVAPI_MOD_ATSC3; }
constexpr bool IsDab(ModulationType t) { return t == KVAPI_MOD_DAB; }
constexpr bool IsDvbC2(ModulationType t) { return t == KVAPI_MOD_DVBC2; }
constexpr bool IsDvbT(ModulationType t) { return t == KVAPI_MOD_DVBT; }
constexpr bool IsDvbT2(ModulationType t) { return t == KVAPI_MOD_DVBT2; }
constexpr bool IsIsdbt(ModulationType t) { return t == KVAPI_MOD_ISDBT; }
constexpr bool IsIq2954(ModulationType t) { return t == KVAPI_MOD_IQ2954; }
constexpr bool IsIq(ModulationType t) { return t == KVAPI_MOD_IQ || t == KVAPI_MOD_IQ_ALT; }
constexpr bool IsQam(ModulationType t)
{
    return (t >= KVAPI_MOD_QAM_FIRST && t <= KVAPI_MOD_QAM256) || t == KVAPI_MOD_QAM_EXTRA;
}
// The codes whose demodulation parameters are a DVB-S2 record (S2 and S2X modulations).
constexpr bool IsDvbS2Demod(ModulationType t)
{
    return (t >= KVAPI_MOD_DVBS2_QPSK && t <= KVAPI_MOD_DVBS2_32APSK) || t == KVAPI_MOD_DVBS2_FIXED ||
           (t >= KVAPI_MOD_DVBS2X_FIRST && t <= KVAPI_MOD_DVBS2X_LAST);
}

}  // namespace Kvapi
