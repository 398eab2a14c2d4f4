/*
 * Implements the frame behaviour that does not depend on the engine, plus the reset and cadence of
 * MxFrame. Reference counting and buffer memory are forwarded to the owning collection, while the
 * row configuration and the data parts are references the frame holds itself and releases on
 * destruction. The row configuration decides which sections a status marks as valid and which ANC
 * calls are allowed. Those calls validate their arguments first and then pass the work to the
 * packet table of one link in the common data. Frame number and status have to be set before a
 * reset, which derives other state from them.
 */
#include "frame/IMxFrame.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "frame/MxRowConfig.h"
#include "frame/IMxFrameCollection.h"
#include "frame/MxFrameData.h"

IMxFrame::IMxFrame(IMxFrameCollection* owner, int row, const MxVidStdPropsSdi& props)
    : m_Row(row), m_Props(props), m_pOwner(owner)
{
    m_VidStd = m_Props.GetVidStd();
}

IMxFrame::IMxFrame(IMxFrameCollection* owner, int row, int vidStd, int linkStd)
    : m_Row(row), m_Props(vidStd, linkStd), m_pOwner(owner)
{
    m_VidStd = vidStd;
}

IMxFrame::~IMxFrame()
{
    if (m_pRowConfig != nullptr)
        m_pRowConfig->Release();
    m_pRowConfig = nullptr;
    for (MxFrameData* part : m_DataParts)
        part->Release();
    m_DataParts.clear();
}

void IMxFrame::SetRowConfig(MxRowConfig* config)
{
    // The new reference is taken before the old one is dropped, so setting the same configuration
    // again cannot destroy it in between.
    if (config != nullptr)
        config->AddRef();
    if (m_pRowConfig != nullptr)
        m_pRowConfig->Release();
    m_pRowConfig = config;
}

const KvMxRowConfig* IMxFrame::Config() const
{
    // The pointer leads into the held configuration and must not be kept across a SetRowConfig
    // call that replaces it.
    return m_pRowConfig != nullptr ? &m_pRowConfig->m_Config : nullptr;
}

void IMxFrame::AddDataPart(MxFrameData* part)
{
    // No reference is added here: the caller's passes to the frame, and the destructor releases
    // it. Null is ignored.
    if (part != nullptr)
        m_DataParts.push_back(part);
}

int IMxFrame::AddRef()
{
    // Without an owner the count reads 0 and Release never reports a last reference.
    return m_pOwner != nullptr ? m_pOwner->AddRef() : 0;
}

bool IMxFrame::Release()
{
    return m_pOwner != nullptr && m_pOwner->Release();
}

int IMxFrame::GetRefCount() const
{
    return m_pOwner != nullptr ? m_pOwner->GetRefCount() : 0;
}

uint8_t* IMxFrame::AllocBuffer(int size, int alignment)
{
    return m_pOwner != nullptr ? m_pOwner->AllocBuffer(size, alignment) : nullptr;
}

void IMxFrame::SetStatusNoData(int status)
{
    m_RawValid = m_VideoValid = m_AudioValid = m_AncValid = false;
    m_Status = status;
}

void IMxFrame::SetStatusWithData(int status)
{
    const KvMxRowConfig* c = Config();
    // Without a row configuration every section stays absent, whatever the status.
    m_RawValid = c != nullptr && c->m_RawMode;
    m_VideoValid = c != nullptr && c->m_VideoEnable;
    m_AudioValid = c != nullptr && c->m_AudioEnable;
    m_AncValid = c != nullptr && c->m_AncEnable;
    m_Status = status;
}

// ---------------------------------------------------------------------------------------------------
// ANC operations

int IMxFrame::CheckLink(int link, bool minusOneOnlySingle) const
{
    const int subImages = m_Props.GetNumSubImages();
    // On a frame with four sub-images, -1 is refused when adding, since the target would be
    // ambiguous, but reads link 0 for the calls that pass false.
    if (link == -1)
        return (minusOneOnlySingle && subImages != 1) ? -1 : 0;
    return (link >= 0 && link < subImages && link < 4) ? link : -1;
}

// Accepts exactly one stream: -1 for SD, a single bit up to 8 for level B, and 1 or 2 otherwise.
// Combinations such as 3 are refused, unlike in AncGetPacket.
bool IMxFrame::IsStreamAccepted(int stream) const
{
    const MxFramePropsSdi& g = m_Props.GetFrameProps();
    if (g.IsSd())
        return stream == -1;
    if (g.IsLevelB())
        return stream == 1 || stream == 2 || stream == 4 || stream == 8;
    return stream == 1 || stream == 2;
}

