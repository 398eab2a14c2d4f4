/*
 * Keeps one scan function per device family and runs them in enum order as a single scan.
 * Registration stores into a shared table of atomics, which each pass reads anew, so a function
 * changed during a scan counts only for families not yet reached. Results accumulate across
 * families: the total decides where the next descriptors go, and in by-type mode the index
 * shrinks.
 */
#include "device/DeviceScanAll.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace {

std::array<std::atomic<DeviceFamilyScanFn>, kNumDeviceFamilies> g_familyScans{};

bool IsPcie(KvDeviceFamily f) { return f == KvDeviceFamily::OlderPcie || f == KvDeviceFamily::BlockPcie; }

} // namespace

void RegisterDeviceFamilyScan(KvDeviceFamily family, DeviceFamilyScanFn scan)
{
    const int i = static_cast<int>(family);
    if (i >= 0 && i < kNumDeviceFamilies)
        g_familyScans[i].store(scan);
}

DeviceFamilyScanFn GetDeviceFamilyScan(KvDeviceFamily family)
{
    const int i = static_cast<int>(family);
    return i >= 0 && i < kNumDeviceFamilies ? g_familyScans[i].load() : nullptr;
}

KVAPI_RESULT DeviceScanAll(int mode, int option1, int capacity, int* count, KvDeviceDesc* descriptors,
                           IDevice** found, int pciBus, int pciSlot, int typeNumber, int index, int64_t serial,
                           const uint8_t* ipAddress, int option2, bool withNetworkDevices, bool withNetworkCards,
                           int option3)
{
    // Rejected calls return before *count and *found are written.
    if (count == nullptr || mode < KV_SCAN_LIST || mode > KV_SCAN_BY_IP)
        return KVAPI_E_INVALID_ARG;
    *count = 0;
    if (descriptors == nullptr || capacity < 0)
        capacity = 0;
    if (found != nullptr)
        *found = nullptr;

    const bool listMode = mode == KV_SCAN_LIST;
    bool bufferTooSmall = false;
    int total = 0;
    for (int i = 0; i < kNumDeviceFamilies; ++i) {
        const auto family = static_cast<KvDeviceFamily>(i);
        if ((family == KvDeviceFamily::NetworkCard && !withNetworkCards) ||
            (family == KvDeviceFamily::NetworkDevice && !withNetworkDevices))
            continue;
        // Loaded once, so the null test and the call below use the same function even if another
        // thread replaces it.
        const DeviceFamilyScanFn scan = g_familyScans[i].load();
        if (scan == nullptr)
            continue;

        DeviceScanRequest req;
        req.mode = mode;
        req.option1 = option1;
        // The families' descriptors follow one another; a family that finds no room only counts.
        const int used = std::min(total, capacity);
        // With capacity 4 and 3 devices so far, one place is left at descriptors + 3; with 6 so
        // far, used stays 4 and no room is left.
        req.capacity = capacity - used;
        req.descriptors = req.capacity > 0 ? descriptors + used : nullptr;
        req.found = found;
        if (IsPcie(family)) {
            req.pciBus = pciBus;
            req.pciSlot = pciSlot;
        }
        req.typeNumber = typeNumber;
        req.typeIndex = index;
        req.serial = serial;
        req.ipAddress = ipAddress;
        req.option2 = option2;
        if (family == KvDeviceFamily::NetworkDevice)
            req.option3 = option3;

        int familyCount = 0;
        int typeCounter = 0;
        const KVAPI_RESULT r = scan(req, familyCount, typeCounter);
        total += std::max(familyCount, 0);
        *count = total;

        if (listMode) {
            if (r == KVAPI_E_BUF_TOO_SMALL)
                bufferTooSmall = true;
            // No family's failure ends a listing; only a buffer that was too small is remembered
            // for the final result.
            continue;
        }
        if (r != KVAPI_E_NO_SUCH_DEVICE)
            return r;
        // If index is 3 and this family saw 2 matches, the next one is asked for its index 1.
        if (mode == KV_SCAN_BY_TYPE)
            index -= std::max(typeCounter, 0);
    }
    if (listMode)
        return bufferTooSmall ? KVAPI_E_BUF_TOO_SMALL : KVAPI_OK;
    return KVAPI_E_NO_SUCH_DEVICE;
}
