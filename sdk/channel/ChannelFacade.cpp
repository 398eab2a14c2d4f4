/*
 * Asks a device for what an attach must know: whether it and the port are usable, whether the port
 * can be taken without binding it, and how to describe it once bound. CheckAttachPort comes first
 * and yields the capabilities that ProbeDirectedPort then judges; CompleteAttach calls
 * MakePortDesc after a successful bind. IoConfigNeeds stands apart and consults the shared table,
 * not a device.
 */
#include "channel/ChannelFacade.h"

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "core/IoConfigTable.h"

#include "device/IDevice.h"

KvPortDesc MakePortDesc(IDevice* device, int port)
{
    KvPortDesc desc;
    device->GetDescriptor(desc.m_DvcDesc);
    // The facades read these two themselves: keep them right even where the family's descriptor is short.
    desc.m_DvcDesc.m_TypeNumber = device->TypeNumber();
    desc.m_DvcDesc.m_FirmwareVersion = device->FirmwareVersion();
    device->GetPortCaps(desc.m_Caps, port - 1);
    desc.m_Port = port;
    // IP wins over direction, and OUTPUT is tested before INPUT, so a port with both directions is
    // listed as an output.
    if (desc.m_Caps.Has(KVAPI_CAP_IP))
        desc.m_PortType = KVAPI_PORTTYPE_IP;
    else if (desc.m_Caps.Has(KVAPI_CAP_OUTPUT))
        desc.m_PortType = KVAPI_PORTTYPE_OUTPUT;
    else if (desc.m_Caps.Has(KVAPI_CAP_INPUT))
        desc.m_PortType = KVAPI_PORTTYPE_INPUT;
    return desc;
}

KVAPI_RESULT CheckAttachPort(IDevice* device, int port, KvCaps& caps)
{
    if (device == nullptr)
        return KVAPI_E_DEVICE;
    const KVAPI_RESULT result = device->CheckFirmwareState();
    if (!KvapiSucceeded(result))
        return result;
    // Ports count from 1 here and from 0 in the device: on a 4-port card 1 to 4 pass, and port 4
    // is read as index 3. caps is written only after this check.
    if (port < 1 || port > device->PortCount())
        return KVAPI_E_NO_SUCH_PORT;
    device->GetPortCaps(caps, port - 1);
    return KVAPI_OK;
}

KVAPI_RESULT ProbeDirectedPort(IDevice* device, int index, const KvCaps& caps, int direction,
                               KVAPI_RESULT wrongDirection)
{
    if (caps.Has(KVAPI_CAP_INPUT) && caps.Has(KVAPI_CAP_OUTPUT)) {
        int ioDir = -1;
        const KVAPI_RESULT result = device->GetIoConfig(index, KVAPI_IOCONFIG_IODIR, ioDir);
        if (!KvapiSucceeded(result))
            return result;
        if (ioDir != direction)
            return wrongDirection;
    }
    return device->ProbePort(index);
}

KVAPI_RESULT IoConfigNeeds(int group, int value, int subValue, KvCaps& needed)
{
    const IoConfigTable& table = IoConfigTable::Instance();
    const KVAPI_RESULT result = table.IsValid(group, value, subValue);
    if (!KvapiSucceeded(result))
        return result;
    return table.ToCaps(group, value, subValue, needed);
}
