#pragma once
// A small device family over the register-space HAL double, for tests of the device base: its
// family part of Init fills a fixed identity, and a test can give it a PCIe link for the descriptor.

#include <initializer_list>

#include "device/Device.h"
#include "device/KvHalTestSupport.h"

class TestFamilyDevice : public Device {
public:
    // The HAL is owned by the device from here on.
    explicit TestFamilyDevice(RegisterSpaceHal* hal, int category = KV_DEVICE_CATEGORY_PCIE)
        : Device(category, hal), m_pTestHal(hal)
    {
    }

    RegisterSpaceHal& Hal() { return *m_pTestHal; }

    // What InitFamily writes, and its result.
    int64_t m_IdSerial = 16385;
    int m_IdTypeNumber = 2178;
    int m_IdFirmwareState = 0;
    KVAPI_RESULT m_InitFamilyResult = KVAPI_OK;
    int m_InitFamilyCalls = 0;
    // What the family adds to the descriptor.
    int m_PcieLanes = 0;
    int m_PcieGeneration = 0;

    KVAPI_RESULT InitFamily() override;
    KVAPI_RESULT GetDescriptor(KvDeviceDesc& desc) override;
    KVAPI_RESULT OpenInstance(IDevice**, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reboot(int value) override { return HalInt()->Reboot(value); }
    KVAPI_RESULT VpdFormat(int, bool, int) override { return KVAPI_E_NOT_SUPPORTED; }

private:
    RegisterSpaceHal* m_pTestHal;
};

// The card a test describes to the HAL double: port counts, the reference clock and, per port, the
// capabilities whose "CAP_..." properties read true.
struct TestCard {
    int m_Ports = 0;
    int m_MainPorts = -1; // -1: no "MAIN_PORT_COUNT"
    std::vector<std::vector<int>> m_Caps; // per port
};
inline TestCard Card(int ports, int mainPorts = -1, std::vector<std::vector<int>> caps = {})
{
    TestCard card;
    card.m_Ports = ports;
    card.m_MainPorts = mainPorts;
    card.m_Caps = std::move(caps);
    return card;
}
void DescribeCard(RegisterSpaceHal& hal, const TestCard& card);
void SetPortCaps(RegisterSpaceHal& hal, int port, std::initializer_list<int> caps);
