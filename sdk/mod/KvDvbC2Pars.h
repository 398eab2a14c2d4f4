#pragma once
// DVB-C2 modulation parameters (EN 302 769). The layer-1 part-2 fields carry the names of the
// statistics record that reports them on the receiving side.

#include <cstdint>
#include <vector>

#include "kvapi/KvapiResult.h"
#include "mod/PlpInputPars.h"

inline constexpr int KV_DVBC2_MAX_DSLICES = 255;
inline constexpr int KV_DVBC2_MAX_PLPS = 255;
inline constexpr int KV_DVBC2_MAX_PLP_INPUTS = 255;

struct KvDvbC2PlpPars
{
    int32_t m_Issy = 0;          // ISSY inserted (a TS rate is needed)
    int32_t m_Npd = 0;           // null-packet deletion mode (a TS rate is needed when not 0)
    int32_t m_Id = 0;            // PLP_ID
    bool m_Bundled = false;      // PLP_BUNDLED
    int32_t m_Type = 0;          // PLP_TYPE
    int32_t m_PayloadType = 3;   // PLP_PAYLOAD_TYPE: 2 generic stream, 3 transport stream
    int32_t m_GroupId = 0;       // PLP_GROUP_ID
    int32_t m_Start = 0;         // PLP_START
    int32_t m_FecType = 1;       // PLP_FEC_TYPE
    int32_t m_Modulation = 3;    // PLP_MOD
    int32_t m_CodeRate = 2;      // PLP_COD
    int32_t m_PsiSiReprocessing = 1;  // PSI/SI_REPROCESSING
    int32_t m_TsId = 0;          // TRANSPORT_STREAM_ID
    int32_t m_OnwId = 0;         // ORIGINAL_NETWORK_ID
    int32_t m_TsRate = 0;        // bit/s of the input
    bool m_TsRateFromInput = false;  // the input's own rate serves; no rate needs to be given
};

struct KvDvbC2DSlicePars
{
    int32_t m_Id = 0;            // DSLICE_ID
    int32_t m_TunePos = 0;       // DSLICE_TUNE_POS
    int32_t m_OffsetLeft = 0;    // DSLICE_OFFSET_LEFT
    int32_t m_OffsetRight = 0;   // DSLICE_OFFSET_RIGHT
    int32_t m_TiDepth = 0;       // DSLICE_TI_DEPTH
    int32_t m_Type = 0;          // DSLICE_TYPE
    int32_t m_FecHeaderType = 0; // FEC_HEADER_TYPE
    int32_t m_ConstConf = 0;     // DSLICE_CONST_CONF
    int32_t m_LeftNotch = 0;     // DSLICE_LEFT_NOTCH
    int32_t m_NumPlps = 0;       // DSLICE_NUM_PLP: entries of m_Plps in use
    std::vector<KvDvbC2PlpPars> m_Plps;
};

struct KvDvbC2Notch
{
    int32_t m_Start = 0;  // NOTCH_START
    int32_t m_Width = 0;  // NOTCH_WIDTH
};

struct KvDvbC2Pars
{
    KvDvbC2Pars()
    {
        for (int i = 0; i < KV_DVBC2_MAX_PLP_INPUTS; i++)
            m_PlpInputs[i].Init(i);
    }

    int32_t m_NetworkId = 0;          // NETWORK_ID
    int32_t m_C2SystemId = 0;         // C2_SYSTEM_ID
    int32_t m_StartFrequency = 0;     // START_FREQUENCY
    int32_t m_C2Bandwidth = 0;        // C2_BANDWIDTH
    int32_t m_C2GuardInterval = 0;    // GUARD_INTERVAL
    int32_t m_C2FrameLength = 0;      // C2_FRAME_LENGTH
    int32_t m_L1P2ChangeCounter = 0;  // L1_PART2_CHANGE_COUNTER
    int32_t m_ReservedTone = 0;       // RESERVED_TONE
    int32_t m_NumDSlices = 0;         // NUM_DSLICE: entries of m_DSlices in use
    std::vector<KvDvbC2DSlicePars> m_DSlices;
    int32_t m_NumNotches = 0;         // NUM_NOTCH: entries of m_Notches in use
    std::vector<KvDvbC2Notch> m_Notches;
    int32_t m_ExtStart = 0;           // start of the broadband extension, in carriers
    int32_t m_ExtWidth = 0;           // its width
    int32_t m_NumPlpInputs = 1;
    PlpInputPars m_PlpInputs[KV_DVBC2_MAX_PLP_INPUTS];
    bool m_OwnLevel = false;
    int32_t m_LevelMode = 0;
    double m_Level = 1.0;

    // Whether every count fits the list it counts: KVAPI_E_NUM_PLP for a slice's PLPs,
    // KVAPI_E_INVALID_PARS for the other counts.
    KVAPI_RESULT CheckCounts() const;
};
