/*
 * Presents the functions of one PCIe card as a single HAL. OpenMulti opens a KvaHal for each
 * instance, stores it in m_Hals at its function number and builds m_PortMap, which turns a card
 * port into a function and that function's own port. Later calls pick a sub-HAL by card port, own
 * port, sub-device or request record, forward to it and translate port numbers in both directions
 * where needed. A null entry in m_Hals is a function without an opened instance, so entries are
 * tested before use; entry 0 is the exception, since opening fails without it.
 */
#include "device/KvaMultiHal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <kvapi/KvIoConfigList.h>

namespace {

// The rows of a card's port map and the numbers of its functions come from the driver: past these
// bounds they would size the tables without limit.
constexpr int kMaxCardPorts = 256;

// All three fields must match. For such an item m_Param1 names a partner port, counted from 1,
// which GetIoConfig and SetIoConfig must translate along with the item's own port.
bool IsDblBufOutput(const IoConfigItem& item)
{
    return item.m_Group == KVAPI_IOCONFIG_IODIR && item.m_Value == KVAPI_IOCONFIG_OUTPUT &&
           item.m_SubValue == KVAPI_IOCONFIG_DBLBUF;
}

}  // namespace

KvaMultiHal::~KvaMultiHal()
{
    Reset();
}

// Brings the object back to its unopened state. It serves the destructor, Close, a new OpenMulti
// and a failed one, so it has to cope with empty tables and null entries.
void KvaMultiHal::Reset()
{
    for (auto& h : m_Hals) {
        if (h != nullptr)
            h->Close();
    }
    m_Hals.clear();
    m_PortMap.clear();
    m_CardTypeNumber = -1;
    m_CardSecondId = -1;
    m_OwnPort = -1;
}

KVAPI_RESULT KvaMultiHal::Close()
{
    Reset();
    return KVAPI_OK;
}

// --- rules -------------------------------------------------------------------------------------------------

KvaHal* KvaMultiHal::GetSubHal(int subDevice) const
{
    // Gives null both for a number out of range and for a function that is absent, so callers need
    // a single test.
    if (subDevice < 0 || static_cast<size_t>(subDevice) >= m_Hals.size())
        return nullptr;
    return m_Hals[static_cast<size_t>(subDevice)].get();
}

// Entry 0 is not null on an open object: OpenMulti refuses a card whose lowest function number is
// not 0.
KvaHal* KvaMultiHal::FirstHal(KVAPI_RESULT& r) const
{
    r = IsOpen() ? KVAPI_OK : KVAPI_E_NOT_INITIALIZED;
    return IsOpen() ? m_Hals.front().get() : nullptr;
}

KvaHal* KvaMultiHal::OwnHal(KVAPI_RESULT& r) const
{
    if (m_OwnPort == -1)
        return FirstHal(r);
    // A copy, because PortHal overwrites its argument with the function's port and m_OwnPort must
    // keep the card's number.
    int port = m_OwnPort;
    return PortHal(port, r);
}

// Finds the sub-HAL of a card port and rewrites port to that function's numbering. If entry 5 of
// the map is {1, 2}, port 5 yields the HAL of function 1 and port becomes 2. A port of -1 means
// the card as a whole: it selects function 0 and stays -1. On failure port is unchanged and r
// tells why.
KvaHal* KvaMultiHal::PortHal(int& port, KVAPI_RESULT& r) const
{
    if (!IsOpen()) {
        r = KVAPI_E_NOT_INITIALIZED;
        return nullptr;
    }
    if (port == -1)
        return FirstHal(r);
    if (port < 0 || static_cast<size_t>(port) >= m_PortMap.size()) {
        r = KVAPI_E_NO_SUCH_PORT;
        return nullptr;
    }
    const PortMapEntry& e = m_PortMap[static_cast<size_t>(port)];
    KvaHal* h = GetSubHal(e.m_SubDevice);
    if (h == nullptr) {
        r = KVAPI_E_NO_SUCH_PORT;
        return nullptr;
    }
    port = e.m_SubPort;
    r = KVAPI_OK;
    return h;
}

