/*
 * Answers two questions from four constant lists: what a given DID carries, and which DID serves a
 * given audio group. The first goes through a 256-entry table of heap records, one per byte value,
 * which Get() shares with its callers. The second indexes the lists directly and does not need the
 * table.
 */
#include "frame/MxAncDidInfo.h"

#include <cstddef>

// The lists are constant-initialised; the table is built from them on first use.

constinit const std::array<MxAncDidInfoAudioGroup, 4> MxAncAudioGroupDidsSd = {{
    {0xFF, MX_ANC_DID_SD_AUDIO, 0, 0, 3},
    {0xFD, MX_ANC_DID_SD_AUDIO, 1, 4, 7},
    {0xFB, MX_ANC_DID_SD_AUDIO, 2, 8, 11},
    {0xF9, MX_ANC_DID_SD_AUDIO, 3, 12, 15},
}};

// Group n carries channels 4n to 4n + 3, but the DIDs jump from 0xE4 to 0xA7 after group 3, so one
// subtraction cannot compute them. An entry must stay at the position of its group, because the
// group lookups index by it.
constinit const std::array<MxAncDidInfoAudioGroup, 8> MxAncAudioGroupDidsHd = {{
    {0xE7, MX_ANC_DID_HD_AUDIO, 0, 0, 3},
    {0xE6, MX_ANC_DID_HD_AUDIO, 1, 4, 7},
    {0xE5, MX_ANC_DID_HD_AUDIO, 2, 8, 11},
    {0xE4, MX_ANC_DID_HD_AUDIO, 3, 12, 15},
    {0xA7, MX_ANC_DID_HD_AUDIO, 4, 16, 19},
    {0xA6, MX_ANC_DID_HD_AUDIO, 5, 20, 23},
    {0xA5, MX_ANC_DID_HD_AUDIO, 6, 24, 27},
    {0xA4, MX_ANC_DID_HD_AUDIO, 7, 28, 31},
}};

constinit const std::array<MxAncDidInfoAudioControl, 4> MxAncAudioControlDidsSd = {{
    {0xEF, MX_ANC_DID_SD_AUDIO_CONTROL, 0, 0, 3},
    {0xEE, MX_ANC_DID_SD_AUDIO_CONTROL, 1, 4, 7},
    {0xED, MX_ANC_DID_SD_AUDIO_CONTROL, 2, 8, 11},
    {0xEC, MX_ANC_DID_SD_AUDIO_CONTROL, 3, 12, 15},
}};

constinit const std::array<MxAncDidInfoAudioControl, 8> MxAncAudioControlDidsHd = {{
    {0xE3, MX_ANC_DID_HD_AUDIO_CONTROL, 0, 0, 3},
    {0xE2, MX_ANC_DID_HD_AUDIO_CONTROL, 1, 4, 7},
    {0xE1, MX_ANC_DID_HD_AUDIO_CONTROL, 2, 8, 11},
    {0xE0, MX_ANC_DID_HD_AUDIO_CONTROL, 3, 12, 15},
    {0xA3, MX_ANC_DID_HD_AUDIO_CONTROL, 4, 16, 19},
    {0xA2, MX_ANC_DID_HD_AUDIO_CONTROL, 5, 20, 23},
    {0xA1, MX_ANC_DID_HD_AUDIO_CONTROL, 6, 24, 27},
    {0xA0, MX_ANC_DID_HD_AUDIO_CONTROL, 7, 28, 31},
}};

namespace {

template <typename List>
const typename List::value_type* Find(const List& list, int did)
{
    for (const auto& e : list)
        if (e.m_Did == did)
            return &e;
    return nullptr;
}

} // namespace

MxAncDidInfoTable::MxAncDidInfoTable()
{
    for (int d = 0; d < 256; ++d)
    {
        MxAncDidInfo*& slot = m_Entries[static_cast<size_t>(d)];
        const MxAncDidInfoAudioGroup* g = Find(MxAncAudioGroupDidsHd, d);
        if (g == nullptr)
            g = Find(MxAncAudioGroupDidsSd, d);
        if (g != nullptr)
        {
            // The copy keeps its derived type, which Audio() relies on when it casts the base
            // record down.
            slot = new MxAncDidInfoAudioGroup(*g);
            continue;
        }
        const MxAncDidInfoAudioControl* c = Find(MxAncAudioControlDidsHd, d);
        if (c == nullptr)
            c = Find(MxAncAudioControlDidsSd, d);
        // Every slot ends up filled, since operator[] dereferences it without a null test. DID
        // 0x41, for example, misses all four lists and becomes an ordinary record.
        if (c != nullptr)
            slot = new MxAncDidInfoAudioControl(*c);
        else
            slot = new MxAncDidInfo(d, d == 0x80 ? MX_ANC_DID_DELETED : MX_ANC_DID_ORDINARY);
    }
}

MxAncDidInfoTable::~MxAncDidInfoTable()
{
    for (MxAncDidInfo*& e : m_Entries)
    {
        // Deletes through the base pointer, so MxAncDidInfo needs its virtual destructor.
        delete e;
        e = nullptr;
    }
}

const MxAncDidInfoTable& MxAncDidInfoTable::Get()
{
    static const MxAncDidInfoTable table;
    return table;
}

const MxAncDidInfoAudioGroup* MxAncAudioDataDid(bool sd, int group)
{
    if (group < 0)
        return nullptr;
    const auto g = static_cast<size_t>(group);
    // SD stops at four groups: group 4 gives null here, but the record of 0xA7 for HD.
    if (sd)
        return g < MxAncAudioGroupDidsSd.size() ? &MxAncAudioGroupDidsSd[g] : nullptr;
    return g < MxAncAudioGroupDidsHd.size() ? &MxAncAudioGroupDidsHd[g] : nullptr;
}

const MxAncDidInfoAudioControl* MxAncAudioControlDid(bool sd, int group)
{
    if (group < 0)
        return nullptr;
    const auto g = static_cast<size_t>(group);
    if (sd)
        return g < MxAncAudioControlDidsSd.size() ? &MxAncAudioControlDidsSd[g] : nullptr;
    return g < MxAncAudioControlDidsHd.size() ? &MxAncAudioControlDidsHd[g] : nullptr;
}
