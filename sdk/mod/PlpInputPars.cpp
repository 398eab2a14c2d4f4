/*
 * Compares and resets the input settings of a PLP. Split settings take part only when both sides
 * have the split flag set, and of the PID list only the entries in use count.
 */
#include "mod/PlpInputPars.h"

#include <algorithm>
#include <cstring>

bool KvBigTsSplitPars::IsEqual(const KvBigTsSplitPars& other) const
{
    if (m_SplitSdt != other.m_SplitSdt || m_NullPacketDeletion != other.m_NullPacketDeletion
        || m_NumPids != other.m_NumPids)
        return false;
    // The count comes from the owner: never read past the list, whatever it says.
    const int n = std::clamp(m_NumPids, 0, MAX_PIDS);
    // The counts are equal here, so one clamp serves both lists: 200 compares 128 entries, -5
    // none.
    if (!std::equal(m_Pids, m_Pids + n, other.m_Pids))
        return false;
    return m_TsId == other.m_TsId && m_OnwId == other.m_OnwId && m_ServiceId == other.m_ServiceId
        && m_PmtPid == other.m_PmtPid && m_PcrPid == other.m_PcrPid && m_SdtVersion == other.m_SdtVersion
        && std::memcmp(m_KitData, other.m_KitData, sizeof m_KitData) == 0;
}

void PlpInputPars::Init(int id)
{
    *this = PlpInputPars();
    m_Id = id;
}

bool PlpInputPars::IsEqual(const PlpInputPars& other) const
{
    if (m_Id != other.m_Id || m_DataType != other.m_DataType || m_BigTsSplit != other.m_BigTsSplit)
        return false;
    return !m_BigTsSplit || m_Split.IsEqual(other.m_Split);
}
