/*
 * Routes one ancillary packet by DID and SDID through a constant table. The first matching row
 * decides everything: a built-in decoder writes straight into the frame info, or a registered
 * handler is called and the row's effect is then applied to the buffer. The handler array is
 * shared by the whole process and has no lock, so registration has to be finished before packets
 * are decoded.
 */
#include "decode/AncDispatch.h"

#include <array>

#include "engine/AnalysisBuffer.h"

namespace {

// Starts out all null, so a kind without a registered handler is passed over.
std::array<AncPacketHandler, static_cast<size_t>(AncHandlerKind::Count)> g_Handlers{};

enum class Builtin
{
    None,
    Afd,
    HdAudioControl,
    SdAudioControl
};

// Marks a row leaves in the analysis buffer after its handler has run, whether or not one is
// registered.
enum class Effect
{
    None,
    Cc608Present,
    Cc708Present,
    SubtitleFromSt2031,
    SubtitleFromOp47
};

struct DispatchRow
{
    int did_first, did_last;
    int sdid_first, sdid_last; // low 8 bits; 0..0xFF = any
    int min_data_count;
    bool only_on_selected;     // cursor-on-selected must be 1
    Builtin builtin;
    AncHandlerKind kind;       // when builtin is None
    Effect effect;
};

// Fills the kind of the built-in rows. It equals the size of g_Handlers, so it must never be used
// as an index; those rows return before the handler lookup.
constexpr AncHandlerKind kNoKind = AncHandlerKind::Count;

// In the order of testing; a packet matches one row at most.
constexpr DispatchRow kRows[] = {
    {0x41, 0x41, 0x05, 0x05, 0, false, Builtin::Afd, kNoKind, Effect::None},
    {0xE0, 0xE3, 0x00, 0xFF, 0, false, Builtin::HdAudioControl, kNoKind, Effect::None},
    {0xEC, 0xEF, 0x00, 0xFF, 0, false, Builtin::SdAudioControl, kNoKind, Effect::None},
    {0x45, 0x45, 0x01, 0x09, 0, false, Builtin::None, AncHandlerKind::DolbyMetadata, Effect::None},
    {0x60, 0x60, 0x60, 0xFF, 16, false, Builtin::None, AncHandlerKind::Timecode, Effect::None},
    {0x61, 0x61, 0x02, 0x02, 0, false, Builtin::None, AncHandlerKind::Cea608, Effect::Cc608Present},
    {0x61, 0x61, 0x01, 0x01, 0, false, Builtin::None, AncHandlerKind::Cea708, Effect::Cc708Present},
    {0x41, 0x41, 0x08, 0x08, 0, false, Builtin::None, AncHandlerKind::Teletext2031, Effect::SubtitleFromSt2031},
    {0x43, 0x43, 0x02, 0x02, 0, false, Builtin::None, AncHandlerKind::Op47, Effect::SubtitleFromOp47},
    {0x44, 0x44, 0x04, 0x04, 0, true, Builtin::None, AncHandlerKind::Klv, Effect::None},
    {0x41, 0x41, 0x01, 0x01, 0, false, Builtin::None, AncHandlerKind::PayloadId, Effect::None},
    {0x41, 0x41, 0x0C, 0x0C, 0, false, Builtin::None, AncHandlerKind::HdrWcg, Effect::None},
};

// Gives a zero-based index: 0xE3 - 0xE1 = 2, which is group 3.
int GroupIndex(int did, int first)
{
    // first is the DID of group 1; the groups count downwards.
    return first - did;
}

} // namespace

AncPacketHandler RegisterAncHandler(AncHandlerKind kind, AncPacketHandler handler)
{
    const size_t k = static_cast<size_t>(kind);
    // Turns away Count and anything above it, which would index past the array.
    if (k >= g_Handlers.size())
        return nullptr;
    AncPacketHandler old = g_Handlers[k];
    g_Handlers[k] = handler;
    return old;
}

// Slots 0 to 2 take words 3 to 5 of the packet, slots 3 to 13 the first eleven user words and slot
// 14 the checksum. A later packet of the same group overwrites the words, while the counter goes
// on rising.
void StoreHdAudioControl(AncFrameInfo& info, const AncPacketRecord& record)
{
    const int g = GroupIndex(record.did, 0xE3);
    // The table only lets 0xE0 to 0xE3 through, but the function can also be called directly, and
    // g indexes the arrays.
    if (g < 0 || g > 3)
        return;
    AudioControlInfo& a = info.audio_control;
    ++a.hd_counters[g];
    uint16_t* w = a.hd_words[g];
    for (int i = 0; i < 3; ++i)
        w[i] = record.words[3 + i];
    for (int i = 0; i < 11; ++i)
        w[3 + i] = record.words[kAncHeaderWords + i];
    w[14] = record.checksum;
}

// Same layout as the HD form, but with eighteen user words and no checksum, so 21 slots are
// filled.
void StoreSdAudioControl(AncFrameInfo& info, const AncPacketRecord& record)
{
    const int g = GroupIndex(record.did, 0xEF);
    if (g < 0 || g > 3)
        return;
    AudioControlInfo& a = info.audio_control;
    ++a.sd_counters[g];
    uint16_t* w = a.SdWords(g);
    for (int i = 0; i < 3; ++i)
        w[i] = record.words[3 + i];
    for (int i = 0; i < 18; ++i)
        w[3 + i] = record.words[kAncHeaderWords + i];
}

// Answers 0 on every path and ignores the handler's result, so the return value does not tell
// whether a packet was decoded.
int DecodeAncPacket(AnalysisBuffer& buffer, AncFrameInfo& info, const AncPacketRecord& record)
{
    // Drops the bits above the low eight, because the table holds plain 8-bit SDIDs. The DID is
    // compared as it stands.
    const int sdid = record.sdid & 0xFF;
    for (const DispatchRow& row : kRows)
    {
        if (record.did < row.did_first || record.did > row.did_last || sdid < row.sdid_first || sdid > row.sdid_last)
            continue;
        // A packet that matches but is too short ends the search, with neither handler nor effect:
        // a timecode packet of 15 user words is ignored.
        if (record.DataCount() < row.min_data_count)
            return 0;
        if (row.only_on_selected && info.cursor_on_selected != 1)
            return 0;
        switch (row.builtin)
        {
        case Builtin::Afd:
            // A packet without user words carries no AFD.
            if (record.DataCount() >= 1)
            {
                const uint16_t w = record.words[kAncHeaderWords];
                // Bits 3 to 6 hold the code and bit 2 the aspect; the masks remove the upper bits.
                // For example 0x244 gives code 8 and aspect 1.
                info.afd.afd_code = static_cast<uint8_t>((w >> 3) & 0xF);
                info.afd.aspect = (w >> 2) & 1;
                info.afd.present = 1;
            }
            return 0;
        case Builtin::HdAudioControl:
            StoreHdAudioControl(info, record);
            return 0;
        case Builtin::SdAudioControl:
            StoreSdAudioControl(info, record);
            return 0;
        case Builtin::None:
            break;
        }
        if (AncPacketHandler h = g_Handlers[static_cast<size_t>(row.kind)])
            h(buffer, info, record);
        switch (row.effect)
        {
        case Effect::Cc608Present:
            buffer.cc608_present = 1;
            break;
        case Effect::Cc708Present:
            buffer.cc708_present = 1;
            break;
        case Effect::SubtitleFromSt2031:
            buffer.teletext_source = 0;
            break;
        case Effect::SubtitleFromOp47:
            buffer.teletext_source = 1;
            break;
        case Effect::None:
            break;
        }
        return 0;
    }
    return 0;
}
