#pragma once
// The input of one PLP: which stream feeds it and, for a big transport stream that is split over
// several PLPs, how it is split. Shared by the DVB-T2, DVB-C2, ATSC 3.0 and type-37 records.

#include <cstdint>

// Split settings of a big TS; they count only while m_BigTsSplit is set.
struct KvBigTsSplitPars
{
    static constexpr int MAX_PIDS = 128;

    bool m_SplitSdt = false;            // rebuild the SDT for the PLP's services
    bool m_NullPacketDeletion = false;  // delete the null packets of the split stream
    int32_t m_NumPids = 0;              // entries of m_Pids in use; the owner sets it, so it is checked
    int32_t m_Pids[MAX_PIDS] = {};
    int32_t m_TsId = 0;
    int32_t m_OnwId = 0;
    int32_t m_ServiceId = 0;
    int32_t m_PmtPid = 0;
    int32_t m_PcrPid = 0;
    int32_t m_SdtVersion = 0;
    uint8_t m_KitData[168] = {};  // kept for the kit as it came

    bool IsEqual(const KvBigTsSplitPars& other) const;
    bool NumPidsValid() const { return m_NumPids >= 0 && m_NumPids <= MAX_PIDS; }
};

struct PlpInputPars
{
    int32_t m_Id = 0;
    int32_t m_DataType = 0;  // 0, 1 transport stream, 2 generic stream, 3 ALP/IP (ATSC 3.0)
    bool m_BigTsSplit = false;
    KvBigTsSplitPars m_Split;

    void Init(int id);
    // The id and data type, the split flag and, only while it is set, the split settings.
    bool IsEqual(const PlpInputPars& other) const;
};
