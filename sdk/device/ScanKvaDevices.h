#pragma once
// The device scan of the older PCIe driver's family: finds every card over the driver instances,
// groups the PCIe functions of one card by the card identifier, builds one KvaDevice per card and
// lists it, or hands over the one a find mode asks for.

#include <cstdint>

#include <kvapi/KvDeviceDesc.h>
#include <kvapi/KvapiResult.h>

#include "device/DeviceScanAll.h"

class IDevice;

// mode 0 list, 1 by serial, 2 by PCI bus and slot, 3 by type number and index, 4 by IP address (never
// on this family). reserved is ignored. A device handed over through device holds one reference.
KVAPI_RESULT ScanKvaDevices(int mode, int reserved, int maxCount, int& count, KvDeviceDesc* descs, IDevice** device,
                            int bus, int slot, int typeNumber, int typeIndex, int& typeCounter, int64_t serial,
                            bool skipVersionCheck);

// The family scan in the form the scan over all families calls it.
KVAPI_RESULT ScanKvaDevicesFamily(const DeviceScanRequest& request, int& count, int& typeCounter);
