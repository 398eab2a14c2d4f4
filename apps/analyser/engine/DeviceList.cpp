/*
 * Turns the flat list of capture records into two parallel tables: device-list entries and the
 * per-device port records of the inventory. BuildDeviceList writes an entry and a record for a
 * port, probes it through IsPortUsed, and then appends the group and special records that depend
 * on it. Those extra records have no hardware probe of their own; LinkPortsOf translates their
 * code into real ports and FindPortRecord looks up the state of these. This makes order matter,
 * since link ports must be recorded and probed before the record that combines them.
 */
#include "engine/DeviceList.h"

#include <cstring>

namespace
{
// Answers 0 when the record carries no group flag, which the caller takes as no extra record.
int GroupCode(const CapSrcRecord& rec)
{
    // The last flag set wins.
    if (rec.group_flags[2])
        return kPortCodeQuadGroup3;
    if (rec.group_flags[1])
        return kPortCodeQuadGroup2;
    if (rec.group_flags[0])
        return kPortCodeQuadGroup1;
    return 0;
}

bool IsGroupCode(int code)
{
    return code == kPortCodeQuadGroup1 || code == kPortCodeQuadGroup2 || code == kPortCodeQuadGroup3;
}

void FillEntry(DeviceListInfo& e, const CapSrcRecord& rec, int port)
{
    // Resets what an earlier use left behind, including defaults that are not zero, such as scale
    // 1 and rows of -1.
    e = DeviceListInfo{};
    e.device = rec.device;
    e.port_desc = rec.port;
    e.card_type = rec.device.m_TypeNumber;
    e.revision = rec.device.m_SubType;
    e.same_model_index = rec.same_model_index;
    e.third_id = rec.device.m_HwRevision;
    e.serial = rec.device.m_Serial;
    e.port = port;
    e.device_index = rec.device_index;
    const int dir = rec.Direction();
    // Output wins when both bits are set, so a direction of 3 is stored as 2. The inventory record
    // keeps both flags instead.
    e.direction = (dir & 2) ? 2 : ((dir & 1) ? 1 : 0);
    e.no_matrix = rec.HasCap(KVAPI_CAP_MATRIX2) ? 0 : 1;
}
} // namespace

int LinkPortsOf(int portCode, int ports[4])
{
    switch (portCode)
    {
    case kPortCodeQuadGroup1:
    case kPortCodeQuadGroup2:
    case kPortCodeQuadGroup3:
    {
        // The second group starts at 5 and therefore yields ports 5, 6, 7 and 8.
        const int first = portCode == kPortCodeQuadGroup1 ? 1 : (portCode == kPortCodeQuadGroup2 ? 5 : 9);
        for (int k = 0; k < 4; ++k)
            ports[k] = first + k;
        return 4;
    }
    case kPortCodeSpecial:
        ports[0] = 1;
        return 1;
    default:
        ports[0] = portCode;
        return 1;
    }
}

PortRecord* FindPortRecord(DeviceInventory& inventory, int u, int portCode)
{
    if (u < 0 || u >= DeviceInventory::kMaxDevices)
        return nullptr;
    DeviceEntry& dev = inventory.devices[u];
    // The search is bounded by the device's count, so a record is not found until the count covers
    // it.
    const int n = dev.ValidPortCount();
    for (int p = 0; p < n; ++p)
        if (dev.ports[p].port_code == portCode)
            return &dev.ports[p];
    return nullptr;
}

void MarkPortInUse(DeviceInventory& inventory, int u, int portCode, int inUse)
{
    if (PortRecord* own = FindPortRecord(inventory, u, portCode))
        own->in_use = inUse;
    // An ordinary port stands only for itself and is already marked. Marking a link port does not
    // update the record of its group; IsPortUsed works that out again from the links.
    if (portCode != kPortCodeSpecial && !IsGroupCode(portCode))
        return;
    int ports[4];
    const int n = LinkPortsOf(portCode, ports);
    for (int k = 0; k < n; ++k)
        if (PortRecord* link = FindPortRecord(inventory, u, ports[k]))
            link->in_use = inUse;
}

KVAPI_RESULT IsPortUsed(DeviceInventory& inventory, int u, int p, const PortProbeFn& probe, const EngineLogFn& log)
{
    if (u < 0 || u >= DeviceInventory::kMaxDevices || p < 0 || p >= DeviceEntry::kMaxPorts)
        return KVAPI_E_INVALID_ARG;
    DeviceEntry& dev = inventory.devices[u];
    PortRecord& rec = dev.ports[p];
    if (rec.port_code == kPortCodeSpecial || IsGroupCode(rec.port_code))
    {
        // Probed through its link ports, whose own records were probed before it.
        int ports[4];
        const int n = LinkPortsOf(rec.port_code, ports);
        // Cleared first so that the record also becomes free again once none of its links is in
        // use.
        rec.in_use = 0;
        for (int k = 0; k < n; ++k)
            if (const PortRecord* link = FindPortRecord(inventory, u, ports[k]); link && link->in_use)
                rec.in_use = 1;
        return KVAPI_OK;
    }
    KvDevice device;
    KVAPI_RESULT r = device.AttachToSerial(dev.serial);
    if (KvapiSucceeded(r))
    {
        // Folds other success codes into KVAPI_OK, because the check at the end logs whatever
        // differs from it.
        r = KVAPI_OK;
        if (probe && (rec.port_flags & kPortFlagInput))
        {
            r = probe(device, rec.port_code, true);
            // Only KVAPI_E_IN_USE counts as occupied. Another probe error leaves the port marked
            // free but is still logged and returned.
            rec.in_use = r == KVAPI_E_IN_USE ? 1 : 0;
        }
        if (probe && (rec.port_flags & kPortFlagOutput))
        {
            r = probe(device, rec.port_code, false);
            rec.in_use = r == KVAPI_E_IN_USE ? 1 : 0;
        }
        device.Detach();
    }
    if (r != KVAPI_OK)
        EngineLog(log, "IsPortUsed::Failed to attach to KVA-%d:%d  (%s)\n", dev.type_number, rec.port_code,
                  KvapiResult2Str(r));
    return r;
}

