#pragma once
// DVB-T2 modulation parameters (EN 302 755). The kit interprets the values; the record keeps them in
// the order the kit expects and with the kit's defaults, compares them and has the kit check them.

#include <cstdint>

#include "kvapi/KvapiResult.h"
#include "mod/PlpInputPars.h"

inline constexpr int KV_DVBT2_MAX_PLPS = 255;
inline constexpr int KV_DVBT2_MAX_RF = 7;
inline constexpr int KV_DVBT2_MAX_COMPONENTS = 1;

struct KvDvbT2Plp
{
    uint16_t m_Issy;          // ISSY inserted; required when the kit asks for input timing
    int32_t m_Npd;            // null-packet deletion
    int32_t m_IssyOutputMode;
    int32_t m_IssyBufs;       // computed by the kit (ComputePlpBlocks)
    int32_t m_IssyTdesign;    // computed by the kit (ComputePlpBlocks)
    int32_t m_TsRate;         // bit/s of the input; must be above 0 when ISSY timing is required
    int32_t m_PlpMode;        // PLP_MODE: 1 normal, 2 high efficiency
    int32_t m_Id;             // PLP_ID
    int32_t m_GroupId;        // PLP_GROUP_ID
    int32_t m_Type;           // PLP_TYPE
    int32_t m_PayloadType;    // PLP_PAYLOAD_TYPE: 2 generic stream, 3 transport stream
    int32_t m_CodeRate;       // PLP_COD
    int32_t m_Modulation;     // PLP_MOD
    int32_t m_Rotation;       // PLP_ROTATION
    int32_t m_FecType;        // PLP_FEC_TYPE
    int32_t m_FrameInterval;  // FRAME_INTERVAL
    int32_t m_FirstFrameIdx;  // FIRST_FRAME_IDX
    int32_t m_TimeIlLength;   // TIME_IL_LENGTH
    int32_t m_TimeIlType;     // TIME_IL_TYPE
    uint16_t m_InBandAFlag;   // IN_BAND_A_FLAG
    int32_t m_NumBlocks;      // PLP_NUM_BLOCKS
    int32_t m_InBandBFlag;    // IN_BAND_B_FLAG
    int32_t m_NumOtherPlpsInBand;  // NUM_OTHER_PLP_IN_BAND; entries of m_OtherPlpIds in use
    int32_t m_OtherPlpIds[KV_DVBT2_MAX_PLPS];
    int32_t m_FfFlag;         // FF_FLAG
    int32_t m_FirstRfIdx;     // FIRST_RF_IDX

    void Init(int index);
    bool IsEqual(const KvDvbT2Plp& other) const;
};

// Future-extension frames (FEF_TYPE, FEF_LENGTH, FEF_INTERVAL and the S1/S2 fields of the FEF part).
struct KvDvbT2Fef
{
    bool m_Enable;
    int32_t m_Type;
    int32_t m_S1;
    int32_t m_S2;
    int32_t m_Signal;
    int32_t m_Length;
    int32_t m_Interval;
};

// Peak-to-average power reduction: active constellation extension (A), tone reservation (B),
// clipping (C) and the L1 PAPR signalling.
struct KvDvbT2Papr
{
    bool m_AceEnable;
    double m_AceVClip;
    double m_AceGain;
    double m_AceMaxExt;
    int32_t m_AceIterations;
    int32_t m_AceInterpolation;
    bool m_TrEnable;
    bool m_TrL1Papr;
    double m_TrVClip;
    int32_t m_TrIterations;
    int32_t m_PaprMode;
    bool m_ClipEnable;
    double m_ClipLevel;
    int32_t m_L1PaprCode;
    int32_t m_L1AceMax;
    int32_t m_L1PaprIterations;
    int32_t m_TrL1Iterations;
};

// T2-MI time stamps (A) and individual addressing (B).
struct KvDvbT2Timing
{
    bool m_TimestampEnable;
    int32_t m_TimestampType;
    int32_t m_SecondsSince2000;
    int32_t m_SubSecondUnit;
    int32_t m_UtcOffset;
    bool m_AddressingEnable;
    int32_t m_TxId;
    int32_t m_AddressingFunction;
};

// Transmitter signature through auxiliary streams (TX-SIG).
struct KvDvbT2TxSig
{
    bool m_Enable;
    bool m_FefBased;
    int32_t m_TxId;
    int32_t m_M;
    int32_t m_K;
};

// Test mode of the L1 signalling (L1_POST_EXTENSION padding and dummy cells).
struct KvDvbT2L1Test
{
    bool m_Enable;
    int32_t m_PaddingCells;
    int32_t m_DummyCells;
};

class KvDvbT2ComponentPars
{
public:
    virtual void Init();
    virtual bool IsEqual(const KvDvbT2ComponentPars& other, bool ignoreIds) const;
    virtual bool operator==(const KvDvbT2ComponentPars& other) const { return IsEqual(other, false); }
    virtual bool operator!=(const KvDvbT2ComponentPars& other) const { return !IsEqual(other, false); }
    virtual ~KvDvbT2ComponentPars() = default;

    KvDvbT2ComponentPars() { KvDvbT2ComponentPars::Init(); }
    KvDvbT2ComponentPars(const KvDvbT2ComponentPars&) = default;
    KvDvbT2ComponentPars& operator=(const KvDvbT2ComponentPars&) = default;

