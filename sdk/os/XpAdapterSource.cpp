/*
 * Holds an in-memory table of adapters and neighbours that answers the same queries as the
 * system's network source, and the process-wide choice of which source is used. Setters replace or
 * edit the table under one mutex, then raise a generation number that wakes threads waiting for a
 * change. Queries copy results out under that mutex, so callers never hold references into the
 * table. Routes are worked out from adapter addresses and gateways on each request.
 */
#include "os/XpAdapterSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/IpAddr.h"
#include "os/posix/XpAdapterSourceNetlink.h"

namespace {

bool InPrefix(bool ipv6, const uint8_t* a, const uint8_t* b, int prefix)
{
    uint8_t mask[16] = {};
    IpPrefixToMask(ipv6, prefix, mask); // an out-of-range prefix is clamped, which is what a route means
    for (int i = 0; i < (ipv6 ? 16 : 4); ++i)
        if (((a[i] ^ b[i]) & mask[i]) != 0)
            return false;
    return true;
}

std::mutex g_SourceMutex;
std::shared_ptr<IXpAdapterSource> g_Installed;

} // namespace

// The caller must hold m_Mutex, or a waiter could miss the new generation between its check and
// its sleep.
void XpAdapterTable::Changed()
{
    ++m_Generation;
    m_Cond.notify_all();
}

void XpAdapterTable::SetAdapters(std::vector<XpAdapterInfo> adapters)
{
    std::sort(adapters.begin(), adapters.end(),
              [](const XpAdapterInfo& a, const XpAdapterInfo& b) { return a.index < b.index; });
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Adapters = std::move(adapters);
    Changed();
}

void XpAdapterTable::SetNeighbours(std::vector<XpNeighbour> neighbours)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Neighbours = std::move(neighbours);
    Changed();
}

bool XpAdapterTable::UpdateAdapter(int index, const std::function<void(XpAdapterInfo&)>& change)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (XpAdapterInfo& a : m_Adapters)
    {
        if (a.index == index)
        {
            // The callback runs with m_Mutex held, so it must not call back into this table. The
            // index is put back afterwards because it is the lookup key and the sort order.
            change(a);
            a.index = index;
            Changed();
            return true;
        }
    }
    return false;
}

void XpAdapterTable::SetHasIpv6(bool has)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_HasIpv6 = has;
}

uint64_t XpAdapterTable::GetGeneration() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Generation;
}

uint64_t XpAdapterTable::WaitChange(uint64_t seen, uint32_t milliseconds) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Comparing with the caller's last value catches changes made before the call: if seen is 4
    // and the table is at 6, this returns 6 at once. After a timeout the result equals seen.
    m_Cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_Generation != seen; });
    return m_Generation;
}

int XpAdapterTable::GetProvokeCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Provoked;
}

KVAPI_RESULT XpAdapterTable::ReadAdapters(std::vector<XpAdapterInfo>& adapters)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    adapters = m_Adapters;
    return KVAPI_OK;
}

KVAPI_RESULT XpAdapterTable::ReadAdapter(int index, XpAdapterInfo& adapter)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const XpAdapterInfo& a : m_Adapters)
    {
        if (a.index == index)
        {
            adapter = a;
            return KVAPI_OK;
        }
    }
    return KVAPI_E_NOT_FOUND;
}

KVAPI_RESULT XpAdapterTable::GetRoute(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex,
                                      uint8_t* nextHop)
{
    (void)source;
    const size_t n = ipv6 ? 16 : 4;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const XpAdapterInfo* viaGateway = nullptr;
    for (const XpAdapterInfo& a : m_Adapters)
    {
        // Only XP_OPER_DOWN rules an adapter out; one without a carrier can still supply a route.
        if ((ifIndex != 0 && a.index != ifIndex) || a.operState == XP_OPER_DOWN)
            continue;
        for (const XpAdapterAddress& addr : a.addresses)
        {
            if (addr.ipv6 == ipv6 && InPrefix(ipv6, addr.addr, destination, addr.prefix))
            {
                std::memset(nextHop, 0, n);
                return KVAPI_OK;
            }
        }
        // Remembers the first gateway but keeps looping, because an on-link match on a later
        // adapter wins over it.
        if (viaGateway == nullptr && (ipv6 ? a.hasGateway6 : a.hasGateway4))
            viaGateway = &a;
    }
    if (viaGateway == nullptr)
        return KVAPI_E_NOT_FOUND;
    std::memcpy(nextHop, ipv6 ? viaGateway->gateway6 : viaGateway->gateway4, n);
    return KVAPI_OK;
}

KVAPI_RESULT XpAdapterTable::ReadNeighbours(bool ipv6, std::vector<XpNeighbour>& neighbours)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    neighbours.clear();
    for (const XpNeighbour& n : m_Neighbours)
        if (n.ipv6 == ipv6)
            neighbours.push_back(n);
    return KVAPI_OK;
}

KVAPI_RESULT XpAdapterTable::Provoke(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex)
{
    (void)ipv6;
    (void)source;
    (void)destination;
    (void)ifIndex;
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Provoked;
    return KVAPI_OK;
}

bool XpAdapterTable::HasIpv6()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_HasIpv6;
}

std::shared_ptr<IXpAdapterSource> XpGetAdapterSource()
{
    std::lock_guard<std::mutex> lock(g_SourceMutex);
    // The default source is built on first use and kept, so later callers share it.
    if (g_Installed == nullptr)
        g_Installed = std::make_shared<XpAdapterSourceNetlink>();
    return g_Installed;
}

void XpSetAdapterSource(std::shared_ptr<IXpAdapterSource> source)
{
    std::lock_guard<std::mutex> lock(g_SourceMutex);
    g_Installed = std::move(source);
}
