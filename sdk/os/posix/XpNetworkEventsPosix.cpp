/*
 * Reports address changes and adapter state changes one at a time through WaitEvent. Start chooses
 * where address changes come from, an installed adapter table or a netlink socket, and clears the
 * stop flag. WaitEvent then alternates between a window of short waits for an address change and a
 * round over the added adapters, keeping its place between calls. Stop sets a flag and signals an
 * eventfd, and WaitEvent keeps answering KVAPI_E_CANCELLED until Start succeeds again.
 */
#include "os/posix/XpNetworkEventsPosix.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/Xp.h"
#include "os/XpAdapterSource.h"
#include "os/XpTime.h"

namespace {

// Null when the adapter source is of another type; the callers then use the netlink socket.
XpAdapterTable* InstalledTable()
{
    return dynamic_cast<XpAdapterTable*>(XpGetAdapterSource().get());
}

} // namespace

XpNetworkEventsPosix::XpNetworkEventsPosix()
    : m_Now([] { return XpGetTickCount64(); }), m_Wait([this](int ms) { return WaitForAddressChange(ms); })
{
    // Non-blocking, so that the draining loop in Start ends when the counter is empty.
    m_Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

XpNetworkEventsPosix::~XpNetworkEventsPosix()
{
    if (m_Socket >= 0)
        close(m_Socket);
    if (m_Wake >= 0)
        close(m_Wake);
}

void XpNetworkEventsPosix::SetTiming(std::function<uint64_t()> now, std::function<bool(int)> wait)
{
    // Taken as it is, unlike wait: WaitEvent calls m_Now without a check, so now must not be
    // empty.
    m_Now = std::move(now);
    if (wait)
        m_Wait = std::move(wait);
}

KVAPI_RESULT XpNetworkEventsPosix::Stop()
{
    // The flag is set before the wake, so a waiter that the eventfd rouses finds it set.
    m_Stop.store(true);
    if (m_Wake >= 0)
    {
        // An eventfd takes an 8-byte integer. A failed write does no lasting harm, since WaitEvent
        // looks at the flag again after each slice.
        const uint64_t one = 1;
        (void)!write(m_Wake, &one, sizeof(one));
    }
    return KVAPI_OK;
}

KVAPI_RESULT XpNetworkEventsPosix::Start()
{
    if (m_Wake < 0)
        return KVAPI_E_OUT_OF_RESOURCES;
    // Clears the signal of an earlier Stop. If it stayed, poll would return at once in each slice
    // and WaitEvent would spin through its window.
    uint64_t drained;
    while (read(m_Wake, &drained, sizeof(drained)) > 0)
    {
    }
    if (XpAdapterTable* table = InstalledTable())
    {
        // The baseline: changes made to the table before this point are not reported.
        m_TableGeneration = table->GetGeneration();
    }
    else if (m_Socket < 0)
    {
        // Opened once; a later Start keeps the bound socket.
        m_Socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_Socket < 0)
            return KVAPI_E_OUT_OF_RESOURCES;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(m_Socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        {
            close(m_Socket);
            // Lets a later Start try again and keeps the destructor from closing the descriptor
            // twice.
            m_Socket = -1;
            return KVAPI_E_OUT_OF_RESOURCES;
        }
    }
    // Reached only on success, so a failed Start leaves an earlier stop in force.
    m_Stop.store(false);
    return KVAPI_OK;
}

KVAPI_RESULT XpNetworkEventsPosix::AddAdapter(int port, const uint8_t mac[6], bool up)
{
    if (mac == nullptr)
        return KVAPI_E_INVALID_ARG;
    // up is the state that the first poll compares with. Index 0 means not known yet;
    // GetAdminStatus fills it in. m_Adapters has no lock, so add adapters while no other thread is
    // in WaitEvent.
    Adapter a{port, {}, up, 0};
    std::memcpy(a.mac, mac, 6);
    try
    {
        m_Adapters.push_back(a);
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    return KVAPI_OK;
}

bool XpNetworkEventsPosix::WaitForAddressChange(int milliseconds)
{
    if (XpAdapterTable* table = InstalledTable())
    {
        const uint64_t now = table->WaitChange(m_TableGeneration, static_cast<uint32_t>(milliseconds));
        // Several changes since the last look count as one.
        const bool changed = now != m_TableGeneration;
        m_TableGeneration = now;
        return changed;
    }
    if (m_Socket < 0)
    {
        XpSleepMs(static_cast<uint32_t>(milliseconds)); // a failed start: wait, never spin
        return false;
    }
    pollfd fds[2] = {{m_Socket, POLLIN, 0}, {m_Wake, POLLIN, 0}};
    const int n = poll(fds, m_Wake >= 0 ? 2 : 1, milliseconds);
    // A wake from Stop alone is no address change; WaitEvent sees the flag on its next turn.
    if (n <= 0 || (fds[0].revents & POLLIN) == 0)
        return false;
    // The messages themselves do not matter: any of them is a change. Drain them all.
    bool any = false;
    uint8_t buffer[8192];
    for (;;)
    {
        const ssize_t got = recv(m_Socket, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got > 0)
        {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // ENOBUFS: the kernel dropped notifications for us; something surely changed.
        if (got < 0 && errno == ENOBUFS)
            any = true;
        break;
    }
    return any;
}

KVAPI_RESULT XpNetworkEventsPosix::WaitEvent(int* event, EventRecord* record)
{
    if (event == nullptr || record == nullptr)
        return KVAPI_E_INVALID_ARG;
    for (;;)
    {
        if (m_PollNext < 0)
        {
            const uint64_t start = m_Now();
            // Up to 2000 ms in slices of 100 ms, so about 20 looks at the stop flag. An address
            // change returns with m_PollNext still -1, and the next call begins a new window.
            while (m_Now() - start < static_cast<uint64_t>(kPollMs))
            {
                if (m_Stop.load())
                    return KVAPI_E_CANCELLED;
                if (m_Wait(kSliceMs))
                {
                    std::memset(record, 0, sizeof(*record));
                    record->m_SourceKind = XP_SOURCE_NETWORK;
                    *event = XP_EVENT_IP_ADDRESS_CHANGE;
                    return KVAPI_OK;
                }
            }
            m_PollNext = 0;
        }
        if (m_Stop.load())
            return KVAPI_E_CANCELLED;
        // One change per call; the next call goes on with the adapters after it.
        while (m_PollNext < static_cast<int>(m_Adapters.size()))
        {
            // The index moves on before the check: if adapter 0 of 3 has changed, the call returns
            // with m_PollNext at 1 and the next call starts there.
            Adapter& a = m_Adapters[static_cast<size_t>(m_PollNext++)];
            bool up = false;
            // A failed query counts as no change and keeps the last known state.
            if (KvapiFailed(GetXp()->NwGetAdminStatus(a.mac, 0, 0, &up, &a.ifIndex)) || up == a.up)
                continue;
            // Remembered so that one change is reported once.
            a.up = up;
            std::memset(record, 0, sizeof(*record));
            record->m_SourceKind = XP_SOURCE_NETWORK;
            record->m_PortIndex = a.port;
            record->m_NewState = up ? 1 : 0;
            *event = XP_EVENT_ADAPTER_STATE;
            return KVAPI_OK;
        }
        // The round is over; the outer loop goes back to waiting.
        m_PollNext = -1;
    }
}
