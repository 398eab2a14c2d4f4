/*
 * Keeps an ordered list of device ports with their video and link standard, widens a single 4K
 * port to the ports it needs, and checks that a list fits its standards and devices. KvMxPort is
 * the handle that owns such a list, creates it on first use and fills it through Append.
 * ExpandLogical4kPort comes before Validate, which counts application and companion ports in the
 * numbers the expansion produces. Every entry with a device holds one reference to it, and port
 * numbers start at 1, while device calls take an index from 0.
 */
#include "matrix/MxPortList.h"

#include <kvapi/KvCaps.h>
#include <kvapi/KvDevice.h>
#include <kvapi/KvMxFramePieceProps.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/KvVidStd.h>

#include <kvapi/KvIoConfigList.h>
#include "core/KvUtil.h"
#include "device/IDevice.h"

namespace {

KvCaps PortCaps(IDevice* device, int port)
{
    KvCaps caps;
    if (device != nullptr)
        device->GetPortCaps(caps, port - 1);
    return caps;
}

// The capability of a video standard.
int VidStdCap(int vidStd)
{
    // Works only while the capability numbers follow the video standards in the same order, at a
    // fixed distance.
    return vidStd + 44;
}

} // namespace

// The copy takes its own reference to each device, because its destructor will release one for
// each entry.
MxPortList::MxPortList(const MxPortList& other) : m_VidStd(other.m_VidStd), m_LinkStd(other.m_LinkStd)
{
    m_Entries.reserve(other.m_Entries.size());
    for (const MxPortEntry& e : other.m_Entries)
    {
        if (e.m_pDevice != nullptr)
            e.m_pDevice->AddRef();
        m_Entries.push_back(e);
    }
}

MxPortList& MxPortList::operator=(const MxPortList& other)
{
    if (this == &other)
        return *this;
    // The new references are taken before Clear drops the old ones, so a device found in both
    // lists is not released in between. Clear also resets both standards, which is why they are
    // assigned last.
    MxPortList copy(other);
    Clear();
    m_Entries.swap(copy.m_Entries);
    m_VidStd = copy.m_VidStd;
    m_LinkStd = copy.m_LinkStd;
    return *this;
}

MxPortList::~MxPortList()
{
    Clear();
}

// Gives back the reference of each entry and returns both standards to -1, meaning not set.
void MxPortList::Clear()
{
    for (MxPortEntry& e : m_Entries)
        if (e.m_pDevice != nullptr)
            e.m_pDevice->Release();
    m_Entries.clear();
    m_VidStd = -1;
    m_LinkStd = -1;
}

KVAPI_RESULT MxPortList::Append(IDevice* device, int port, int value, int offset, bool companion)
{
    if (device == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    device->AddRef();
    // The entry's fields put the companion flag before value and offset, unlike the parameters of
    // this method.
    m_Entries.push_back(MxPortEntry{device, port, companion, value, offset});
    return KVAPI_OK;
}

// Lists are equal when the same ports of the same cards come in the same order. Cards are compared
// by serial, so two device objects for one card match; standards, values, offsets and companion
// flags play no part.
bool MxPortList::operator==(const MxPortList& other) const
{
    if (m_Entries.size() != other.m_Entries.size())
        return false;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const MxPortEntry& a = m_Entries[i];
        const MxPortEntry& b = other.m_Entries[i];
        const int64_t sa = a.m_pDevice != nullptr ? a.m_pDevice->Serial() : -1;
        const int64_t sb = b.m_pDevice != nullptr ? b.m_pDevice->Serial() : -1;
        if (sa != sb || a.m_Port != b.m_Port)
            return false;
    }
    return true;
}