// Accepts -1 as function 0. On success subDevice is set to -1, so a caller that passes it on no
// longer sends a card-level function number to the chosen sub-HAL.
KvaHal* KvaMultiHal::SubHal(int& subDevice, KVAPI_RESULT& r) const
{
    if (!IsOpen()) {
        r = KVAPI_E_NOT_INITIALIZED;
        return nullptr;
    }
    KvaHal* h = GetSubHal(subDevice == -1 ? 0 : subDevice);
    if (h == nullptr) {
        r = KVAPI_E_NO_SUCH_DEVICE;
        return nullptr;
    }
    subDevice = -1;
    r = KVAPI_OK;
    return h;
}

// The request's port index is used here as a function number, directly into m_Hals and without the
// port map. An index out of range is an internal error, while an absent function gives the code
// the caller chose in missing.
KvaHal* KvaMultiHal::RecordHal(IXpAsyncIoCtl* request, KVAPI_RESULT missing, KVAPI_RESULT& r) const
{
    if (!IsOpen()) {
        r = KVAPI_E_NOT_INITIALIZED;
        return nullptr;
    }
    if (request == nullptr) {
        r = KVAPI_E_INVALID_ARG;
        return nullptr;
    }
    const int index = request->GetPortIndex();
    if (index < 0 || static_cast<size_t>(index) >= m_Hals.size()) {
        r = KVAPI_E_INTERNAL;
        return nullptr;
    }
    KvaHal* h = m_Hals[static_cast<size_t>(index)].get();
    r = h != nullptr ? KVAPI_OK : missing;
    return h;
}

// The reverse of the port map: the card port, from 0, that leads to the given function and port,
// or -1 when there is none.
int KvaMultiHal::FindPort(int subDevice, int subPort) const
{
    for (size_t i = 0; i < m_PortMap.size(); ++i) {
        if (m_PortMap[i].m_SubDevice == subDevice && m_PortMap[i].m_SubPort == subPort)
            return static_cast<int>(i);
    }
    return -1;
}

// --- opening --------------------------------------------------------------------------------------------------