KVAPI_RESULT IMxFrame::AncAddPacket(const KvMxAncPacket& packet, int kind, int stream, int link)
{
    const KvMxRowConfig* c = Config();
    if (c == nullptr || !c->AncPacketsEditable())
        return KVAPI_E_CONFIG;
    if (kind != KV_ANC_HANC && kind != KV_ANC_VANC)
        return KVAPI_E_INVALID_ANC;
    const int total = m_Props.GetFrameProps().GetNumLines();
    if (packet.m_Line < 1 || packet.m_Line > total)
        return KVAPI_E_INVALID_LINE;
    // The count word of an ANC packet carries 8 bits, which limits a packet to 255 user words.
    // Zero words are valid, and then the pointer may be null.
    if (packet.m_NumUserWords < 0 || packet.m_NumUserWords > 255)
        return KVAPI_E_INVALID_SIZE;
    if (packet.m_NumUserWords > 0 && packet.m_pUserWords == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (!IsStreamAccepted(stream))
        return KVAPI_E_INVALID_STREAM;
    const int l = CheckLink(link, true);
    if (l < 0)
        return KVAPI_E_INVALID_LINK;
    // Tested last, so wrong arguments are reported as such even on a frame without common data.
    if (m_pCommon == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    return m_pCommon->m_AncToc[l].AddPacket(packet, kind, stream, m_pCommon->m_AncWords);
}

KVAPI_RESULT IMxFrame::AncDelPacket(int did, int sdid, int firstLine, int numLines, int kind, int stream, int mode,
                                    int link)
{
    const KvMxRowConfig* c = Config();
    // Deleting needs the packets to be selected, by m_All or on their own, and mode 0.
    // AncGetPacket makes the same selection test but accepts other modes.
    if (c == nullptr || !c->m_AncEnable || !(c->m_Anc.m_All || c->m_Anc.m_Packets.m_Enable) ||
        c->m_Anc.m_Packets.m_Mode != 0)
        return KVAPI_E_CONFIG;
    // The DID has to be given, while an SDID of -1 is let through.
    if (did < 0 || did > 255 || sdid < -1 || sdid > 255)
        return KVAPI_E_INVALID_ARG;
    if (kind != KV_ANC_HANC && kind != KV_ANC_VANC)
        return KVAPI_E_INVALID_ANC;
    if (!IsStreamAccepted(stream))
        return KVAPI_E_INVALID_STREAM;
    if (mode != 1 && mode != 2)
        return KVAPI_E_INVALID_MODE;
    const int total = m_Props.GetFrameProps().GetNumLines();
    if (firstLine < 1 || firstLine > total)
        return KVAPI_E_INVALID_LINE;
    // The range must end within the frame: of 1125 lines, starting at 1000, 126 lines reach
    // exactly 1125 and 127 are refused.
    if (numLines != -1 && (numLines < 1 || numLines > total - firstLine + 1))
        return KVAPI_E_INVALID_LINE;
    const int l = CheckLink(link, false);
    if (l < 0)
        return KVAPI_E_INVALID_LINK;
    if (m_pCommon == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    const int lastLine = numLines == -1 ? -1 : firstLine + numLines - 1;
    return m_pCommon->m_AncToc[l].DelPackets(did, sdid, firstLine, lastLine, kind, stream, mode);
}

// count is the array's capacity on entry and the number of packets found on return, which may be
// larger. A null array only counts. Argument errors return before count is touched.
KVAPI_RESULT IMxFrame::AncGetPacket(int did, int sdid, KvMxAncPacket* packets, int& count, int kinds, int stream,
                                    int link, int firstLine, int numLines)
{
    const KvMxRowConfig* c = Config();
    if (c == nullptr || !c->m_AncEnable || !(c->m_Anc.m_All || c->m_Anc.m_Packets.m_Enable))
        return KVAPI_E_CONFIG;
    if (did < -1 || did > 255 || sdid < -1 || sdid > 255)
        return KVAPI_E_INVALID_ARG;
    // Only unknown bits are refused; with no kind bit set both searches are skipped and count
    // returns 0.
    if ((kinds & ~(KV_ANC_HANC | KV_ANC_VANC)) != 0)
        return KVAPI_E_INVALID_ANC;
    const int total = m_Props.GetFrameProps().GetNumLines();
    if (firstLine != -1 && (firstLine < 1 || firstLine > total))
        return KVAPI_E_INVALID_LINE;
    // Without a first line the number of lines is only checked for being positive; it then has no
    // effect, because lastLine below becomes -1.
    if (numLines != -1 && (numLines < 1 || (firstLine != -1 && numLines > total - firstLine + 1)))
        return KVAPI_E_INVALID_LINE;
    const MxFramePropsSdi& g = m_Props.GetFrameProps();
    // Here stream is a mask, so 3 searches both streams of a link. SD has no stream bits, which
    // leaves -1 as its only valid value.
    const int allowed = g.IsSd() ? 0 : g.IsLevelB() ? 0xF : 0x3;
    if (stream != -1 && (stream <= 0 || (stream & allowed) == 0))
        return KVAPI_E_INVALID_STREAM;
    const int l = CheckLink(link, false);
    if (l < 0)
        return KVAPI_E_INVALID_LINK;

    // The capacity has to be saved before count is cleared.
    const int capacity = count < 0 ? 0 : count;
    count = 0;
    if (m_pCommon == nullptr)
        return KVAPI_OK; // a frame without parts holds no packets
    const int lastLine = (firstLine == -1 || numLines == -1) ? -1 : firstLine + numLines - 1;
    const MxAncToc& toc = m_pCommon->m_AncToc[l];
    int found = 0;
    if (kinds & KV_ANC_HANC)
    {
        int n = capacity;
        const KVAPI_RESULT r = toc.GetPackets(did, sdid, packets, n, KV_ANC_HANC, stream, firstLine, lastLine);
        count = n;
        if (KvapiFailed(r))
            return r;
        found = n;
    }
    if (kinds & KV_ANC_VANC)
    {
        const int room = capacity - found;
        // With no room left the second search gets a null array and only counts. For capacity 1,
        // one HANC and two VANC packets, room is 0, count ends at 3 and the call returns
        // KVAPI_E_BUF_TOO_SMALL.
        KvMxAncPacket* rest = (packets != nullptr && room > 0) ? packets + found : nullptr;
        int n = room;
        const KVAPI_RESULT r = toc.GetPackets(did, sdid, rest, n, KV_ANC_VANC, stream, firstLine, lastLine);
        count = found + n;
        if (KvapiFailed(r))
            return r;
        found += n;
    }
    // A filled array must never be reported with more packets than it holds.
    if (packets != nullptr && found > capacity)
        return KVAPI_E_BUF_TOO_SMALL;
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// MxFrame

void IMxFrame::ResetSections()
{
    // A frame without data (a status other than 0 was set before the reset) keeps its sections absent.
    if (m_Status == 0)
        SetStatusWithData(0);
    else
        SetStatusNoData(m_Status);
    for (MxSdLineData& d : m_SdLineData)
    {
        // Only the bits and the present mark are cleared; the line number of each entry survives
        // the reset.
        std::fill(std::begin(d.m_Bits), std::end(d.m_Bits), uint8_t{0});
        d.m_Present = 0;
    }
    m_Line21[0] = m_Line21[1] = MxLine21Data();
    m_Wss[0] = m_Wss[1] = MxWssData();
    m_Teletext.clear();
    m_Flag = 0;
    const KvMxRowConfig* c = Config();
    // The raw format is taken again from the row configuration, so a changed configuration takes
    // effect at the next reset.
    m_RawFormat = c != nullptr ? c->m_RawFormat : 0;
}

void MxFrame::Reset()
{
    for (MxFrameData* part : m_DataParts)
        part->Reset();
    ResetSections();
}

int MxFrame::GetAudioCadencePos() const
{
    // The position is the magnitude of the frame number modulo the cadence length, plus 1. For a
    // cadence of five, frame 7 gives 3 and frame -1 gives 2. An empty cadence returns 1, which
    // also avoids a division by zero.
    const size_t n = m_Props.GetFrameProps().GetAudioCadence().size();
    if (n == 0)
        return 1;
    // |INT64_MIN| does not fit a signed value; the magnitude is taken unsigned.
    const uint64_t mag = m_FrameNumber < 0 ? 0 - static_cast<uint64_t>(m_FrameNumber)
                                           : static_cast<uint64_t>(m_FrameNumber);
    return static_cast<int>(mag % n) + 1;
}
