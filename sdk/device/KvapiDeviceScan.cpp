/*
 * Lists devices for the public API: the shorter overload forwards to the longer one, which makes a
 * single DeviceScanAll call and returns its result code unchanged. Sorting by serial is added
 * here, after the scan.
 */
#include <kvapi/KvapiDeviceScan.h>

#include "device/DeviceScanAll.h"

#include <algorithm>

KVAPI_RESULT KvapiDeviceScan(int numEntries, int& numFound, KvDeviceDesc* descs, bool includeNetworkDevices,
                             bool includeNetworkCards, bool skipDriverVersionCheck, int sortMode)
{
    // A null array is accepted only with zero entries, the counting call. This refusal leaves
    // numFound as it was.
    if (descs == nullptr && numEntries != 0)
        return KVAPI_E_INVALID_BUF;
    numFound = 0;
    const KVAPI_RESULT r = DeviceScanAll(KV_SCAN_LIST, 0, numEntries, &numFound, descs, nullptr, -1, -1, -1, 0, -1,
                                         nullptr, skipDriverVersionCheck ? 1 : 0, includeNetworkDevices,
                                         includeNetworkCards, 0);
    if (KvapiSucceeded(r) && sortMode == 1 && descs != nullptr) {
        // A merge sort, so devices with equal serials keep their scan order.
        const int n = std::clamp(numFound, 0, std::max(numEntries, 0));
        // n stays within 0 and numEntries whatever count was reported.
        std::stable_sort(descs, descs + n,
                         [](const KvDeviceDesc& a, const KvDeviceDesc& b) { return a.m_Serial < b.m_Serial; });
    }
    return r;
}

KVAPI_RESULT KvapiDeviceScan(int numEntries, int& numFound, KvDeviceDesc* descs, bool includeNetworkDevices,
                             int sortMode)
{
    return KvapiDeviceScan(numEntries, numFound, descs, includeNetworkDevices, false, false, sortMode);
}
