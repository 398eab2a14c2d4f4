/*
 * Lets a device test choose what the family part of Init reports and which port and capability
 * properties the HAL double holds. DescribeCard writes a card's properties, and SetPortCaps adds
 * further capabilities to a port.
 */
#include "device/DeviceTestSupport.h"

#include "core/CapsTable.h"

KVAPI_RESULT TestFamilyDevice::InitFamily()
{
    // Counted before the result check, so failing calls show up too; a failure leaves the identity
    // members unwritten.
    ++m_InitFamilyCalls;
    if (!KvapiSucceeded(m_InitFamilyResult))
        return m_InitFamilyResult;
    m_Serial = m_IdSerial;
    m_TypeNumber = m_IdTypeNumber;
    m_FirmwareTypeNumber = 0x4B56;
    m_FirmwareVersion = 7;
    m_FirmwareVariant = 1;
    m_HwRevision = 3;
    m_FirmwareState = m_IdFirmwareState;
    return KVAPI_OK;
}

KVAPI_RESULT TestFamilyDevice::GetDescriptor(KvDeviceDesc& desc)
{
    const KVAPI_RESULT result = Device::GetDescriptor(desc);
    if (KvapiSucceeded(result)) {
        desc.m_PcieInfo[0] = m_PcieLanes;
        desc.m_PcieInfo[2] = m_PcieGeneration;
    }
    return result;
}

void SetPortCaps(RegisterSpaceHal& hal, int port, std::initializer_list<int> caps)
{
    for (int cap : caps)
        hal.SetPortProperty(std::string("CAP_") + CapsTable::Name(cap), port, 1);
}

void DescribeCard(RegisterSpaceHal& hal, const TestCard& card)
{
    hal.SetPortProperty("PORT_COUNT", -1, card.m_Ports);
    // Zero still sets the property; a negative count leaves it unset.
    if (card.m_MainPorts >= 0)
        hal.SetPortProperty("MAIN_PORT_COUNT", -1, card.m_MainPorts);
    hal.SetPortProperty("REF_CLK_FREQ", -1, 54000000);
    for (size_t port = 0; port < card.m_Caps.size(); ++port)
        for (int cap : card.m_Caps[port])
            hal.SetPortProperty(std::string("CAP_") + CapsTable::Name(cap), static_cast<int>(port), 1);
}
