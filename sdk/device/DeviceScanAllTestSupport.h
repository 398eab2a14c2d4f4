#pragma once
// Simulated device families for the tests of the scan over all families: each family holds a list
// of devices and follows the family-scan contract. Installing a fixture registers all five scans;
// its destruction removes them.

#include "device/DeviceScanAll.h"

#include <array>
#include <vector>

struct FakeDevice {
    int64_t serial = 0;
    int typeNumber = 0;
    int bus = -1, slot = -1;
    std::array<uint8_t, 4> ip{};
    KVAPI_RESULT initResult = KVAPI_OK; // what taking this device answers in a find mode
};

struct FakeFamily {
    std::vector<FakeDevice> devices;
    KVAPI_RESULT failWith = KVAPI_OK; // non-OK: the whole scan fails at once with this
    std::vector<DeviceScanRequest> requests; // what the family was asked, in order
};

class FakeFamilies
{
public:
    FakeFamilies();
    ~FakeFamilies();
    FakeFamily& operator[](KvDeviceFamily f);
    // The device pointer the fake scans hand over for device i of family f.
    static IDevice* DeviceHandle(KvDeviceFamily f, int i);
};
