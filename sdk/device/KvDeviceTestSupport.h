#pragma once
// Doubles for the tests of the device facade: a device that counts its references, and family scans
// for all five families that record what they are asked and answer a chosen result, handing over
// their device (with a new reference) on success. Installing ScriptedFamilies registers all five
// scans; its destruction removes them.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "device/DeviceScanAll.h"
#include "device/DeviceStubTestSupport.h"

class CountingDevice : public DeviceStub {
public:
    std::atomic<int> m_Refs{0};
    KvDeviceDesc m_Desc;
    std::vector<KvCaps> m_Caps;

    CountingDevice();
    int AddRef() override { return ++m_Refs; }
    int Release() override { return --m_Refs; }
    int MainPortCount() override { return m_Desc.m_NumMainPorts; }
    int PortCount() override { return m_Desc.m_NumMainPorts; }
    int TypeNumber() override { return m_Desc.m_TypeNumber; }
    KVAPI_RESULT CheckFirmwareState() override { return KVAPI_OK; }
    KVAPI_RESULT GetDescriptor(KvDeviceDesc& desc) override;
    KvCaps& GetPortCaps(KvCaps& caps, int port) override;
};

struct ScriptedFamily {
    std::vector<DeviceScanRequest> m_Requests;
    std::vector<std::array<uint8_t, 4>> m_Addresses; // the address bytes of each request
    KVAPI_RESULT m_Answer = KVAPI_E_NO_SUCH_DEVICE;
    IDevice* m_pDevice = nullptr;
    int m_TypeCounter = 0;
};

class ScriptedFamilies {
public:
    ScriptedFamilies();
    ~ScriptedFamilies();
    ScriptedFamilies(const ScriptedFamilies&) = delete;
    ScriptedFamilies& operator=(const ScriptedFamilies&) = delete;
    // Forgets every request and answer and registers the scans again.
    void Reset();
    ScriptedFamily& operator[](KvDeviceFamily family);
    // The scan of a family, for a test that wraps it.
    static DeviceFamilyScanFn Scan(KvDeviceFamily family);
};
