#include "engine/DeviceList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// The tables' limits with more ports than a simulated card offers: 40 ports of one device.
TEST(DeviceList, LimitsLeaveOutWhatDoesNotFitEntryAndRecordTogether)
{
    CapSrcDevices sources;
    for (int n = 0; n < 40; ++n)
    {
        CapSrcRecord rec;
        rec.device.m_TypeNumber = 2100;
        rec.port.m_Port = n + 1;
        rec.port.m_Caps = KvCaps(KVAPI_CAP_INPUT) | KvCaps(KVAPI_CAP_SDI);
        rec.record_index = n;
        sources.Records().push_back(rec);
    }
    auto list = std::make_unique<DeviceListEntry[]>(kDeviceListEntries);
    DeviceInventory inv{};
    std::string log;
    const int n = BuildDeviceList(sources, list.get(), kDeviceListEntries, inv, nullptr,
                                  [&log](const char* line) { log += line; });
    EXPECT_EQ(n, DeviceEntry::kMaxPorts);
    EXPECT_EQ(inv.devices[0].num_ports, DeviceEntry::kMaxPorts);
    EXPECT_EQ(inv.port_count, DeviceEntry::kMaxPorts);
    EXPECT_NE(log.find("port 32 of device 0 left out"), std::string::npos);
    EXPECT_NE(log.find("port 40 of device 0 left out"), std::string::npos);
}

// Marks find the record by its code: a group marks itself and its link ports, 0xffff itself and
// port 1, and nothing is written past the device's records.
TEST(DeviceList, MarkFindsRecordsByCode)
{
    DeviceInventory inv{};
    DeviceEntry& dev = inv.devices[1];
    const int codes[] = {1, 2, 3, 4, kPortCodeQuadGroup1, kPortCodeSpecial};
    for (int p = 0; p < 6; ++p)
        dev.ports[p].port_code = codes[p];
    dev.num_ports = 6;
    MarkPortInUse(inv, 1, kPortCodeQuadGroup1, 1);
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(dev.ports[p].in_use, 1) << p;
    EXPECT_EQ(dev.ports[5].in_use, 0);
    MarkPortInUse(inv, 1, kPortCodeQuadGroup1, 0);
    MarkPortInUse(inv, 1, kPortCodeSpecial, 1);
    EXPECT_EQ(dev.ports[0].in_use, 1);
    EXPECT_EQ(dev.ports[1].in_use, 0);
    EXPECT_EQ(dev.ports[5].in_use, 1);
    MarkPortInUse(inv, 8, 1, 1); // out of range: nothing happens
    MarkPortInUse(inv, -1, 1, 1);
}
} // namespace