// Answers for a single port only; vidStd is already -1 on the early returns.
KVAPI_RESULT MxPortList::GetVidStdFromIoConfig(int& vidStd) const
{
    vidStd = -1;
    if (m_Entries.size() > 1)
        return KVAPI_E_NOT_SUPPORTED;
    if (m_Entries.empty() || m_Entries[0].m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    int value = -1;
    int subValue = -1;
    const KVAPI_RESULT r = m_Entries[0].m_pDevice->GetIoConfig(m_Entries[0].m_Port - 1, KVAPI_IOCONFIG_IOSTD, value,
                                                               subValue);
    if (KvapiFailed(r))
        return r;
    return KvapiIoStd2VidStd(value, subValue, vidStd);
}

// The first entry with this port number decides, whichever device it belongs to. An unknown port
// gives 0, the same as a port without an offset.
int MxPortList::GetPortOffset(int port) const
{
    for (const MxPortEntry& e : m_Entries)
        if (e.m_Port == port)
            return e.m_Offset;
    return 0;
}

int MxPortList::GetMaxPortOffset() const
{
    if (m_Entries.empty())
        return -1;
    // Starting from the first entry rather than 0 keeps lists of negative offsets right: -8 and -3
    // give -3.
    int best = m_Entries[0].m_Offset;
    for (const MxPortEntry& e : m_Entries)
        if (e.m_Offset > best)
            best = e.m_Offset;
    return best;
}

// Picks the first entry whose port has the quad-link capability, or else the first entry. The
// pointer leads into the list and holds only until the list changes.
const MxPortEntry* MxPortList::FindQuadLinkPort(int& port) const
{
    port = -1;
    if (m_Entries.empty())
        return nullptr;
    const MxPortEntry* found = &m_Entries[0];
    for (const MxPortEntry& e : m_Entries)
    {
        if (PortCaps(e.m_pDevice, e.m_Port).Has(KVAPI_CAP_QUADLINK))
        {
            found = &e;
            break;
        }
    }
    port = found->m_Port;
    return found;
}

bool MxPortList::IsQuadLinkPort(int port) const
{
    int found = -1;
    FindQuadLinkPort(found);
    // An empty list leaves found at -1, so without the test for a positive port a caller passing
    // -1 would get a match.
    return port > 0 && port == found;
}

int MxPortList::CountCompanions() const
{
    int n = 0;
    for (const MxPortEntry& e : m_Entries)
        if (e.m_IsCompanion)
            ++n;
    return n;
}

// Works on a copy, so `out` may be this same list. A list that is not a single port with a
// 2160-line standard comes out unchanged, also with KVAPI_OK.
KVAPI_RESULT MxPortList::ExpandLogical4kPort(MxPortList& out) const
{
    MxPortList w(*this);
    if (m_Entries.size() == 1 && m_VidStd != -1 && m_Entries[0].m_pDevice != nullptr)
    {
        const KvMxVideoProps piece(m_VidStd, 1);
        if (piece.IsValid() && piece.GetNumLines() == 2160 && piece.GetRateDen() != 0)
        {
            const MxPortEntry e = m_Entries[0];
            const KvCaps caps = PortCaps(e.m_pDevice, e.m_Port);
            const double rate = static_cast<double>(piece.GetRateNum()) / piece.GetRateDen();
            // A link standard that is already set is kept. Otherwise 2160 lines at 25 frames
            // prefer 6G and at 50 prefer 12G, with quad link as the fallback; if nothing fits it
            // stays -1 and the sub-ports are added below.
            if (w.m_LinkStd == -1)
            {
                if (rate <= 30.0 && caps.Has(KVAPI_CAP_6GSDI))
                    w.m_LinkStd = KVAPI_VIDLNK_4K_SMPTE2081;
                else if (rate > 30.0 && caps.Has(KVAPI_CAP_12GSDI))
                    w.m_LinkStd = KVAPI_VIDLNK_4K_SMPTE2082;
                else if (caps.Has(KVAPI_CAP_QUADLINK))
                    w.m_LinkStd = KVAPI_VIDLNK_4K_QUAD_2SI;
            }
            if (w.m_LinkStd == KVAPI_VIDLNK_4K_QUAD_2SI || w.m_LinkStd == KVAPI_VIDLNK_4K_QUAD_SQUARE)
            {
                // Port 1 grows to ports 1 to 4, all application ports. Without the capability the
                // list stays at one port, and Validate refuses it for a 6G or 12G standard, where
                // it expects four.
                if (caps.Has(KVAPI_CAP_QUADLINK))
                    for (int k = 1; k <= 3; ++k)
                        w.Append(e.m_pDevice, e.m_Port + k, e.m_Value - 1, e.m_Offset);
            }
            else
            {
                // The sub-ports come back as port numbers from 1 and are stored as they are,
                // though the query takes an index from 0. They are marked as companions so that
                // Validate does not count them as application ports.
                for (int32_t linked : e.m_pDevice->GetSubPorts(e.m_Port - 1))
                    w.Append(e.m_pDevice, linked, e.m_Value - 1, e.m_Offset, true);
            }
        }
    }
    out = w;
    return KVAPI_OK;
}

KVAPI_RESULT MxPortList::Validate(bool input) const
{
    if (m_Entries.empty() || m_Entries[0].m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    const int v = m_VidStd;
    const int l = m_LinkStd;
    const bool blockBased = m_Entries[0].m_pDevice->HasFunctionBlocks();
    // A single-link 4K port needs three companions on a device without function blocks, and none
    // on one with them.
    const int companionsIfMemory = blockBased ? 0 : 3;

    KvCaps required(KVAPI_CAP_MATRIX2);
    int n = 1; // application ports expected
    int f = 0; // companion ports expected
    if (KvVidStdIs12gFamily(v) || KvVidStdIs6gFamily(v))
    {
        // With its own single link the port must support the full standard; with any other link
        // standard, four ports must each support the per-link one.
        const int singleLink = KvVidStdIs12gFamily(v) ? KVAPI_VIDLNK_4K_SMPTE2082 : KVAPI_VIDLNK_4K_SMPTE2081;
        if (l == singleLink)
        {
            required |= KvCaps(VidStdCap(v));
            f = companionsIfMemory;
        }
        else
        {
            required |= KvCaps(VidStdCap(KvVidStdPerLink(v)));
            n = 4;
        }
    }
    else if (KvVidStdIs3gFamily(v) || KvVidStdIsHdFamily(v) || KvVidStdIsSdFamily(v))
    {
        required |= KvCaps(VidStdCap(v));
    }
    else if (v == -1)
    {
        // Without a video standard only the link standard can add requirements; if that is -1 too,
        // one port with the basic matrix capability is enough.
        if (l == KVAPI_VIDLNK_4K_SMPTE2081)
        {
            required |= KvCaps(KVAPI_CAP_6GSDI);
            f = companionsIfMemory;
        }
        else if (l == KVAPI_VIDLNK_4K_SMPTE2082)
        {
            required |= KvCaps(KVAPI_CAP_12GSDI);
            f = companionsIfMemory;
        }
    }
    else
    {
        return KVAPI_E_INVALID_VIDSTD;
    }

    // A lone port that expects no companions must not name a link standard, unless the device has
    // function blocks.
    if (n == 1 && f == 0 && l != -1 && !blockBased)
        return KVAPI_E_INVALID_LINKSTD;
    if (n == 4 && l != KVAPI_VIDLNK_4K_QUAD_2SI && l != KVAPI_VIDLNK_4K_QUAD_SQUARE)
        return KVAPI_E_INVALID_LINKSTD;
    const int companions = CountCompanions();
    // Application ports must match exactly, while surplus companions are accepted. An expanded 12G
    // port with three sub-ports has 4 - 3 = 1 application port and passes.
    if (static_cast<int>(m_Entries.size()) - companions != n || companions < f)
        return KVAPI_E_INVALID_VIDSTD;
    if (blockBased && l == KVAPI_VIDLNK_4K_QUAD_SQUARE)
        return KVAPI_E_INVALID_LINKSTD;

    // Either of the two direction flags is enough, whereas the required capabilities must all be
    // present on each port, companions included.
    const KvCaps direction = input ? (KvCaps(KVAPI_CAP_INPUT) | KvCaps(KVAPI_CAP_INTINPUT))
                                   : (KvCaps(KVAPI_CAP_OUTPUT) | KvCaps(KVAPI_CAP_INTOUTPUT));
    for (const MxPortEntry& e : m_Entries)
    {
        if (e.m_pDevice == nullptr)
            return KVAPI_E_NOT_ATTACHED;
        const KvCaps caps = PortCaps(e.m_pDevice, e.m_Port);
        if (!caps.Contains(required) || (caps & direction).IsEmpty())
            return KVAPI_E_NOT_SUPPORTED;
    }

    if (v != -1)
    {
        KvVidStdInfo info{};
        if (KvapiFailed(KvapiGetVidStdInfo(v, l, info)))
            return KVAPI_E_INVALID_VIDSTD;
        // An offset may reach half a line either way: a line of 2640 symbols allows -1320 to 1320.
        // Without a video standard there is no line length, so offsets go unchecked.
        const int64_t half =
            (static_cast<int64_t>(info.m_NumSymsEav) + info.m_NumSymsHanc + info.m_NumSymsSav + info.m_NumSymsActive) / 2;
        for (const MxPortEntry& e : m_Entries)
        {
            // Widened before the sign change, because the most negative int has no positive
            // counterpart.
            const int64_t magnitude = e.m_Offset < 0 ? -static_cast<int64_t>(e.m_Offset) : e.m_Offset;
            if (magnitude > half)
                return KVAPI_E_CONFIG;
        }
    }
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// KvMxPort

KvMxPort::KvMxPort() = default;

// If either standard is invalid the port stays without a list, and neither value is stored.
KvMxPort::KvMxPort(int vidStd, int linkStd)
{
    if (KvapiFailed(KvapiCheckVidStd(vidStd)) || KvapiFailed(KvapiCheckLinkStd(linkStd)))
        return;
    MxPortList& l = PortList();
    l.m_VidStd = vidStd;
    l.m_LinkStd = linkStd;
}

KvMxPort::KvMxPort(const KvMxPort& other)
{
    if (other.m_pList != nullptr)
        m_pList = new MxPortList(*other.m_pList);
}

KvMxPort& KvMxPort::operator=(const KvMxPort& other)
{
    if (this == &other)
        return *this;
    // A source without a list leaves this port without one too; otherwise the existing list is
    // reused, or created, and assigned.
    if (other.m_pList == nullptr)
    {
        delete m_pList;
        m_pList = nullptr;
    }
    else
    {
        PortList() = *other.m_pList;
    }
    return *this;
}

KvMxPort::~KvMxPort()
{
    delete m_pList;
}

// Creates the list on first use. The reference ends with this port, or when a port without a list
// is assigned to it.
MxPortList& KvMxPort::PortList()
{
    if (m_pList == nullptr)
        m_pList = new MxPortList();
    return *m_pList;
}

KVAPI_RESULT KvMxPort::AddPhysicalPort(KvDevice* device, int port, int value, int offset)
{
    // A null KvDevice and one without a device behind it are refused alike, before PortList could
    // create an empty list.
    IDevice* impl = device != nullptr ? device->GetDevice() : nullptr;
    if (impl == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return PortList().Append(impl, port, value, offset);
}
