/*
 * Defines the aggregates that KvStatistic holds behind its record pointer. A filler builds one on
 * its own side and passes it to the matching setter, which copies it into the record the statistic
 * owns; the getters lend that owned record out by pointer. Larger blocks nest smaller ones by
 * value in vectors, arrays and a map, so no record points into another and destroying the outer
 * one releases everything. Equality is defaulted throughout and therefore depends on list order.
 * The types above the #undef carry XML functions or are nested in a type that does; those below it
 * have none.
 */
#pragma once
// The structured values that a statistic carries: layer-1 signalling blocks, per-PLP counters,
// transmitter lists. Plain values: copying one copies every list; lists keep their order.
//
// Signalling records start "not set" (KVAPI_STAT_NOT_SET in every integer field, flags false, lists
// empty), so that a field the receiver never filled cannot pass for a real zero. Counter records
// start at zero.
//
// The records that travel to and from the demodulation service have ToXml/FromXml: ToXml always
// succeeds; FromXml either reads the whole element or leaves the record as it was.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KvapiResult.h"

namespace Kvapi {

// This is -2147483648, so 0, -1 and other small numbers stay usable as real values. Test for it
// before doing arithmetic: negating it overflows, and adding to it gives a number that no longer
// matches the mark.
inline constexpr int32_t KVAPI_STAT_NOT_SET = std::numeric_limits<int32_t>::min();

// The second declaration has no semicolon because the line that uses the macro supplies it. The
// macro is undefined after its last use so that it does not leak into including files. Leave it
// out of a nested type that its parent writes and reads itself.
#define KV_STAT_RECORD_XML                              \
    KVAPI_RESULT ToXml(std::u16string& out) const;     \
    KVAPI_RESULT FromXml(std::u16string_view in)

// ---- DVB-C2 L1 part 2 (EN 302 769) ---------------------------------------------------------------

struct KvC2PlpL1Part2 {
    int32_t m_PlpId = KVAPI_STAT_NOT_SET;
    int32_t m_PlpBundled = KVAPI_STAT_NOT_SET;
    int32_t m_PlpType = KVAPI_STAT_NOT_SET;
    int32_t m_PlpPayloadType = KVAPI_STAT_NOT_SET;
    int32_t m_PlpGroupId = KVAPI_STAT_NOT_SET;
    int32_t m_PlpStart = KVAPI_STAT_NOT_SET;
    int32_t m_PlpFecType = KVAPI_STAT_NOT_SET;
    int32_t m_PlpMod = KVAPI_STAT_NOT_SET;
    int32_t m_PlpCod = KVAPI_STAT_NOT_SET;
    int32_t m_PsiSiReprocessing = KVAPI_STAT_NOT_SET;
    int32_t m_TransportStreamId = KVAPI_STAT_NOT_SET;
    int32_t m_OriginalNetworkId = KVAPI_STAT_NOT_SET;
    // The defaulted comparison covers a newly added field by itself. The XML functions are
    // separate code, so a field that must travel has to be added there as well. Two unset fields
    // compare equal.
    friend bool operator==(const KvC2PlpL1Part2&, const KvC2PlpL1Part2&) = default;
    KV_STAT_RECORD_XML;
};

struct KvC2DataSlice {
    int32_t m_DsliceId = KVAPI_STAT_NOT_SET;
    int32_t m_DsliceTunePos = KVAPI_STAT_NOT_SET;
    int32_t m_DsliceOffsetLeft = KVAPI_STAT_NOT_SET;
    int32_t m_DsliceOffsetRight = KVAPI_STAT_NOT_SET;
    int32_t m_DsliceTiDepth = KVAPI_STAT_NOT_SET;
    int32_t m_DsliceType = KVAPI_STAT_NOT_SET;
    int32_t m_FecHeaderType = KVAPI_STAT_NOT_SET;
    int32_t m_DsliceConstConf = KVAPI_STAT_NOT_SET;
    int32_t m_DsliceLeftNotch = KVAPI_STAT_NOT_SET;
    // Stored separately from m_Plps, and nothing here keeps the two in step: a default slice has
    // the not-set mark here and an empty list. Loop over m_Plps.size(), because the mark used as a
    // count is a large negative number.
    int32_t m_DsliceNumPlp = KVAPI_STAT_NOT_SET;
    std::vector<KvC2PlpL1Part2> m_Plps;
    friend bool operator==(const KvC2DataSlice&, const KvC2DataSlice&) = default;
    KV_STAT_RECORD_XML;
};

// Starts at zero instead of the not-set mark, so a default entry looks the same as a notch with
// start 0 and width 0. Add an entry to the list only once its values are known.
struct KvC2Notch {
    int32_t m_NotchStart = 0;
    int32_t m_NotchWidth = 0;
    friend bool operator==(const KvC2Notch&, const KvC2Notch&) = default;
};

struct KvC2L1Part2Data {
    int32_t m_NetworkId = KVAPI_STAT_NOT_SET;
    int32_t m_C2SystemId = KVAPI_STAT_NOT_SET;
    int32_t m_StartFrequency = KVAPI_STAT_NOT_SET;
    int32_t m_C2Bandwidth = KVAPI_STAT_NOT_SET;
    int32_t m_GuardInterval = KVAPI_STAT_NOT_SET;
    int32_t m_C2FrameLength = KVAPI_STAT_NOT_SET;
    int32_t m_L1Part2ChangeCounter = KVAPI_STAT_NOT_SET;
    int32_t m_ReservedTone = KVAPI_STAT_NOT_SET;
    // Filled by the software demodulator only; the XML form does not carry them.
    bool m_Flag = false;
    // Zero here does not mean "not set", unlike the fields around it; the mark is not used for
    // this field.
    int32_t m_Value = 0;
    // The signalled number, kept apart from m_DataSlices.size(); a filler sets both. The same goes
    // for m_NumNotch and m_Notches.
    int32_t m_NumDslice = KVAPI_STAT_NOT_SET;
    std::vector<KvC2DataSlice> m_DataSlices;
    int32_t m_NumNotch = KVAPI_STAT_NOT_SET;
    std::vector<KvC2Notch> m_Notches;
    // m_Flag and m_Value take part in the comparison although the XML form omits them. A record
    // with m_Flag true therefore need not equal the one read back from its own XML.
    friend bool operator==(const KvC2L1Part2Data&, const KvC2L1Part2Data&) = default;
    KV_STAT_RECORD_XML;
};

// ---- DVB-C2 PLP signalling -----------------------------------------------------------------------

struct KvC2PlpSigEntry {
    int32_t m_PlpId = KVAPI_STAT_NOT_SET;
    int32_t m_FecType = KVAPI_STAT_NOT_SET;
    int32_t m_Mod = KVAPI_STAT_NOT_SET;
    int32_t m_Cod = KVAPI_STAT_NOT_SET;
    int32_t m_HeaderCounter = KVAPI_STAT_NOT_SET;
    friend bool operator==(const KvC2PlpSigEntry&, const KvC2PlpSigEntry&) = default;
    KV_STAT_RECORD_XML;
};

struct KvC2PlpSigData {
    // Can still be the not-set mark while m_Plps is empty, so take loop bounds from the list.
    int32_t m_NumPlp = KVAPI_STAT_NOT_SET;
    std::vector<KvC2PlpSigEntry> m_Plps;
    friend bool operator==(const KvC2PlpSigData&, const KvC2PlpSigData&) = default;
    KV_STAT_RECORD_XML;
};

// ---- DVB-T2 P1 and L1 (EN 302 755) ---------------------------------------------------------------

struct KvT2P1 {
    // P1, L1-pre and L1-post have a flag each, so one part can be valid while another is not. The
    // flag is independent data: setting or clearing it leaves the other fields as they are, and it
    // counts in the comparison.
    bool m_Valid = false;
    int32_t m_FftSize = KVAPI_STAT_NOT_SET;
    int32_t m_Miso = KVAPI_STAT_NOT_SET;
    int32_t m_Fef = KVAPI_STAT_NOT_SET;
    int32_t m_Profile = KVAPI_STAT_NOT_SET;
    friend bool operator==(const KvT2P1&, const KvT2P1&) = default;
};

struct KvT2L1Pre {
    bool m_Valid = false;
    int32_t m_Type = KVAPI_STAT_NOT_SET;
    int32_t m_BwtExt = KVAPI_STAT_NOT_SET;
    int32_t m_S1 = KVAPI_STAT_NOT_SET;
    int32_t m_S2 = KVAPI_STAT_NOT_SET;
    int32_t m_L1RepetitionFlag = KVAPI_STAT_NOT_SET;
    int32_t m_GuardInterval = KVAPI_STAT_NOT_SET;
    int32_t m_Papr = KVAPI_STAT_NOT_SET;
    int32_t m_L1Mod = KVAPI_STAT_NOT_SET;
    int32_t m_L1Cod = KVAPI_STAT_NOT_SET;
    int32_t m_L1FecType = KVAPI_STAT_NOT_SET;
    int32_t m_L1PostSize = KVAPI_STAT_NOT_SET;
    int32_t m_L1PostInfoSize = KVAPI_STAT_NOT_SET;
    int32_t m_PilotPattern = KVAPI_STAT_NOT_SET;
    int32_t m_TxIdAvailability = KVAPI_STAT_NOT_SET;
    int32_t m_CellId = KVAPI_STAT_NOT_SET;
    int32_t m_NetworkId = KVAPI_STAT_NOT_SET;
    int32_t m_T2SystemId = KVAPI_STAT_NOT_SET;
    int32_t m_NumT2Frames = KVAPI_STAT_NOT_SET;
    int32_t m_NumDataSymbols = KVAPI_STAT_NOT_SET;
    int32_t m_RegenFlag = KVAPI_STAT_NOT_SET;
    int32_t m_L1PostExtension = KVAPI_STAT_NOT_SET;
    // The L1-post part has the RF list m_Rfs but no count field of its own beside it. Use
    // m_Rfs.size() to walk that list, since this field may be unset.
    int32_t m_NumRf = KVAPI_STAT_NOT_SET;
    int32_t m_CurrentRfIdx = KVAPI_STAT_NOT_SET;
    int32_t m_T2Version = KVAPI_STAT_NOT_SET;
    int32_t m_L1PostScrambled = KVAPI_STAT_NOT_SET;
    int32_t m_T2BaseLite = KVAPI_STAT_NOT_SET;
    friend bool operator==(const KvT2L1Pre&, const KvT2L1Pre&) = default;
};

// An entry carries its own index, so look it up by m_RfIdx and do not assume that it equals the
// position in the list.
struct KvT2RfEntry {
    int32_t m_RfIdx = 0;
    int32_t m_Frequency = 0;
    friend bool operator==(const KvT2RfEntry&, const KvT2RfEntry&) = default;
};

struct KvT2AuxStream {
    int32_t m_AuxStreamType = 0;
    int32_t m_AuxPrivateConf = 0;
    friend bool operator==(const KvT2AuxStream&, const KvT2AuxStream&) = default;
};

struct KvT2PlpL1Data {
    int32_t m_PlpId = KVAPI_STAT_NOT_SET;
    int32_t m_PlpType = KVAPI_STAT_NOT_SET;
    int32_t m_PlpPayloadType = KVAPI_STAT_NOT_SET;
    int32_t m_FfFlag = KVAPI_STAT_NOT_SET;
    int32_t m_FirstRfIdx = KVAPI_STAT_NOT_SET;
    int32_t m_FirstFrameIdx = KVAPI_STAT_NOT_SET;
    int32_t m_PlpGroupId = KVAPI_STAT_NOT_SET;
    int32_t m_PlpCod = KVAPI_STAT_NOT_SET;
    int32_t m_PlpMod = KVAPI_STAT_NOT_SET;
    int32_t m_PlpRotation = KVAPI_STAT_NOT_SET;
    int32_t m_PlpFecType = KVAPI_STAT_NOT_SET;
    int32_t m_PlpNumBlocksMax = KVAPI_STAT_NOT_SET;
    int32_t m_FrameInterval = KVAPI_STAT_NOT_SET;
    int32_t m_TimeIlLength = KVAPI_STAT_NOT_SET;
    int32_t m_TimeIlType = KVAPI_STAT_NOT_SET;
    int32_t m_InBandAFlag = KVAPI_STAT_NOT_SET;
    int32_t m_InBandBFlag = KVAPI_STAT_NOT_SET;
    int32_t m_Reserved1 = KVAPI_STAT_NOT_SET;
    int32_t m_PlpMode = KVAPI_STAT_NOT_SET;
    int32_t m_StaticFlag = KVAPI_STAT_NOT_SET;
    int32_t m_StaticPaddingFlag = KVAPI_STAT_NOT_SET;
    friend bool operator==(const KvT2PlpL1Data&, const KvT2PlpL1Data&) = default;
    KV_STAT_RECORD_XML;
};

// Has no XML functions of its own; it travels as part of KvT2L1Data, while its PLP entries do have
// a pair. m_NumPlp and m_NumAux are plain fields that do not follow the sizes of m_Plps and
// m_AuxStreams.
struct KvT2L1Post {
    bool m_Valid = false;
    int32_t m_SubSlicesPerFrame = KVAPI_STAT_NOT_SET;
    int32_t m_NumPlp = KVAPI_STAT_NOT_SET;
    int32_t m_NumAux = KVAPI_STAT_NOT_SET;
    std::vector<KvT2RfEntry> m_Rfs;
    int32_t m_FefType = KVAPI_STAT_NOT_SET;
    int32_t m_FefLength = KVAPI_STAT_NOT_SET;
    int32_t m_FefInterval = KVAPI_STAT_NOT_SET;
    std::vector<KvT2PlpL1Data> m_Plps;
    std::vector<KvT2AuxStream> m_AuxStreams;
    friend bool operator==(const KvT2L1Post&, const KvT2L1Post&) = default;
};

struct KvT2L1Data {
    KvT2P1 m_P1;
    KvT2L1Pre m_L1Pre;
    KvT2L1Post m_L1Post;
    friend bool operator==(const KvT2L1Data&, const KvT2L1Data&) = default;
    KV_STAT_RECORD_XML;
};

// ---- ISDB-T TMCC ---------------------------------------------------------------------------------

struct KvIsdbtLayer {
    int32_t m_NumSegments = KVAPI_STAT_NOT_SET;
    int32_t m_Modulation = KVAPI_STAT_NOT_SET;
    int32_t m_CodeRate = KVAPI_STAT_NOT_SET;
    int32_t m_TimeInterleaving = KVAPI_STAT_NOT_SET;
    friend bool operator==(const KvIsdbtLayer&, const KvIsdbtLayer&) = default;
    KV_STAT_RECORD_XML;
};

struct KvIsdbtParsData {
    int32_t m_BroadcastType = KVAPI_STAT_NOT_SET;
    int32_t m_TransmissionMode = KVAPI_STAT_NOT_SET;
    int32_t m_GuardInterval = KVAPI_STAT_NOT_SET;
    int32_t m_PartialReception = KVAPI_STAT_NOT_SET;
    // All three layers exist from the start, so the array size says nothing about how many are in
    // use. An unfilled layer shows by its not-set fields. Index 0 is layer A and index 2 is layer
    // C.
    std::array<KvIsdbtLayer, 3> m_Layers;  // A, B, C
    friend bool operator==(const KvIsdbtParsData&, const KvIsdbtParsData&) = default;
    KV_STAT_RECORD_XML;
};

// ---- Per-PLP mode adaptation, FEC blocks, DVB-T TPS ------------------------------------------

struct KvMaData {
    // A default record reads the same as a real report of everything off and zero. Whether it was
    // filled must be taken from the result of the statistic that carries it.
    bool m_Hem = false;
    bool m_Npd = false;
    int32_t m_Issy = 0;  // 0 none; 1 or 2 by the form the demodulator reports
    int32_t m_BufferSize = 0;
    int32_t m_TimeToOutput = 0;
    int32_t m_BufferStatus = 0;
    friend bool operator==(const KvMaData&, const KvMaData&) = default;
    KV_STAT_RECORD_XML;
};

struct KvPlpNumBlocks {
    int32_t m_NumBlocks = 0;
    // Starts at zero, so a running minimum must take its first sample by assignment: with a first
    // count of 12, min(0, 12) would stay 0 for good.
    int32_t m_NumBlocksMin = 0;
    int32_t m_NumBlocksMax = 0;
    friend bool operator==(const KvPlpNumBlocks&, const KvPlpNumBlocks&) = default;
    KV_STAT_RECORD_XML;
};

// Uses zero and not the not-set mark, so a field that was never filled cannot be told from one
// whose value is 0. The statistic's result has to make that distinction.
struct KvTpsInfo {
    int32_t m_LengthIndicator = 0;
    int32_t m_Constellation = 0;
    int32_t m_HpCodeRate = 0;
    int32_t m_LpCodeRate = 0;
    int32_t m_GuardInterval = 0;
    int32_t m_Interleaving = 0;
    int32_t m_TransmissionMode = 0;
    int32_t m_Hierarchy = 0;
    int32_t m_CellId = 0;
    int32_t m_HpStreamIndicators = 0;
    int32_t m_LpStreamIndicators = 0;
    int32_t m_OddFrame = 0;
    int32_t m_EvenFrame = 0;
    friend bool operator==(const KvTpsInfo&, const KvTpsInfo&) = default;
    KV_STAT_RECORD_XML;
};

// ---- DVB-S2 input streams ------------------------------------------------------------------------

// The input-stream identifiers found in a DVB-S2 multistream signal.
struct KvS2IsiList {
    // The list size is the count; there is no separate field. Order matters in the comparison: {1,
    // 2} differs from {2, 1}.
    std::vector<int32_t> m_Isis;
    friend bool operator==(const KvS2IsiList&, const KvS2IsiList&) = default;
    KV_STAT_RECORD_XML;
};

struct KvS2PlsData {
    // A count that starts at the not-set mark. Assign the first value instead of adding to it: the
    // mark plus 1 is -2147483647, which passes neither as unset nor as a count.
    int32_t m_FrameCount = KVAPI_STAT_NOT_SET;
    int32_t m_ModType = KVAPI_STAT_NOT_SET;
    int32_t m_CodeRate = KVAPI_STAT_NOT_SET;
    int32_t m_Pilots = KVAPI_STAT_NOT_SET;
    int32_t m_FecFrameSize = KVAPI_STAT_NOT_SET;
    friend bool operator==(const KvS2PlsData&, const KvS2PlsData&) = default;
    KV_STAT_RECORD_XML;
};

struct KvS2IsiSigData {
    int32_t m_Isi = KVAPI_STAT_NOT_SET;
    // Separate from the m_FrameCount of the entries in m_Pls; nothing in the record sums or checks
    // them against each other.
    int32_t m_FrameCount = KVAPI_STAT_NOT_SET;
    std::vector<KvS2PlsData> m_Pls;
    friend bool operator==(const KvS2IsiSigData&, const KvS2IsiSigData&) = default;
    KV_STAT_RECORD_XML;
};

#undef KV_STAT_RECORD_XML

// ---- Records of the software demodulator (never leave the process) -------------------------------

// The demodulation kit's Reed-Solomon counters, in the kit's order.
struct KvRsStats {
    bool m_Valid = false;
    // The braces zero the elements. Without them a default-initialized record would hold
    // indeterminate ints, since std::array does not clear itself. The layer array of
    // KvIsdbtParsData needs no braces because its element type has its own initializers.
    std::array<int32_t, 10> m_Counters{};
    friend bool operator==(const KvRsStats&, const KvRsStats&) = default;
};

// The kit's Viterbi counters, in the kit's order.
struct KvVitStats {
    std::array<int32_t, 4> m_Counters{};
    friend bool operator==(const KvVitStats&, const KvVitStats&) = default;
};

// The head of a PLP's FEC-statistics block.
struct KvLdpcStats {
    int64_t m_FecFrames = 0;
    int64_t m_FecFramesBchError = 0;
    std::array<int64_t, 3> m_KitCounters{};
    // 64 bits because bit totals grow fast: 33140 frames of 64800 bits make 2147472000, and one
    // more frame would pass the int32 limit. It starts at zero, so test it before dividing
    // m_LdpcCorrectedBits by it.
    int64_t m_LdpcBits = 0;
    int64_t m_LdpcCorrectedBits = 0;
    friend bool operator==(const KvLdpcStats&, const KvLdpcStats&) = default;
};

// The kit's per-PLP mode-adaptation counters, in the kit's order.
struct KvMaStats {
    // Identified by position alone, so the order must not change. This record belongs to value
    // type KVAPI_STAT_VT_MASTATS; KvMaData is a different record with its own type.
    std::array<int32_t, 8> m_Counters{};
    friend bool operator==(const KvMaStats&, const KvMaStats&) = default;
};

struct KvDabTiiEntry {
    int32_t m_MainId = 0;
    int32_t m_SubId = 0;
    // The default is 0 dB, not -200, so a filler has to write -200 itself when there is no
    // measurement.
    float m_Level = 0.0f;  // dB; -200 when the kit measured nothing
    friend bool operator==(const KvDabTiiEntry&, const KvDabTiiEntry&) = default;
};
using KvDabTiiList = std::vector<KvDabTiiEntry>;

struct KvT2TxIdEntry {
    int32_t m_TxId = 0;
    float m_Level = 0.0f;  // dB; -200 when the kit measured nothing
    friend bool operator==(const KvT2TxIdEntry&, const KvT2TxIdEntry&) = default;
};
using KvT2TxIdList = std::vector<KvT2TxIdEntry>;

struct KvAtsc3TxIdEntry {
    int32_t m_TxId = 0;
    double m_Level = 0.0;  // dB
    // Compares the level by value, so an entry whose level is NaN is not equal even to itself.
    friend bool operator==(const KvAtsc3TxIdEntry&, const KvAtsc3TxIdEntry&) = default;
};

struct KvAtsc3TxIdInfo {
    int64_t m_NumMeasured = 0;
    // The order is the filler's duty, as nothing here sorts. The first entry is the strongest, but
    // check for an empty list before taking it.
    std::vector<KvAtsc3TxIdEntry> m_TxIds;  // highest level first
    friend bool operator==(const KvAtsc3TxIdInfo&, const KvAtsc3TxIdInfo&) = default;
};

// ATSC 3.0 L1 signalling (A/322): the kit's L1-Basic and L1-Detail values widened to int32, in the
// kit's record order. Grows with the software demodulator.
struct KvAtsc3Subframe {
    // Values are known only by their index, so inserting one in the middle shifts the meaning of
    // all that follow. Check the size before indexing; the inner lists of m_Plps may also differ
    // in length.
    std::vector<int32_t> m_Values;
    std::vector<std::vector<int32_t>> m_Plps;
    friend bool operator==(const KvAtsc3Subframe&, const KvAtsc3Subframe&) = default;
};

struct KvAtsc3L1Detail {
    std::vector<int32_t> m_Values;
    // Nanoseconds need 64 bits: an int32 would overflow after about 2.1 seconds.
    int64_t m_BootstrapTimeNs = 0;
    std::vector<KvAtsc3Subframe> m_Subframes;
    friend bool operator==(const KvAtsc3L1Detail&, const KvAtsc3L1Detail&) = default;
};

struct KvAtsc3L1Data {
    std::vector<int32_t> m_L1Basic;
    KvAtsc3L1Detail m_L1Detail;
    friend bool operator==(const KvAtsc3L1Data&, const KvAtsc3L1Data&) = default;
};

// DAB ensemble description (EN 300 401), a snapshot of what the FIC signalled.
struct KvDabComponent {
    int32_t m_AudioType = 0;
    int32_t m_DataType = 0;
    int32_t m_FicDataChannelId = 0;
    // An 8-bit integer type, which a C++ stream prints as a character; convert it to int before
    // writing it as a number.
    uint8_t m_CaFlag = 0;
    uint8_t m_PrimaryFlag = 0;
    std::u16string m_Label;
    int32_t m_Language = 0;
    int32_t m_SubChannelId = 0;
    int32_t m_ServiceComponentId = 0;
    int32_t m_TmId = 0;
    friend bool operator==(const KvDabComponent&, const KvDabComponent&) = default;
};

struct KvDabService {
    int32_t m_CaId = 0;
    int32_t m_CountryId = 0;
    int32_t m_ExtCountryCode = 0;
    uint8_t m_LocalFlag = 0;
    std::u16string m_Label;
    int32_t m_ServiceRef = 0;
    std::vector<KvDabComponent> m_Components;
    friend bool operator==(const KvDabService&, const KvDabService&) = default;
};

struct KvDabSubChannel {
    int32_t m_SubChannelId = 0;
    int32_t m_BitRate = 0;  // kbit/s
    int32_t m_ProtectionLevel = 0;
    int32_t m_LongForm = 0;
    int32_t m_Option = 0;
    int32_t m_FecScheme = 0;
    int32_t m_StartAddress = 0;
    // Takes part in the comparison like m_SubChannelId, so a filler must write both or otherwise
    // equal sub-channels will differ.
    int32_t m_SubChannelId2 = 0;  // the id once more, as the item has always carried it
    int32_t m_Size = 0;  // capacity units
    int32_t m_UepTableIndex = 0;
    int32_t m_TableSwitch = 0;
    friend bool operator==(const KvDabSubChannel&, const KvDabSubChannel&) = default;
};

struct KvDabEnsembleInfo {
    int32_t m_CountryId = 0;
    int32_t m_EnsembleRef = 0;
    int32_t m_ExtCountryCode = 0;
    int32_t m_IntTableId = 0;
    std::u16string m_Label;
    // Signed: 2 is one hour ahead and -7 is three and a half hours behind.
    int32_t m_LocalTimeOffset = 0;  // half hours
    int32_t m_ExtFieldFlag = 0;
    int32_t m_DabMode = 0;
    std::vector<KvDabService> m_Services;
    // To get from a component to its sub-channel, call find with the component's m_SubChannelId
    // and handle a missing key. Indexing with [] would insert a default entry, which changes the
    // snapshot and its comparison. The key repeats the id inside the entry, so keep them equal.
    std::map<int32_t, KvDabSubChannel> m_SubChannels;  // by sub-channel id
    friend bool operator==(const KvDabEnsembleInfo&, const KvDabEnsembleInfo&) = default;
};

}  // namespace Kvapi
