#pragma once
// The small per-standard records of a modulation parameter set. They are plain values, copied
// bytewise, except the ISDB-T record, whose PID map, and the type-37 record, whose stream list, are
// copied deeply.

#include <cstdint>
#include <map>
#include <vector>

#include "mod/PlpInputPars.h"

// I/Q sample output (types 15, 78126315, 78126316).
struct ModIqPars
{
    int32_t m_SampleRateNum = 0;
    int32_t m_SampleRateDen = 1;
    int32_t m_Format = 0;      // 0..4, 255
    int32_t m_FilterCode = 0;  // 0, 0x100, 0x300..0xD00, 0xFF00
    int32_t m_Mode = 0;        // 0..2
};

// CMMB (type 50).
struct ModCmmbPars
{
    int32_t m_Bandwidth = 0;  // 0, 1
    int32_t m_TsRate = 1;     // 1..214,000,000
    int32_t m_TsPid = -1;     // -1..8190
    int32_t m_AreaId = 0;     // 0..127
    int32_t m_TxId = 0;       // 0..255
};

// ISDB-S (type 13): the TMCC slot table, when present.
struct ModIsdbsPars
{
    static constexpr int32_t UNUSED_TS_ID = 0xFFFF;
    static constexpr int32_t UNUSED_MODE = 15;

    struct ModeSlots
    {
        int32_t m_NumSlots;
        int32_t m_Mode;  // transmission-mode code; 15 unused
    };
    uint8_t m_SlotTable = 0;  // the slot table below is present
    uint8_t m_SingleStream = 0;  // set from x0 when no record is given
    int32_t m_Reserved = 0;
    int32_t m_TsIds[8] = {UNUSED_TS_ID, UNUSED_TS_ID, UNUSED_TS_ID, UNUSED_TS_ID,
                          UNUSED_TS_ID, UNUSED_TS_ID, UNUSED_TS_ID, UNUSED_TS_ID};
    int32_t m_SlotTs[48] = {};
    ModeSlots m_Modes[4] = {{0, UNUSED_MODE}, {0, UNUSED_MODE}, {0, UNUSED_MODE}, {0, UNUSED_MODE}};
};

// ISDB-T (type 12): what the re-multiplexer and its check read.
struct ModIsdbtPars
{
    struct Layer
    {
        int32_t m_NumSegments = 0;
        int32_t m_Modulation = 0;   // 0 DQPSK, 1 QPSK, 2 16QAM, 3 64QAM
        int32_t m_CodeRate = 0;     // 0 1/2, 1 2/3, 2 3/4, 3 5/6, 4 7/8
        int32_t m_TimeInterleaving = 0;
    };
    uint8_t m_DoMux = 0;        // re-multiplex the one input stream into the layers
    uint8_t m_FilledOut = 0;    // the parameters below are filled in
    // Bits 3-0 segments (1, 3, 13), 7-4 bandwidth code (1..4), 11-8 sample-rate code (1..6),
    // 17-12 sub-channel (0..41).
    int32_t m_ParXtra0 = 0;
    int32_t m_BType = 0;        // broadcast type 0..2
    int32_t m_Mode = 1;         // 1..3
    int32_t m_Guard = 0;        // 0..3: 1/32, 1/16, 1/8, 1/4
    bool m_PartialRx = false;
    bool m_Emergency = false;
    int32_t m_IipPid = 0;
    int32_t m_LayerOther = 0;   // layer bit mask (1 A, 2 B, 4 C) of PIDs not in the map
    bool m_Virtual13Segm = false;
    Layer m_Layers[3];
    std::map<int32_t, int32_t> m_Pid2Layer; // PID -> layer bit mask
    bool m_Valid = false;       // set by the check
};

// ISDB-S3 (type 70).
struct ModIsdbs3Pars
{
    int32_t m_Rate = 33756100;
};

// One stream of the type-37 stream list: 40 bytes.
struct ModType37Stream
{
    int32_t m_Isi = 0;
    int32_t m_ModType = 32;
    int32_t m_CodeRate = 0;
    int32_t m_FrameSize = 0;
    int32_t m_Pilots = 0;
    int32_t m_TsRate = 0;
    int32_t m_Issy = 0;
    int32_t m_Npd = 0;
    int32_t m_InputIndex = 0;
    int32_t m_Reserved = 0;
};
static_assert(sizeof(ModType37Stream) == 40);

// DVB-S2 family with a stream list (type 37).
struct ModType37Pars
{
    bool m_Enable = false;
    int32_t m_OutputType = 0;
    bool m_StreamListEnable = false;
    int32_t m_RollOff = 0;  // 0, 0x300..0x800, 0xFF00
    int32_t m_NumStreams = 0;  // must equal the length of m_Streams
    std::vector<ModType37Stream> m_Streams;
    PlpInputPars m_PlpInputs[255];

    ModType37Pars()
    {
        for (int i = 0; i < 255; i++)
            m_PlpInputs[i].Init(i);
    }
};
