#pragma once
// ATSC 3.0 modulation parameters (A/321 bootstrap, A/322 L1-Basic and L1-Detail) and their check.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kvapi/KvapiResult.h"
#include "mod/PlpInputPars.h"

inline constexpr int KV_ATSC3_MAX_PLP_INPUTS = 64;
inline constexpr int KV_ATSC3_MAX_RF = 7;

struct Atsc3Plp
{
    int32_t m_Id = 0;                 // L1D_plp_id
    bool m_LlsFlag = false;           // L1D_plp_lls_flag
    int32_t m_Layer = 0;              // L1D_plp_layer: 0 core, 1 enhanced
    int32_t m_Modulation = 0;         // L1D_plp_mod
    int32_t m_CodeRate = 0;           // L1D_plp_cod
    int32_t m_FecCodeLength = 0;      // L1D_plp_fec_type: inner code length
    int32_t m_FecOuterCode = 0;       // L1D_plp_fec_type: outer code
    int32_t m_LdmInjectLevel = 0;     // L1D_plp_ldm_injection_level
    bool m_KitFlag = false;           // passed to the kit as it is
    int32_t m_PlpType = 0;            // L1D_plp_type: 0 non-dispersed, 1 dispersed
    int32_t m_NumSubslices = 1;       // L1D_plp_num_subslices + 1
    int32_t m_SubsliceInterval = 1;   // L1D_plp_subslice_interval
    int32_t m_TiMode = 0;             // L1D_plp_TI_mode
    int32_t m_CtiDepth = 0;           // L1D_plp_CTI_depth
    bool m_TiExtInterleaving = false; // L1D_plp_TI_extended_interleaving
    bool m_HtiInterSubframe = false;  // L1D_plp_HTI_inter_subframe
    int32_t m_HtiNumTiBlocks = 1;     // L1D_plp_HTI_num_ti_blocks + 1
    int32_t m_HtiNumFecBlocksMax = 1; // L1D_plp_HTI_num_fec_blocks_max + 1
    bool m_HtiCellInterleaver = false;  // L1D_plp_HTI_cell_interleaver
    int32_t m_NumChannelBonded = 0;   // L1D_plp_num_channel_bonded
    int32_t m_BondedRfId[8] = {};     // L1D_plp_bonded_rf_id
    int32_t m_CoreLayerPlpId = 0;     // the core-layer PLP an enhanced-layer PLP rides on
    int32_t m_HtiNumFecBlocks = 1;    // L1D_plp_HTI_num_fec_blocks + 1
    int32_t m_PlpSize = 0;            // L1D_plp_size (kit)
    int32_t m_PlpStart = 0;           // L1D_plp_start (kit)
};

struct Atsc3Subframe
{
    int32_t m_Miso = 0;               // L1D_miso: 0 off, 1, 2
    int32_t m_MisoNumTx = 2;
    int32_t m_MisoTxIndex = 0;
    int32_t m_FftSize = 0;            // L1D_fft_size
    int32_t m_ReducedCarriers = 0;    // L1D_reduced_carriers
    int32_t m_GuardInterval = 1;      // L1D_guard_interval
    int32_t m_PilotPattern = 0;       // L1D_scattered_pilot_pattern
    int32_t m_PilotBoost = 0;         // L1D_scattered_pilot_boost
    bool m_SbsFirst = false;          // L1D_sbs_first
    bool m_SbsLast = false;           // L1D_sbs_last
    int32_t m_NumOfdmSymbols = 4;     // L1D_num_ofdm_symbols + 1
    bool m_FreqInterleaver = false;   // L1D_frequency_interleaver
    std::vector<Atsc3Plp> m_Plps;
};

struct Atsc3ModPars
{
    Atsc3ModPars();

    int32_t m_Bandwidth = 0;              // bootstrap bsr / channel bandwidth: 6, 7, 8 MHz
    int32_t m_MinorVersion = 0;           // bootstrap minor version
    int32_t m_EasWakeup = 0;              // ea_wake_up
    int32_t m_PreambleFftSize = 0;        // preamble_structure: FFT size
    int32_t m_PreambleGuardInterval = 1;  // preamble_structure: guard interval
    int32_t m_PreamblePilotDx = 0;        // preamble_structure: pilot Dx
    int32_t m_PreambleReducedCarriers = 0;  // L1B_preamble_reduced_carriers
    int32_t m_L1BasicFecMode = 1;         // L1B_L1_Basic_fec_type + 1 ... as the kit numbers them
    int32_t m_L1DetailFecMode = 1;        // L1B_L1_Detail_fec_type
    int32_t m_L1DetailAddParity = 0;      // L1B_L1_Detail_additional_parity_mode
    int32_t m_L1DetailVersion = 0;        // L1D_version
    int32_t m_TxIdInjectLevelCode = 0;    // L1D_tx_id injection level
    int32_t m_TxIdAddress = 0;            // L1D_tx_id address
    int32_t m_TimeInfoFlag = 0;           // L1B_time_info_flag
    int32_t m_TimeSeconds = 0;            // L1D_time_sec
    int32_t m_TimeNanoseconds = 0;        // L1D_time_msec/usec/nsec
    bool m_LlsFlag = false;               // L1B_lls_flag
    int32_t m_Papr = 0;                   // L1B_papr_reduction
    int32_t m_FrameLengthMode = 0;        // L1B_frame_length_mode
    int32_t m_FrameLength = 10;           // L1B_frame_length (5 ms units)
    int32_t m_NumRf = 0;                  // L1D_num_rf
    int32_t m_BondedBsId[KV_ATSC3_MAX_RF] = {};  // L1D_bonded_bsid
    int32_t m_BsId = 0;                   // L1D_bsid
    std::vector<Atsc3Subframe> m_Subframes;
    int32_t m_NumPlpInputs = 1;
    PlpInputPars m_PlpInputs[KV_ATSC3_MAX_PLP_INPUTS];
    bool m_OwnLevel = false;
    int32_t m_LevelMode = 0;
    double m_Level = 1.0;
    bool m_KitOptEnable = false;          // with its two values, passed to the kit when set
    int32_t m_KitOpt1 = 0;
    int32_t m_KitOpt2 = 0;

    KVAPI_RESULT CheckValidity() const;
};

// The kit's field names and what they become for the user.
struct Atsc3MemberName
{
    const char* m_KitField;
    const char* m_Member;
    KVAPI_RESULT m_Code;
};
extern const std::array<Atsc3MemberName, 80> Atsc3MemberNames;

// The code the check's step over the PLP-input count gives; it has no name among the results.
inline constexpr KVAPI_RESULT KV_ATSC3_E_NUM_PLP_INPUTS = 0x10F5;

KVAPI_RESULT CheckAtsc3Pars(const Atsc3ModPars& p, std::string& member, int& subframe, int& plp, int& third);
