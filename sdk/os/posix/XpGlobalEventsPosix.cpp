/*
 * Turns changes in the driver registry into device arrival and removal events, handed out one per
 * WaitEvent call. Start records the devices already present without queuing events for them. From
 * then on WaitEvent watches the registry's generation number and, when it moves, calls Look, which
 * compares the registry's list with m_Known and fills m_Pending. Stop ends a wait through an
 * atomic flag and a registry wake-up; the lists themselves have no lock here. After Shutdown,
 * WaitEvent reports a cancelled wait until Start is called again.
 */
#include "os/posix/XpGlobalEventsPosix.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "os/IXpDriver.h"
#include "os/Xp.h"
#include "os/XpDriverClasses.h"
#include "os/XpDriverRegistry.h"

namespace {

// How to recognise one driver family and read a serial from its devices. The index in kFamilies is
// the family number that FamilyOf returns and ReadIdentity takes.
struct Family {
    const XpGuid* interfaceClass;
    uint32_t infoCode;
    int infoInSize;  // bytes of the {0, -1, -1, -1} input, or 0
    int infoOutSize;
    // Byte offset of the 8-byte serial in the output. A reply shorter than serialAt + 8 is
    // refused, so an offset of 32 needs all 40 bytes.
    int serialAt;
    int kind;
    bool hasSubDevices;
};

// Look counts devices per family in an array of three, so a family added here needs that array
// enlarged too.
const std::array<Family, 3> kFamilies = {{
    {&kKva1xxInterfaceClass, 0xB02C7076, 0, 40, 32, XP_SOURCE_PCIE, true},
    {&kKvPcieInterfaceClass, 0xAFC86EE6, 16, 96, 16, XP_SOURCE_PCIE, false},
    {&kKvu2xxInterfaceClass, 0xB1BC76B6, 0, 40, 32, XP_SOURCE_USB, false},
}};

constexpr uint32_t kIoctlGetProperty = 0xB02C7132;

// Whether the older-PCIe device is one sub-device of a multi-device card.
bool IsSubDevice(IXpDriver* d)
{
    // The request is laid out by hand: 24 bytes of head, 52 bytes of zero-padded name from offset
    // 24 and 16 bytes of tail from offset 76, 92 in all.
    uint8_t in[92] = {};
    const int32_t head[6] = {-1, 0, 0, 0, -1, -1};
    std::memcpy(in, head, sizeof(head));
    std::strncpy(reinterpret_cast<char*>(in + 24), "SUBDVC_PORT_MAP", 52);
    const int32_t tail[4] = {20, 5, 39, 0};
    std::memcpy(in + 76, tail, sizeof(tail));
    std::vector<uint8_t> out(328);
    int size = static_cast<int>(out.size());
    // Success of the call is the whole answer; the bytes it returns are not looked at.
    return KvapiSucceeded(d->IoCtl(kIoctlGetProperty, in, sizeof(in), out.data(), &size, nullptr));
}

int FamilyOf(const XpDriverInterface& iface)
{
    if (!iface.hasClass)
        return -1;
    for (size_t f = 0; f < kFamilies.size(); ++f)
        if (iface.interfaceClass == *kFamilies[f].interfaceClass)
            return static_cast<int>(f);
    return -1;
}

} // namespace

XpGlobalEventsPosix::~XpGlobalEventsPosix()
{
    // The handles in m_Known are raw pointers, so without this they would outlive the object.
    Shutdown();
}

KVAPI_RESULT XpGlobalEventsPosix::Stop()
{
    // Set before the wake-up, so that a waiter woken by it finds the flag on its next pass. It
    // stays set until Start clears it.
    m_Stop.store(true);
    XpDriverRegistry::Get().WakeWaiters();
    return KVAPI_OK;
}

bool XpGlobalEventsPosix::ReadIdentity(int family, const std::string& path, int64_t* serial, int64_t* parentId)
{
    const Family& f = kFamilies[static_cast<size_t>(family)];
    std::unique_ptr<IXpDriver> d(GetXp()->CreateDriver(f.interfaceClass));
    if (d == nullptr || KvapiFailed(d->OpenPath(path.c_str(), false)))
        return false;
    const int32_t in[4] = {0, -1, -1, -1};
    std::vector<uint8_t> out(static_cast<size_t>(f.infoOutSize));
    int size = f.infoOutSize;
    if (KvapiFailed(d->IoCtl(f.infoCode, f.infoInSize > 0 ? in : nullptr, f.infoInSize, out.data(), &size, nullptr)) ||
        size < f.serialAt + 8)
        return false;
    // The outputs are written only from here on, so a failed read leaves the caller's values as
    // they were.
    std::memcpy(serial, out.data() + f.serialAt, 8);
    *parentId = f.hasSubDevices && IsSubDevice(d.get()) ? XpReadParentId(d.get()) : 0;
    return true;
}