KVAPI_RESULT KvaMultiHal::OpenMulti(std::vector<int> instances)
{
    // Whatever was open is closed first, even if the new opening then fails. The new tables are
    // built in locals, so an early return leaves the object closed instead of half filled.
    Reset();
    if (instances.empty())
        return KVAPI_E_INVALID_ARG;
    std::vector<std::unique_ptr<KvaHal>> hals;
    for (int instance : instances) {
        std::unique_ptr<KvaHal> h(new (std::nothrow) KvaHal);
        if (h == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        const KVAPI_RESULT r = h->Open(instance, -1, 0);
        if (KvapiFailed(r))
            return r;  // the sub-HALs opened so far close as hals goes
        hals.push_back(std::move(h));
    }

    // Every function number names one entry: distinct, starting at 0 and below the instance count.
    std::stable_sort(hals.begin(), hals.end(), [](const std::unique_ptr<KvaHal>& a, const std::unique_ptr<KvaHal>& b) {
        return a->GetInfoSubDevice() < b->GetInfoSubDevice();
    });
    // The list is sorted, so the front holds the lowest number. It must be 0 because
    // m_Hals.front() is used without a null test from here on.
    if (hals.front()->GetInfoSubDevice() != 0)
        return KVAPI_E_DEV_DRIVER;
    // After sorting, equal numbers are neighbours. Numbers 0 and 2 pass and leave a gap; 0, 2 and
    // 2 are refused, since one sub-HAL would overwrite the other in its slot.
    for (size_t i = 1; i < hals.size(); ++i) {
        const int key = hals[i]->GetInfoSubDevice();
        if (key == hals[i - 1]->GetInfoSubDevice() || key >= kMaxDriverInstances)
            return KVAPI_E_DEV_DRIVER;
    }
    // Functions 0 and 2 give three entries, with entry 1 left null, so that the index always
    // equals the function number.
    const int entries = hals.back()->GetInfoSubDevice() + 1;
    std::vector<std::unique_ptr<KvaHal>> spread(static_cast<size_t>(entries));
    for (auto& h : hals) {
        const auto key = static_cast<size_t>(h->GetInfoSubDevice());
        spread[key] = std::move(h);
    }

    std::vector<SubDvcPortMapEntry> rows;
    // Function 0 alone supplies the port map for the whole card.
    KVAPI_RESULT r = spread.front()->GetOwnSubDvcPortMap(rows);
    if (KvapiFailed(r))
        return r;
    std::vector<PortMapEntry> map;
    for (const SubDvcPortMapEntry& row : rows) {
        if (row.m_Port == -1)
            continue;
        // Checked before the two tables grow below, because both take their size from these
        // numbers.
        if (row.m_Port < 0 || row.m_Port >= kMaxCardPorts || row.m_SubDevice < 0 ||
            row.m_SubDevice >= kMaxDriverInstances || row.m_SubPort < 0 || row.m_SubPort >= kMaxCardPorts)
            return KVAPI_E_DEV_DRIVER;
        // Rows may arrive in any order, so the map grows to the highest port seen. A port that no
        // row mentions keeps a default entry.
        if (map.size() <= static_cast<size_t>(row.m_Port))
            map.resize(static_cast<size_t>(row.m_Port) + 1);
        // The map may name a function that no instance supplied. It gets a null entry, which makes
        // IsComplete return false and calls to its ports fail.
        while (static_cast<size_t>(row.m_SubDevice) >= spread.size())
            spread.emplace_back();
        map[static_cast<size_t>(row.m_Port)] = {row.m_SubDevice, row.m_SubPort};
    }
    // A card without ports would leave every forward without a target.
    if (map.empty())
        return KVAPI_E_DEV_DRIVER;

    // The tables are moved in before InitPortCaps runs on this object; if that fails, Reset takes
    // them out again.
    m_Hals = std::move(spread);
    m_PortMap = std::move(map);
    m_CardTypeNumber = m_Hals.front()->GetTypeNumber();
    m_CardSecondId = m_Hals.front()->GetSecondId();
    m_OwnPort = -1;
    r = InitPortCaps(-1);
    if (KvapiFailed(r))
        Reset();
    return r;
}

// Builds a second object with the same port map and opens a new instance of each sub-HAL present.
// The caller owns the result, and *hal is written only on success.
KVAPI_RESULT KvaMultiHal::OpenInstance(IKvHal** hal, int port, int flags)
{
    if (hal == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (!IsOpen())
        return KVAPI_E_NOT_INITIALIZED;
    if (port != -1) {
        // PortHal is called just to check the port. It works on a copy because the card's number
        // is still needed below.
        int subPort = port;
        KVAPI_RESULT r = KVAPI_OK;
        if (PortHal(subPort, r) == nullptr)
            return r;
    }
    std::unique_ptr<KvaMultiHal> other(new (std::nothrow) KvaMultiHal);
    if (other == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    other->m_PortMap = m_PortMap;
    const PortMapEntry owner = port != -1 ? m_PortMap[static_cast<size_t>(port)] : PortMapEntry{};
    for (size_t sub = 0; sub < m_Hals.size(); ++sub) {
        if (m_Hals[sub] == nullptr) {
            // The gap is kept, otherwise later sub-HALs would move down and the copied port map
            // would point at the wrong ones.
            other->m_Hals.emplace_back();
            continue;
        }
        // Only the function that has the port is opened on it, under its own number. With port 5
        // mapped to {1, 2}, function 1 is opened on port 2 and the others with -1.
        const bool owns = owner.m_SubDevice == static_cast<int>(sub);
        IKvHal* made = nullptr;
        const KVAPI_RESULT r = m_Hals[sub]->OpenInstance(&made, owns ? owner.m_SubPort : -1, flags);
        // Leaving here destroys the new object, whose destructor closes the sub-HALs it has taken
        // over so far.
        if (KvapiFailed(r))
            return r;
        // The cast relies on KvaHal::OpenInstance producing a KvaHal; the new object takes
        // ownership of it.
        other->m_Hals.emplace_back(static_cast<KvaHal*>(made));
    }
    // Keeps the card's port number, not the function's, because OwnHal translates it on each call.
    other->m_OwnPort = port;
    other->m_CardTypeNumber = m_CardTypeNumber;
    other->m_CardSecondId = m_CardSecondId;
    *hal = other.release();
    return KVAPI_OK;
}

// --- every sub-HAL ------------------------------------------------------------------------------------------

KVAPI_RESULT KvaMultiHal::SubscribeEvents(int mask)
{
    if (!IsOpen())
        return KVAPI_E_NOT_INITIALIZED;
    for (auto& h : m_Hals) {
        if (h == nullptr)
            continue;
        // The first failure ends the loop; functions ahead of it stay subscribed and those after
        // it are not asked.
        const KVAPI_RESULT r = h->SubscribeEvents(mask);
        if (KvapiFailed(r))
            return r;
    }
    return KVAPI_OK;
}

KVAPI_RESULT KvaMultiHal::UnsubscribeEvents()
{
    if (!IsOpen())
        return KVAPI_E_NOT_INITIALIZED;
    for (auto& h : m_Hals) {
        if (h == nullptr)
            continue;
        const KVAPI_RESULT r = h->UnsubscribeEvents();
        if (KvapiFailed(r))
            return r;
    }
    return KVAPI_OK;
}

KVAPI_RESULT KvaMultiHal::GetDevicePaths(std::vector<std::string>& paths)
{
    if (!IsOpen())
        return KVAPI_E_NOT_INITIALIZED;
    // Collected aside, in order of function number, so that paths stays as it was when one
    // function fails.
    std::vector<std::string> all;
    for (auto& h : m_Hals) {
        if (h == nullptr)
            continue;
        std::vector<std::string> one;
        const KVAPI_RESULT r = h->GetDevicePaths(one);
        if (KvapiFailed(r))
            return r;
        all.insert(all.end(), one.begin(), one.end());
    }
    paths = std::move(all);
    return KVAPI_OK;
}

// --- the sub-device of a request record --------------------------------------------------------------------

KVAPI_RESULT KvaMultiHal::GetEventRequest(IXpAsyncIoCtl* request)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = RecordHal(request, KVAPI_E_NO_SUCH_DEVICE, r);
    return h != nullptr ? h->GetEventRequest(request) : r;
}

KVAPI_RESULT KvaMultiHal::DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = RecordHal(request, KVAPI_E_NO_SUCH_DEVICE, r);
    if (h == nullptr)
        return r;
    r = h->DecodeEvent(request, kind, value, value2);
    // An event from function 1 with value 3 looks up its port 2; if that is card port 5, the value
    // becomes 6. Without a match the function's own number is left in place.
    if (KvapiSucceeded(r) && kind == 16) {
        // A port event numbers the port of its function (1-based): the card's numbering replaces it.
        const int port = FindPort(request->GetPortIndex(), value - 1);
        if (port >= 0)
            value = port + 1;
    }
    return r;
}

KVAPI_RESULT KvaMultiHal::IoCtlAsync(IXpAsyncIoCtl* request)
{
    KVAPI_RESULT r = KVAPI_OK;
    // The three calls that start, abort and wait for a request report an absent function as a
    // missing port, whereas the event calls above report a missing device.
    KvaHal* h = RecordHal(request, KVAPI_E_NO_SUCH_PORT, r);
    return h != nullptr ? h->IoCtlAsync(request) : r;
}

KVAPI_RESULT KvaMultiHal::AbortAsync(IXpAsyncIoCtl* request)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = RecordHal(request, KVAPI_E_NO_SUCH_PORT, r);
    return h != nullptr ? h->AbortAsync(request) : r;
}

