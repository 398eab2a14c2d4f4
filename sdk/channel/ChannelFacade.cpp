#include "channel/ChannelFacade.h"

#include <kvapi/KvCapsList.h>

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
    if (desc.m_Caps.Has(KVAPI_CAP_IP))
        desc.m_PortType = KVAPI_PORTTYPE_IP;
    else if (desc.m_Caps.Has(KVAPI_CAP_OUTPUT))
        desc.m_PortType = KVAPI_PORTTYPE_OUTPUT;
    else if (desc.m_Caps.Has(KVAPI_CAP_INPUT))
        desc.m_PortType = KVAPI_PORTTYPE_INPUT;
    return desc;
}
