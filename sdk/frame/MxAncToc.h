#pragma once
// The packet table of one link of a Matrix frame: the HANC and VANC packets, in the order they were
// parsed or added. Entries point at the packet words (ADF first) inside the received ANC buffer or
// inside the frame's ANC word memory; nothing is copied.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxAncPacket.h>
#include <kvapi/KvapiResult.h>

struct MxAncTocEntry
{
    uint16_t* m_pWords = nullptr; // the packet, ADF first
    int m_Did = 0;
    int m_Sdid = 0;               // SDID or DBN
    int m_NumWords = 0;           // DC + 7: the whole packet
    int m_Line = 0;               // 1-based
    int m_Stream = -1;            // -1 SD, 1/2 link A chroma/luma, 4/8 link B chroma/luma
    uint8_t m_DropMark = 0;       // leave the packet out when the frame is sent again
    uint8_t m_DeleteMark = 0;     // send the packet with DID 0x80 (marked for deletion)
};

// The frame's memory for packets the application adds.
struct MxAncWordMemory
{
    uint16_t* m_pStart = nullptr;
    int m_Capacity = 0; // words
    int m_WritePos = 0; // words used

    void Rewind() { m_WritePos = 0; }
};

class MxAncToc
{
public:
    static constexpr int kInitialEntries = 4096;

    MxAncToc();

    // Writes ADF, DID, SDID and DC with parity, the user words unchanged and 0x0CC in the checksum
    // position into the word memory and lists the packet (kind 2 HANC, else VANC).
    // KVAPI_E_BUF_TOO_LARGE, changing nothing, when DC + 7 words do not fit.
    KVAPI_RESULT AddPacket(const KvMxAncPacket& packet, int kind, int stream, MxAncWordMemory& memory);
    // Lists a packet found in received words (the parser's side).
    void Append(int kind, const MxAncTocEntry& entry) { List(kind).push_back(entry); }
    // Descriptors of the matching packets (did/sdid/streamMask/lines -1: any; an SDID does not filter
    // packets whose DID is 0x80 or above). count: capacity in, matches out; with a non-null array,
    // more matches than capacity give KVAPI_E_BUF_TOO_SMALL.
    KVAPI_RESULT GetPackets(int did, int sdid, KvMxAncPacket* out, int& count, int kind, int streamMask,
                            int firstLine, int lastLine) const;
    // Marks matching packets for deletion (mode 1) or to be dropped (any other mode).
    KVAPI_RESULT DelPackets(int did, int sdid, int firstLine, int lastLine, int kind, int stream, int mode);
    // Empties both lists, keeping their storage.
    void Clear();
    // Stable sort of each list by line.
    void Sort();

    const std::vector<MxAncTocEntry>& GetList(int kind) const { return kind == 2 ? m_Hanc : m_Vanc; }
    std::vector<MxAncTocEntry>& List(int kind) { return kind == 2 ? m_Hanc : m_Vanc; }

private:
    std::vector<MxAncTocEntry> m_Hanc;
    std::vector<MxAncTocEntry> m_Vanc;
};