KVAPI_RESULT KvaMultiHal::WaitAsync(IXpAsyncIoCtl* request)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = RecordHal(request, KVAPI_E_NO_SUCH_PORT, r);
    return h != nullptr ? h->WaitAsync(request) : r;
}

// --- own port with a port-valued exception -----------------------------------------------------------------

KVAPI_RESULT KvaMultiHal::ExclusiveAccess(int command, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    // The probe asks about the port it names; taking and giving back act on the own port.
    KvaHal* h = command == 3 ? PortHal(port, r) : OwnHal(r);
    // For command 3 PortHal has already turned port into the function's number; for other commands
    // it is passed on as the caller gave it.
    return h != nullptr ? h->ExclusiveAccess(command, port) : r;
}

KVAPI_RESULT KvaMultiHal::MatrixExclusiveAccess(int command, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = command == 3 ? PortHal(port, r) : OwnHal(r);
    return h != nullptr ? h->MatrixExclusiveAccess(command, port) : r;
}

KVAPI_RESULT KvaMultiHal::GetGenlockConfig(int port, KvaGenlockConfig& config)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = OwnHal(r);
    if (h == nullptr)
        return r;
    KvaGenlockConfig read;
    r = h->GetGenlockConfig(port, read);
    if (KvapiFailed(r))
        return r;
    // Must name the same function that OwnHal picked, which is function 0 when no port is owned,
    // or the lookup below would search the wrong ports.
    const int sub = m_OwnPort == -1 ? 0 : m_PortMap[static_cast<size_t>(m_OwnPort)].m_SubDevice;
    // The function reports its own port number; callers know the card's.
    config = read;
    // Becomes -1 when the function's number has no entry in the map.
    config.m_Word0 = FindPort(sub, read.m_Word0);
    return r;
}

