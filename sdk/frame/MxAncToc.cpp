/*
 * Keeps a frame's HANC and VANC packets as two lists of entries that point at words held
 * elsewhere. AddPacket writes a whole packet into the word memory and lists it, GetPackets hands
 * out descriptors into those same words, and DelPackets only sets marks on entries. Since the
 * entries own nothing, rewinding the word memory has to go together with Clear, or old entries
 * would show the words of newer packets.
 */
#include "frame/MxAncToc.h"

#include <algorithm>
#include <cstddef>

#include "frame/AncParityWord.h"

MxAncToc::MxAncToc()
{
    m_Hanc.reserve(kInitialEntries);
    m_Vanc.reserve(kInitialEntries);
}

KVAPI_RESULT MxAncToc::AddPacket(const KvMxAncPacket& packet, int kind, int stream, MxAncWordMemory& memory)
{
    const int dc = packet.m_NumUserWords;
    if (dc < 0 || dc > 255 || (dc > 0 && packet.m_pUserWords == nullptr))
        return KVAPI_E_INVALID_ARG;
    const int words = dc + 7;
    // Checked before the first write, so a refusal leaves the memory and the lists unchanged. Ten
    // user words need 17 in all: three for the ADF, then DID, SDID and DC, the user words at 6 to
    // 15 and the checksum at 16.
    if (memory.m_pStart == nullptr || memory.m_WritePos < 0 || memory.m_Capacity - memory.m_WritePos < words)
        return KVAPI_E_BUF_TOO_LARGE;
    uint16_t* w = memory.m_pStart + memory.m_WritePos;
    const int did = packet.m_Did & 0xFF;
    const int sdid = packet.m_Sdid & 0xFF;
    w[0] = 0x000;
    w[1] = 0x3FF;
    w[2] = 0x3FF;
    w[3] = AncParityWord[static_cast<size_t>(did)];
    w[4] = AncParityWord[static_cast<size_t>(sdid)];
    w[5] = AncParityWord[static_cast<size_t>(dc)];
    std::copy(packet.m_pUserWords, packet.m_pUserWords + dc, w + 6);
    w[6 + dc] = 0x0CC; // the output stage completes the checksum
    memory.m_WritePos += words;

    MxAncTocEntry e;
    e.m_pWords = w;
    e.m_Did = did;
    e.m_Sdid = sdid;
    e.m_NumWords = words;
    e.m_Line = packet.m_Line;
    e.m_Stream = stream;
    Append(kind, e);
    return KVAPI_OK;
}

KVAPI_RESULT MxAncToc::GetPackets(int did, int sdid, KvMxAncPacket* out, int& count, int kind, int streamMask,
                                  int firstLine, int lastLine) const
{
    const int capacity = count;
    int found = 0;
    for (const MxAncTocEntry& e : GetList(kind))
    {
        // An SD entry has stream -1, which is all bits set, so it passes every mask except 0.
        if (streamMask != -1 && (streamMask & e.m_Stream) == 0)
            continue;
        if ((firstLine != -1 && e.m_Line < firstLine) || (lastLine != -1 && e.m_Line > lastLine))
            continue;
        if (did != -1 && e.m_Did != did)
            continue;
        if (sdid != -1 && e.m_Did < 0x80 && e.m_Sdid != sdid)
            continue;
        if (out != nullptr && found < capacity)
        {
            KvMxAncPacket& p = out[found];
            p.m_Did = e.m_Did;
            p.m_Sdid = e.m_Sdid;
            p.m_NumUserWords = e.m_NumWords - 7;
            p.m_Checksum = e.m_pWords[e.m_NumWords - 1];
            p.m_pUserWords = e.m_pWords + 6;
            p.m_Line = e.m_Line;
        }
        // Matches beyond the capacity are counted too: with room for 4 and 6 matches, 4 are filled
        // in, count becomes 6 and the result is KVAPI_E_BUF_TOO_SMALL.
        ++found;
    }
    count = found;
    return (out != nullptr && found > capacity) ? KVAPI_E_BUF_TOO_SMALL : KVAPI_OK;
}

KVAPI_RESULT MxAncToc::DelPackets(int did, int sdid, int firstLine, int lastLine, int kind, int stream, int mode)
{
    for (MxAncTocEntry& e : List(kind))
    {
        if (stream != -1 && e.m_Stream != stream)
            continue;
        // The DID is compared exactly; -1 is no wildcard here as it is in GetPackets.
        if (e.m_Did != did || (did < 0x80 && e.m_Sdid != sdid))
            continue;
        if (e.m_Line < firstLine || (lastLine != -1 && e.m_Line > lastLine))
            continue;
        if (mode == 1)
            e.m_DeleteMark = 1;
        else
            e.m_DropMark = 1;
    }
    return KVAPI_OK;
}

void MxAncToc::Clear()
{
    m_Hanc.clear();
    m_Vanc.clear();
}

namespace {

// Insertion sort: stable, allocates nothing on the frame path, and linear for the nearly ordered
// lists a frame has (parsed in line order, a few packets added behind).
void SortByLine(std::vector<MxAncTocEntry>& list)
{
    for (size_t i = 1; i < list.size(); ++i)
    {
        if (list[i - 1].m_Line <= list[i].m_Line)
            continue;
        const MxAncTocEntry e = list[i];
        size_t j = i;
        // Strictly greater, so equal lines keep their order: in 9, 12, 12, 10 both 12s move up and
        // the 10 lands behind the 9.
        while (j > 0 && list[j - 1].m_Line > e.m_Line)
        {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = e;
    }
}

} // namespace

void MxAncToc::Sort()
{
    SortByLine(m_Hanc);
    SortByLine(m_Vanc);
}
