/*
 * Finds the device-list entry that belongs to a pane's source record. Both searches first let
 * ConfiguredRecord reject unusable panes, then answer file sources from the record alone, and then
 * compare type, port and serial entry by entry. The instance forms pass in the current parameter
 * set's records and the device list, and answer -1 without a parameter set.
 */
#include "engine/PaneDevices.h"

#include <algorithm>

#include "ParSet.h"
#include "engine/DeviceList.h"
#include "engine/MxAvRecorderDemo.h"

namespace {

// The source records hold sixteen entries; anything else would read past them.
const SourceRecord* ConfiguredRecord(const SourceRecord* records, int pane)
{
    if (!records || pane < 0 || pane >= kPaneSourceRecords)
        return nullptr;
    const SourceRecord& r = records[pane];
    return r.configured ? &r : nullptr;
}

} // namespace

int FindDeviceForPane(const SourceRecord* records, int pane, DeviceListEntry* list, int count)
{
    const SourceRecord* r = ConfiguredRecord(records, pane);
    if (!r)
        return -1;
    // A file needs no list entry, so this answer comes before the null check of the list; a port
    // of 1002 is returned as 1002.
    if (r->card_type == kCardTypeFile && r->card_port >= 1001)
        return r->card_port;
    if (!list)
        return -1;
    // A negative count searches nothing, and one above the array's size stops at its end.
    const int n = std::clamp(count, 0, kDeviceListEntries);
    for (int i = 0; i < n; ++i) {
        DeviceListEntry& e = list[i];
        if (e.card_type == r->card_type && e.port == r->card_port && e.serial == r->card_serial) {
            // Of several equal entries the first one alone is marked and returned.
            e.in_use = 1;
            return i;
        }
    }
    return -1;
}

int FindOutputDeviceForPane(const SourceRecord* records, int pane, const DeviceListEntry* list, int count)
{
    const SourceRecord* r = ConfiguredRecord(records, pane);
    if (!r)
        return -1;
    if (r->output_type == kCardTypeFile && r->output_port >= 1001)
        return r->output_port;
    if (!list)
        return -1;
    const int n = std::clamp(count, 0, kOutputSearchEntries);
    for (int i = 0; i < n; ++i) {
        const DeviceListEntry& e = list[i];
        if (e.card_type == r->output_type && e.port == r->output_port && e.serial == r->output_serial)
            return i;
    }
    return -1;
}

int FindDeviceForPane(MxAvRecorderDemo& instance, int pane)
{
    if (!instance.m_pCurParSet)
        return -1;
    return FindDeviceForPane(instance.m_pCurParSet->sources, pane, instance.m_DeviceList, instance.m_DeviceListCount);
}

int FindOutputDeviceForPane(MxAvRecorderDemo& instance, int pane)
{
    if (!instance.m_pCurParSet)
        return -1;
    return FindOutputDeviceForPane(instance.m_pCurParSet->sources, pane, instance.m_DeviceList,
                                   instance.m_DeviceListCount);
}