int BuildDeviceList(const CapSrcDevices& sources, DeviceListEntry* list, int capacity, DeviceInventory& inventory,
                    const PortProbeFn& probe, const EngineLogFn& log)
{
    // The counters below are incremented and port_flags is built up with |=, so both rely on
    // starting from zero.
    std::memset(&inventory, 0, sizeof inventory);
    int n = 0;
    int p = 0;
    int lastDevice = -1;
    for (const CapSrcRecord& rec : sources.Records())
    {
        const int u = rec.device_index;
        const int port = rec.port.m_Port;
        if (u < 0 || u >= DeviceInventory::kMaxDevices)
        {
            EngineLog(log, "Device list full: KVA-%d port %d of device %d left out\n", rec.device.m_TypeNumber, port, u);
            continue;
        }
        // p numbers the records within one device and restarts when the index changes. The records
        // of a device must therefore be adjacent in the sources, or a later run would overwrite
        // its first ports.
        if (u != lastDevice)
        {
            lastDevice = u;
            p = 0;
        }
        DeviceEntry& dev = inventory.devices[u];
        // Both limits are tested before either table is written, which keeps entry and record
        // together.
        if (p >= DeviceEntry::kMaxPorts || n >= capacity)
        {
            EngineLog(log, "Device list full: KVA-%d port %d of device %d left out\n", rec.device.m_TypeNumber, port, u);
            continue;
        }

        FillEntry(list[n].Info(), rec, port);
        EngineLog(log, "m_DeviceList[%d].CardType = %d\n", n, list[n].card_type);
        EngineLog(log, "m_DeviceList[%d].CardPort = %d\n", n, list[n].port);
        const int entry = n++;

        // The serial has to be in place before the probe, since IsPortUsed attaches by it.
        dev.device_index = u;
        dev.type_number = rec.device.m_TypeNumber;
        dev.sub_type = rec.device.m_SubType;
        dev.third_id = rec.device.m_HwRevision;
        dev.serial = rec.device.m_Serial;

        const int ownRecord = p;
        PortRecord& own = dev.ports[p++];
        own.in_use = 0;
        own.port_code = port;
        const int dir = rec.Direction();
        if (dir & 2)
        {
            ++dev.num_outputs;
            own.port_flags |= kPortFlagOutput;
        }
        if (dir & 1)
        {
            ++dev.num_inputs;
            own.port_flags |= kPortFlagInput;
        }
        ++inventory.port_count;
        inventory.device_count = u + 1;
        // Counted before any probe: a group or special record completed by this port finds this
        // port's own record through the count.
        dev.num_ports = dev.num_inputs + dev.num_outputs;
        // The result is ignored on purpose of the listing: a port that is busy or cannot be
        // attached stays in the list, and only its in_use is affected.
        IsPortUsed(inventory, u, ownRecord, probe, log);

        // The extra records of a group or a special port, each with its own device-list entry.
        auto addExtra = [&](int code) {
            // p and n are captured by reference, so each extra record takes the next free slot and
            // the port that follows continues after it. If ports 1 to 4 fill records 0 to 3 and
            // port 4 brings a group, the group takes record 4 and the next port record 5.
            if (p >= DeviceEntry::kMaxPorts || n >= capacity)
            {
                EngineLog(log, "Device list full: KVA-%d port %d of device %d left out\n", rec.device.m_TypeNumber, code,
                          u);
                return;
            }
            // Copies only the descriptive part from the port's own entry. The card and channel
            // objects are held by unique_ptr, cannot be copied and stay with their slot.
            static_cast<DeviceListInfo&>(list[n]) = list[entry].Info();
            list[n].port = code;
            ++n;
            PortRecord& extra = dev.ports[p];
            extra.in_use = 0;
            extra.port_code = code;
            extra.port_flags = kPortFlagInput;
            ++dev.num_inputs;
            ++inventory.port_count;
            if (code == kPortCodeSpecial)
                dev.key_extra = kQuadLinkCapableKey;
            dev.num_ports = dev.num_inputs + dev.num_outputs;
            // p still names the extra record here, so it may advance only after the probe.
            IsPortUsed(inventory, u, p, probe, log);
            ++p;
        };
        // Group and special records are added for ports with an input only, matching the input
        // flag that addExtra gives them.
        if (dir & 1)
        {
            if (const int code = GroupCode(rec))
                addExtra(code);
            if (rec.special)
                addExtra(kPortCodeSpecial);
        }
        dev.num_ports = dev.num_inputs + dev.num_outputs;
    }
    return n;
}