KVAPI_RESULT XpGlobalEventsPosix::AddDevice(const std::string& path, uint64_t instance, int64_t serial,
                                            int64_t parentId, int kind, int64_t* resolvedSerial)
{
    *resolvedSerial = serial;
    // A path can be known only once; the caller still gets its own serial back, because
    // resolvedSerial was set before this check.
    for (const KnownDevice& k : m_Known)
        if (XpDriverRegistry::SamePath(k.path, path))
            return KVAPI_E_IN_USE;
    KnownDevice dev;
    dev.path = path;
    dev.instance = instance;
    dev.serial = serial;
    dev.parentId = parentId;
    dev.kind = kind;
    // The handle stands for the system's notification on the device: it is closed when the device goes.
    dev.handle = GetXp()->CreateDriver(nullptr);
    if (dev.handle == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    if (KvapiFailed(dev.handle->OpenPath(path.c_str(), false)))
    {
        delete dev.handle;
        return KVAPI_E_NO_PERMISSION;
    }
    // Sub-devices of one card carry the serial of the one that has it, whichever arrives first.
    if (parentId != 0)
    {
        // The serial travels both ways. If a sub-device with serial 0 is known and one with 1234
        // and the same parent arrives, the known entry becomes 1234; if they come in the other
        // order, the new one takes 1234.
        for (KnownDevice& k : m_Known)
        {
            if (k.parentId != parentId)
                continue;
            if (dev.serial == 0)
                dev.serial = k.serial;
            else if (k.serial == 0)
                k.serial = dev.serial;
        }
    }
    *resolvedSerial = dev.serial;
    // From here the entry in m_Known owns the raw handle, and Forget is what closes and deletes
    // it.
    m_Known.push_back(dev);
    return KVAPI_OK;
}

void XpGlobalEventsPosix::Forget(size_t index)
{
    KnownDevice& k = m_Known[index];
    if (k.handle != nullptr)
    {
        k.handle->Close();
        delete k.handle;
    }
    // Later entries move down by one and references into m_Known from this position on become
    // invalid, k included.
    m_Known.erase(m_Known.begin() + static_cast<long>(index));
}

KVAPI_RESULT XpGlobalEventsPosix::Start()
{
    m_Stop.store(false);
    m_Started = true;
    XpDriverRegistry& reg = XpDriverRegistry::Get();
    // Read before the devices are listed: a change during the listing then leaves a newer
    // generation, and the first WaitEvent looks again instead of missing it.
    m_SeenGeneration = reg.GetGeneration();
    for (size_t f = 0; f < kFamilies.size(); ++f)
    {
        for (int i = 0; i < kMaxDriverInstances; ++i)
        {
            XpDriverInterface iface;
            if (!reg.FindByClass(*kFamilies[f].interfaceClass, i, &iface))
                continue;
            int64_t serial = 0, parent = 0, resolved = 0;
            if (ReadIdentity(static_cast<int>(f), iface.path, &serial, &parent))
                AddDevice(iface.path, iface.instance, serial, parent, kFamilies[f].kind, &resolved);
        }
    }
    return KVAPI_OK;
}

void XpGlobalEventsPosix::Look()
{
    const std::vector<XpDriverInterface> now = XpDriverRegistry::Get().List();
    // Removals first, so that a path taken over by a new device is free for its arrival.
    for (size_t i = m_Known.size(); i-- > 0;)
    {
        const KnownDevice& k = m_Known[i];
        // The instance must match as well as the path, otherwise a device replaced by another at
        // the same path would seem never to have left.
        const bool present = std::any_of(now.begin(), now.end(), [&](const XpDriverInterface& n) {
            return n.instance == k.instance && XpDriverRegistry::SamePath(n.path, k.path);
        });
        if (!present)
        {
            // Queued before Forget, which destroys the entry k refers to. The serial may be one
            // that AddDevice filled in from another sub-device after this one arrived.
            m_Pending.push_back({XP_EVENT_DEVICE_REMOVAL, k.kind, k.serial});
            // The loop runs from the back, so this erase moves only entries that were already
            // checked.
            Forget(i);
        }
    }
    std::array<int, 3> seenOfFamily = {};
    for (const XpDriverInterface& n : now)
    {
        const int family = FamilyOf(n);
        // The count is compared before it is raised, so the first kMaxDriverInstances devices of a
        // family pass, the same number of instances that Start asks for.
        if (family < 0 || seenOfFamily[static_cast<size_t>(family)]++ >= kMaxDriverInstances)
            continue;
        const bool known = std::any_of(m_Known.begin(), m_Known.end(),
                                       [&](const KnownDevice& k) { return k.instance == n.instance; });
        if (known)
            continue;
        int64_t serial = 0, parent = 0, resolved = 0;
        if (!ReadIdentity(family, n.path, &serial, &parent))
            continue; // a device that cannot tell its serial is not known, and its removal says nothing
        const int kind = kFamilies[static_cast<size_t>(family)].kind;
        AddDevice(n.path, n.instance, serial, parent, kind, &resolved);
        m_Pending.push_back({XP_EVENT_DEVICE_ARRIVAL, kind, resolved});
    }
}

KVAPI_RESULT XpGlobalEventsPosix::WaitEvent(int* event, EventRecord* record)
{
    if (event == nullptr || record == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::memset(record, 0, sizeof(*record));
    XpDriverRegistry& reg = XpDriverRegistry::Get();
    for (;;)
    {
        // Tested before the queue, so after Stop no further event is delivered even if some are
        // waiting.
        if (m_Stop.load() || !m_Started)
            return KVAPI_E_CANCELLED;
        // One look can queue several events; they go out in order, one per call, before the
        // registry is consulted again.
        if (!m_Pending.empty())
        {
            const Pending p = m_Pending.front();
            m_Pending.pop_front();
            *event = p.event;
            record->m_SourceKind = p.kind;
            record->m_Serial = p.serial;
            return KVAPI_OK;
        }
        const uint64_t generation = reg.GetGeneration();
        if (generation != m_SeenGeneration)
        {
            // Stored before the look, so a change that comes while Look runs shows as a new
            // generation and causes another pass.
            m_SeenGeneration = generation;
            Look();
            continue;
        }
        // Returns on a change, a wake-up or the end of the slice; the loop then tests everything
        // again, so the reason does not matter.
        reg.WaitChange(m_SeenGeneration, kSliceMs);
    }
}

void XpGlobalEventsPosix::Shutdown()
{
    // Taking the last entry each time means no other entry has to move.
    while (!m_Known.empty())
        Forget(m_Known.size() - 1);
    m_Pending.clear();
    m_Started = false;
}