KVAPI_RESULT KvaMultiHal::SetGenlockConfig(int port, const KvaGenlockConfig& config)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = OwnHal(r);
    if (h == nullptr)
        return r;
    // The caller's record is const, so the port is translated in a copy. A value of -1 goes
    // through unchanged; card port 5 mapped to {1, 2} is sent as 2.
    KvaGenlockConfig sent = config;
    int cardPort = config.m_Word0;
    if (cardPort != -1) {
        if (cardPort < 0 || static_cast<size_t>(cardPort) >= m_PortMap.size())
            return KVAPI_E_NO_SUCH_PORT;
        sent.m_Word0 = m_PortMap[static_cast<size_t>(cardPort)].m_SubPort;
    }
    return h->SetGenlockConfig(port, sent);
}

KVAPI_RESULT KvaMultiHal::SetFrameMode(int mode)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* h = OwnHal(r);
    if (h == nullptr)
        return r;
    // A function without MATRIX ports has nothing to spread the mode over.
    const int ports = h->GetMatrixPortCount();
    // Also keeps the remainder below from dividing by zero.
    if (ports <= 0)
        return KVAPI_E_NOT_SUPPORTED;
    // The mode wraps within the ports of this function: with 4 ports, mode 6 is sent as 2.
    return h->SetFrameMode(mode % ports);
}

// --- sub-device registers -------------------------------------------------------------------------------------

namespace {

// Shared check and lookup for the four register calls below. Unlike SubHal it has no default
// function, so a subDevice of -1 gives KVAPI_E_NO_SUCH_DEVICE.
template <class F>
KVAPI_RESULT SubDeviceRegister(const KvaMultiHal& multi, bool open, int subDevice, F call)
{
    if (!open)
        return KVAPI_E_NOT_INITIALIZED;
    KvaHal* h = multi.GetSubHal(subDevice);
    return h != nullptr ? call(*h) : KVAPI_E_NO_SUCH_DEVICE;
}

}  // namespace

KVAPI_RESULT KvaMultiHal::ReadSubDvcRegister(int offset, uint32_t& value, int subDevice)
{
    return SubDeviceRegister(*this, IsOpen(), subDevice, [&](KvaHal& h) { return h.ReadRegister(offset, value); });
}

KVAPI_RESULT KvaMultiHal::ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value,
                                                  int subDevice)
{
    return SubDeviceRegister(*this, IsOpen(), subDevice,
                             [&](KvaHal& h) { return h.ReadRegisterField(offset, mask, shift, value); });
}

KVAPI_RESULT KvaMultiHal::WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value,
                                                   int subDevice)
{
    return SubDeviceRegister(*this, IsOpen(), subDevice,
                             [&](KvaHal& h) { return h.WriteRegisterField(offset, mask, shift, value); });
}

KVAPI_RESULT KvaMultiHal::WriteSubDvcRegister(int offset, uint32_t value, int subDevice)
{
    return SubDeviceRegister(*this, IsOpen(), subDevice, [&](KvaHal& h) { return h.WriteRegister(offset, value); });
}

// --- functions ------------------------------------------------------------------------------------------------

int KvaMultiHal::GetFunctionCount()
{
    // Absent functions count too: with functions 0 and 2 opened the answer is at least 3. It is 0
    // when nothing is open.
    return static_cast<int>(m_Hals.size());
}

bool KvaMultiHal::IsComplete()
{
    // The test for IsOpen is needed because none_of is true for an empty list.
    return IsOpen() && std::none_of(m_Hals.begin(), m_Hals.end(), [](const auto& h) { return h == nullptr; });
}

int KvaMultiHal::GetVpdMaxKeywordLen()
{
    return IsOpen() ? m_Hals.front()->GetVpdMaxKeywordLen() : -1;
}

int KvaMultiHal::GetVpdMaxItemSize()
{
    return IsOpen() ? m_Hals.front()->GetVpdMaxItemSize() : -1;
}

// --- IO configuration -------------------------------------------------------------------------------------------

