#pragma once
// A scripted modulation kit for the tests: it answers the codes, field names, indices, flags and
// per-PLP values the test chooses, and registers itself while it lives.

#include <memory>

#include "mod/ModKit.h"

class ScriptedModKit : public IModKitValidators
{
public:
    ScriptedModKit();
    ~ScriptedModKit() override;

    int ValidateDvbT2(const KvDvbT2Pars& pars, DvbT2KitMode mode, KvDvbT2ParamInfo& info,
                      DvbT2KitResult& result) override;
    int GetDvbT2Info2(const KvDvbT2Pars& pars, KvDvbT2ParamInfo& first, KvDvbT2ParamInfo& second) override;
    int ValidateAtsc3(const Atsc3ModPars& pars, Atsc3KitReport& report) override;
    int ValidateDvbC2(const KvDvbC2Pars& pars) override;

    int m_T2Code = 0;
    std::unique_ptr<DvbT2KitResult> m_T2Result = std::make_unique<DvbT2KitResult>();
    KvDvbT2ParamInfo m_T2Info;
    int m_T2Calls = 0;
    DvbT2KitMode m_LastT2Mode = DvbT2KitMode::Validate;
    int m_Info2Code = 0;
    int m_Atsc3Code = 0;
    Atsc3KitReport m_Atsc3Report;
    int m_Atsc3Calls = 0;
    int m_C2Code = 0;
    int m_C2Calls = 0;
};