    // The counts come from the record's owner; these say whether they fit their arrays.
    bool CountsValid() const;

    int32_t m_T2Version;      // T2_VERSION
    int32_t m_Profile;        // base or lite
    bool m_BaseLite;          // T2_BASE_LITE
    int32_t m_Bandwidth;
    int32_t m_FftMode;        // S2 field: FFT size
    int32_t m_Miso;           // S1 field: SISO or MISO
    int32_t m_GuardInterval;  // GUARD_INTERVAL
    int32_t m_Papr;           // PAPR
    bool m_BwtExt;            // BWT_EXT: extended carrier mode
    int32_t m_PilotPattern;   // PILOT_PATTERN
    int32_t m_L1Modulation;   // L1_MOD
    int32_t m_CellId;         // CELL_ID
    int32_t m_NetworkId;      // NETWORK_ID
    int32_t m_T2SystemId;     // T2_SYSTEM_ID
    bool m_L1Repetition;      // L1_REPETITION_FLAG
    int32_t m_NumT2Frames;    // NUM_T2_FRAMES
    int32_t m_NumDataSyms;    // NUM_DATA_SYMBOLS
    int32_t m_NumSubslices;   // NUM_SUBSLICES
    int32_t m_TxIdAvailability;  // TX_ID_AVAILABILITY
    KvDvbT2Fef m_Fef;         // m_Group1Enable and G1..G6
    int32_t m_NumRfFrequencies;  // NUM_RF
    int32_t m_RfFrequencies[KV_DVBT2_MAX_RF];
    int32_t m_StartRfIdx;     // CURRENT_RF_IDX
    int32_t m_NumPlps;
    KvDvbT2Plp m_Plps[KV_DVBT2_MAX_PLPS];
    PlpInputPars m_PlpInputs[KV_DVBT2_MAX_PLPS];
    int32_t m_L1PostScrambled;  // L1_POST_SCRAMBLED
    KvDvbT2Papr m_PaprPars;   // m_Group2
    KvDvbT2Timing m_Timing;   // m_Group3
    KvDvbT2TxSig m_TxSig;     // m_Group4
    KvDvbT2L1Test m_L1Test;   // m_Group5
    int32_t m_NumAux;         // NUM_AUX
};

// Output-stream settings: the T2-MI stream the modulator can emit beside the signal. When
// m_Disabled is set nothing else of the group counts.
struct KvDvbT2MiOutput
{
    bool m_Disabled;
    int32_t m_DataPid;
    int32_t m_PcrMode;
    int32_t m_PmtPid;
    int32_t m_StreamId;
    int32_t m_TsRate;
    int32_t m_T2miRate;
    int32_t m_TimestampMode;
    int32_t m_SecondsSince2000;
    int32_t m_UtcOffset;
    int32_t m_FrameOffset;
    int32_t m_PacketMode;
    int32_t m_Version;
    uint16_t m_ServiceId;
    uint8_t m_Flags;

    bool IsEqual(const KvDvbT2MiOutput& other) const;
};

// Derived values the kit reports for a valid configuration (its DVB-T2 information operation).
struct KvDvbT2ParamInfo
{
    int32_t m_TotalCellsPerFrame = 0;
    int32_t m_L1CellsPerFrame = 0;
    int32_t m_DummyCellsPerFrame = 0;
    int32_t m_SamplesPerFrame = 0;
    int64_t m_FrameDurationNs = 0;
};

class KvDvbT2Pars : public KvDvbT2ComponentPars
{
public:
    void Init() override;
    using KvDvbT2ComponentPars::IsEqual;
    bool operator==(const KvDvbT2ComponentPars& other) const override { return KvDvbT2ComponentPars::IsEqual(other, false); }
    bool operator!=(const KvDvbT2ComponentPars& other) const override { return !KvDvbT2ComponentPars::IsEqual(other, false); }
    // Counts outside their arrays fail before the kit is asked; then the kit validates and the PLP
    // inputs are held against the PLPs.
    virtual KVAPI_RESULT CheckValidity() const;
    // After a passing check, writes the kit's ISSY buffer size and T_design into every PLP in use.
    virtual KVAPI_RESULT ComputePlpBlocks();
    virtual KVAPI_RESULT GetKitInfo2(KvDvbT2ParamInfo& info1, KvDvbT2ParamInfo& info2) const;
    virtual KVAPI_RESULT GetKitInfo(KvDvbT2ParamInfo& info) const;
    virtual bool operator==(const KvDvbT2Pars& other) const { return IsEqual(other, false); }
    virtual bool operator!=(const KvDvbT2Pars& other) const { return !IsEqual(other, false); }
    virtual bool IsEqual(const KvDvbT2Pars& other, bool ignoreIds) const;

    KvDvbT2Pars() { KvDvbT2Pars::Init(); }
    KvDvbT2Pars(const KvDvbT2Pars&) = default;
    KvDvbT2Pars& operator=(const KvDvbT2Pars&) = default;

    bool m_OwnLevel;
    int32_t m_LevelMode;
    double m_Level;
    KvDvbT2MiOutput m_T2Mi;
    int32_t m_NumComponents;
    KvDvbT2ComponentPars m_Components[KV_DVBT2_MAX_COMPONENTS];
};