KVAPI_RESULT KvaMultiHal::GetIoConfig(IoConfigItem* items, int count)
{
    if (!IsOpen())
        return KVAPI_E_NOT_INITIALIZED;
    if (count < 0 || (items == nullptr && count > 0))
        return KVAPI_E_INVALID_ARG;
    // Items are handled one by one, so after a failure the items before it already hold their
    // answers.
    for (int i = 0; i < count; ++i) {
        IoConfigItem& item = items[i];
        const int cardPort = item.m_Port;
        // Item ports count from 1 and the map from 0: port 6 reads entry 5.
        if (cardPort < 1 || static_cast<size_t>(cardPort) > m_PortMap.size())
            return KVAPI_E_NO_SUCH_PORT;
        const PortMapEntry e = m_PortMap[static_cast<size_t>(cardPort - 1)];
        KvaHal* h = GetSubHal(e.m_SubDevice);
        if (h == nullptr)
            return KVAPI_E_NO_SUCH_DEVICE;
        item.m_Port = e.m_SubPort + 1;
        const KVAPI_RESULT r = h->GetIoConfig(&item, 1);
        // Put back before the result is tested, so that the caller finds its own port number even
        // after a failure.
        item.m_Port = cardPort;
        if (KvapiFailed(r))
            return r;
        if (IsDblBufOutput(item)) {
            // The function names the partner in its own numbering. From function 1, a value of 3
            // looks up its port 2; if that is card port 5, the item reports 6. A partner outside
            // the map is reported as -1.
            const int partner = FindPort(e.m_SubDevice, static_cast<int>(item.m_Param1) - 1);
            item.m_Param1 = partner >= 0 ? partner + 1 : -1;
        }
    }
    return KVAPI_OK;
}

KVAPI_RESULT KvaMultiHal::SetIoConfig(const IoConfigItem* items, int count)
{
    if (!IsOpen())
        return KVAPI_E_NOT_INITIALIZED;
    if (count < 0 || (items == nullptr && count > 0))
        return KVAPI_E_INVALID_ARG;
    // One list per function, so that each gets its items in a single call and in the caller's
    // order. Nothing is sent until all items have been checked and translated.
    std::vector<std::vector<IoConfigItem>> lists(m_Hals.size());
    for (int i = 0; i < count; ++i) {
        IoConfigItem item = items[i];
        if (item.m_Port < 1 || static_cast<size_t>(item.m_Port) > m_PortMap.size())
            return KVAPI_E_NO_SUCH_PORT;
        const PortMapEntry e = m_PortMap[static_cast<size_t>(item.m_Port - 1)];
        // The number indexes lists, so it is checked first.
        if (e.m_SubDevice < 0 || static_cast<size_t>(e.m_SubDevice) >= lists.size())
            return KVAPI_E_NO_SUCH_PORT;
        item.m_Port = e.m_SubPort + 1;
        if (IsDblBufOutput(item)) {
            // The partner must be a port of the same function: the function cannot pair across cards' functions.
            const int64_t partner = item.m_Param1;
            // Compared as unsigned only after the test for values below 1, since a negative number
            // would turn into a huge one.
            if (partner < 1 || static_cast<uint64_t>(partner) > m_PortMap.size())
                return KVAPI_E_CONFIG;
            const PortMapEntry pe = m_PortMap[static_cast<size_t>(partner - 1)];
            if (pe.m_SubDevice != e.m_SubDevice)
                return KVAPI_E_CONFIG;
            item.m_Param1 = pe.m_SubPort + 1;
        }
        lists[static_cast<size_t>(e.m_SubDevice)].push_back(item);
    }
    // A separate pass ahead of the sending one: an absent function is refused before any other
    // function has been configured.
    for (size_t sub = 0; sub < lists.size(); ++sub) {
        if (!lists[sub].empty() && m_Hals[sub] == nullptr)
            return KVAPI_E_NO_SUCH_PORT;
    }
    for (size_t sub = 0; sub < lists.size(); ++sub) {
        if (lists[sub].empty())
            continue;
        // Functions are configured in ascending order. If one fails, those before it keep their
        // new configuration.
        const KVAPI_RESULT r = m_Hals[sub]->SetIoConfig(lists[sub].data(), static_cast<int>(lists[sub].size()));
        if (KvapiFailed(r))
            return r;
    }
    return KVAPI_OK;
}

// --- properties and tables -------------------------------------------------------------------------------------

namespace {

// The order of the fields matters: both the callers and the macro below fill them by position.
struct Selectors {
    int m_Port, m_TypeNumber, m_SubDevice, m_HwRevision, m_FwVersion, m_FwVariant;
};

}  // namespace

