#pragma once
// Progress events of the demodulation service's scans, handed to the user's callback, and the
// DVB-C2 and DVB-T2 stream selections of the service's set and get commands. Each travels as one
// compact XML element; FromXml either reads it whole or leaves the record as it was.

#include <cstdint>
#include <string>
#include <string_view>

#include "KvDemodPars.h"
#include "KvapiResult.h"

namespace Kvapi {

// One step of a blind scan: where it is and, when a channel was found, its parameters.
struct KvBlindScanProgress {
    int64_t m_Frequency = -1;  // Hz
    KvDemodPars m_DemodPars;
    int32_t m_EventCode = 2;
    bool m_ChannelFound = false;
    int32_t m_Result = 0;
    friend bool operator==(const KvBlindScanProgress&, const KvBlindScanProgress&) = default;

    // Element "BSprog". The service writes it; ToXml serves the simulated service and tests, and
    // fails only for parameters without an XML form.
    KVAPI_RESULT ToXml(std::u16string& out) const;
    KVAPI_RESULT FromXml(std::u16string_view in);
};

// One step of a spectrum scan: the level measured at a frequency.
struct KvSpectrumScanProgress {
    int64_t m_Frequency = -1;  // Hz
    int32_t m_Level = 0;       // in the service's unit
    int32_t m_EventCode = 2;
    int32_t m_Result = 0;
    friend bool operator==(const KvSpectrumScanProgress&, const KvSpectrumScanProgress&) = default;

    // Element "SPSprog".
    KVAPI_RESULT ToXml(std::u16string& out) const;
    KVAPI_RESULT FromXml(std::u16string_view in);
};

// The DVB-C2 stream to deliver: data slice, PLP and its common PLP.
struct DvbC2Sel {
    int32_t m_DataSliceId = 0;
    int32_t m_PlpId = 0;
    int32_t m_CommonPlpId = 0;
    friend bool operator==(const DvbC2Sel&, const DvbC2Sel&) = default;

    // Element "c2sel".
    KVAPI_RESULT ToXml(std::u16string& out) const;
    KVAPI_RESULT FromXml(std::u16string_view in);
};

// The DVB-T2 stream to deliver: PLP and its common PLP.
struct DvbT2Sel {
    int32_t m_PlpId = 0;
    int32_t m_CommonPlpId = 0;
    friend bool operator==(const DvbT2Sel&, const DvbT2Sel&) = default;

    // Element "t2sel".
    KVAPI_RESULT ToXml(std::u16string& out) const;
    KVAPI_RESULT FromXml(std::u16string_view in);
};

}  // namespace Kvapi
