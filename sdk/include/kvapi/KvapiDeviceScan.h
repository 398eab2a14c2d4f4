#pragma once
// The public device list: every device of every family, optionally sorted by serial number.

#include <kvapi/KvDeviceDesc.h>
#include <kvapi/KvapiResult.h>

// Lists the devices into descs (room for numEntries). numFound receives the number of devices of all
// families, also when they did not all fit (then KVAPI_E_BUF_TOO_SMALL). A null descs with
// numEntries 0 only counts. With sortMode 1 a successful list is sorted by ascending serial number,
// keeping the scan order of equal serials. KVAPI_E_INVALID_BUF for a null descs with numEntries not 0.
KVAPI_RESULT KvapiDeviceScan(int numEntries, int& numFound, KvDeviceDesc* descs, bool includeNetworkDevices,
                             bool includeNetworkCards, bool skipDriverVersionCheck, int sortMode);
// The same without network cards and with the driver-version check.
KVAPI_RESULT KvapiDeviceScan(int numEntries, int& numFound, KvDeviceDesc* descs, bool includeNetworkDevices,
                             int sortMode);