// A request for a card port without a type number is asked of function 0 for the owning function's
// port, with the card's type number and function 0's identity.
#define KVA_MULTI_REWRITE(sel)                                                                    \
    do {                                                                                          \
        if (!IsOpen())                                                                            \
            return KVAPI_E_NOT_INITIALIZED;                                                       \
        if ((sel).m_TypeNumber == -1 && (sel).m_Port != -1) {                                     \
            if ((sel).m_Port < 0 || static_cast<size_t>((sel).m_Port) >= m_PortMap.size() ||       \
                m_PortMap[static_cast<size_t>((sel).m_Port)].m_SubDevice < 0)                     \
                return KVAPI_E_NO_SUCH_PORT;                                                      \
            const PortMapEntry e = m_PortMap[static_cast<size_t>((sel).m_Port)];                  \
            const KvaHal& first = *m_Hals.front();                                                \
            (sel) = {e.m_SubPort,           m_CardTypeNumber,         e.m_SubDevice,              \
                     first.GetInfoHwRevision(), first.GetInfoFwVersion(), first.GetInfoFwVariant()}; \
        }                                                                                         \
    } while (false)

// Function 0 answers for the whole card. With port 5 mapped to {1, 2} and no type number, it is
// asked for port 2 of sub-device 1 with the card's type number. A request with a type number, or
// with port -1, passes unchanged.
KVAPI_RESULT KvaMultiHal::GetPropertyString(const char* name, int port, int typeNumber, int subDevice,
                                            int hwRevision, int fwVersion, int fwVariant, char* text, int& length)
{
    Selectors s{port, typeNumber, subDevice, hwRevision, fwVersion, fwVariant};
    KVA_MULTI_REWRITE(s);
    return m_Hals.front()->GetPropertyString(name, s.m_Port, s.m_TypeNumber, s.m_SubDevice, s.m_HwRevision,
                                             s.m_FwVersion, s.m_FwVariant, text, length);
}

KVAPI_RESULT KvaMultiHal::GetPropertyValue(const char* name, int port, int typeNumber, int subDevice,
                                           int hwRevision, int fwVersion, int fwVariant, int valueType,
                                           int64_t& value)
{
    if (!IsOpen())
        return KVAPI_E_NOT_INITIALIZED;
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    const bool cardType = typeNumber == -1 || typeNumber == m_CardTypeNumber;
    // Answered from the card's port map before any sub-HAL is asked, whatever port or subDevice
    // was passed. A request for another type number goes on to function 0.
    if (cardType && (std::strcmp(name, "MAIN_PORT_COUNT") == 0 || std::strcmp(name, "PORT_COUNT") == 0)) {
        value = static_cast<int64_t>(m_PortMap.size());
        return KVAPI_OK;
    }
    // Applies to a sub-device the caller names; -1 skips the test and leaves the choice to the
    // rewrite below.
    if (subDevice != -1) {
        if (subDevice < 0 || static_cast<size_t>(subDevice) >= m_Hals.size())
            return KVAPI_E_INTERNAL;
        if (m_Hals[static_cast<size_t>(subDevice)] == nullptr) {
            // A missing function has no capabilities; anything else about it is unknown.
            if (std::strncmp(name, "CAP_", 4) == 0) {
                value = 0;
                return KVAPI_OK;
            }
            return KVAPI_E_NOT_FOUND;
        }
    }
    Selectors s{port, typeNumber, subDevice, hwRevision, fwVersion, fwVariant};
    KVA_MULTI_REWRITE(s);
    return m_Hals.front()->GetPropertyValue(name, s.m_Port, s.m_TypeNumber, s.m_SubDevice, s.m_HwRevision,
                                            s.m_FwVersion, s.m_FwVariant, valueType, value);
}

KVAPI_RESULT KvaMultiHal::GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value,
                                   const char* name, int maxRows, PropertyTableRow* rows, int& numRows)
{
    // Here value takes the place of the firmware variant. When the rewrite applies, function 0's
    // variant replaces it; otherwise it reaches the sub-HAL as given.
    Selectors s{port, typeNumber, subDevice, hwRevision, fwVersion, value};
    KVA_MULTI_REWRITE(s);
    return m_Hals.front()->GetTable(s.m_Port, s.m_TypeNumber, s.m_SubDevice, s.m_HwRevision, s.m_FwVersion,
                                    s.m_FwVariant, name, maxRows, rows, numRows);
}

#undef KVA_MULTI_REWRITE
