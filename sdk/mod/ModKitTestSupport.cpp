/*
 * Answers each validator call with what the test stored in the members, whatever the parameter
 * record holds. Only one instance may live at a time, because the destructor clears the
 * registration without looking whose it is.
 */
#include "mod/ModKitTestSupport.h"

ScriptedModKit::ScriptedModKit() { RegisterModKitValidators(this); }

ScriptedModKit::~ScriptedModKit() { RegisterModKitValidators(nullptr); }

int ScriptedModKit::ValidateDvbT2(const KvDvbT2Pars&, DvbT2KitMode mode, KvDvbT2ParamInfo& info,
                                  DvbT2KitResult& result)
{
    m_T2Calls++;
    m_LastT2Mode = mode;
    info = m_T2Info;
    result = *m_T2Result;
    return m_T2Code;
}

int ScriptedModKit::GetDvbT2Info2(const KvDvbT2Pars&, KvDvbT2ParamInfo& first, KvDvbT2ParamInfo& second)
{
    first = m_T2Info;
    second = m_T2Info;
    // Makes the second answer distinguishable from the first.
    second.m_SamplesPerFrame += 1;
    return m_Info2Code;
}

int ScriptedModKit::ValidateAtsc3(const Atsc3ModPars&, Atsc3KitReport& report)
{
    m_Atsc3Calls++;
    report = m_Atsc3Report;
    return m_Atsc3Code;
}

int ScriptedModKit::ValidateDvbC2(const KvDvbC2Pars&)
{
    m_C2Calls++;
    return m_C2Code;
}
