#pragma once
// The validators of the modulation kit, as the parameter checks reach them. The kit works on the
// records themselves; whoever provides the kit registers it here once. With no kit registered (or
// when no kit instance can be had for a record) every kit step answers KVAPI_E_INVALID_PARS.

#include <cstdint>
#include <string>

#include "kvapi/KvapiResult.h"
#include "mod/KvDvbT2Pars.h"

struct Atsc3ModPars;
struct KvDvbC2Pars;

// What the DVB-T2 validator leaves behind for the caller.
struct DvbT2KitResult
{
    struct PlpValues
    {
        int32_t m_IssyBufs = 0;
        int32_t m_IssyTdesign = 0;
    };
    bool m_InputTimingRequired = false;
    // Row 0 is the main component, row 1 the second component.
    PlpValues m_Plps[1 + KV_DVBT2_MAX_COMPONENTS][KV_DVBT2_MAX_PLPS];
};

// The ATSC 3.0 validator's report of a fault: the kit's field name and three indices.
struct Atsc3KitReport
{
    std::string m_Field;
    int m_Index[3] = {-1, -1, -1};
};

enum class DvbT2KitMode { Validate, Info, Fill };

class IModKitValidators
{
public:
    virtual ~IModKitValidators() = default;
    // 0 valid, -1..-22 the kit's faults.
    virtual int ValidateDvbT2(const KvDvbT2Pars& pars, DvbT2KitMode mode, KvDvbT2ParamInfo& info,
                              DvbT2KitResult& result) = 0;
    virtual int GetDvbT2Info2(const KvDvbT2Pars& pars, KvDvbT2ParamInfo& first, KvDvbT2ParamInfo& second) = 0;
    // 0 or above valid, -2 PLP collision, other negative values a fault with the report filled.
    virtual int ValidateAtsc3(const Atsc3ModPars& pars, Atsc3KitReport& report) = 0;
    // 0 valid, -1..-14 the kit's faults.
    virtual int ValidateDvbC2(const KvDvbC2Pars& pars) = 0;
};

// The one registration point; null withdraws the kit. The kit outlives its registration.
void RegisterModKitValidators(IModKitValidators* kit);
IModKitValidators* GetModKitValidators();

// The kit instance for a record that may ask for its own output level: none when no kit is
// registered, or when the record asks for its own level with a level mode other than 0 or 1.
IModKitValidators* AcquireModKit(bool ownLevel, int32_t levelMode);
