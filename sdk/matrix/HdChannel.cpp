// The parts of a frame channel that every implementation shares.

#include "matrix/HdChannel.h"

#include "core/IoConfigTable.h"
#include "device/IDevice.h"
#include "device/IKvHal.h"

// Common tail of every detach. A second call finds no port HAL and returns KVAPI_E_NOT_ATTACHED
// without releasing the device reference again.
KVAPI_RESULT HdChannel::DetachCommon()
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Exclusive access is given back through the port HAL, so this must precede the delete; a
    // shared channel never took it.
    if (m_Exclusive)
        (void)m_pPortHal->ExclusiveAccess(2, m_Port - 1);
    m_Exclusive = false;
    delete m_pPortHal;
    m_pPortHal = nullptr;
    if (m_pDevice != nullptr)
        m_pDevice->Release();
    m_pDevice = nullptr;
    return KVAPI_OK;
}

KVAPI_RESULT HdChannel::SetIoConfigCommon(IoConfigItem& item)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (item.m_Group == 0)
        return KVAPI_E_NOT_SUPPORTED;
    const IoConfigTable& table = IoConfigTable::Instance();
    KVAPI_RESULT r = table.IsValid(item.m_Group, item.m_Value, item.m_SubValue);
    if (KvapiFailed(r))
        return r;
    KvCaps needed;
    r = table.ToCaps(item.m_Group, item.m_Value, item.m_SubValue, needed);
    if (KvapiFailed(r))
        return r;
    // Refused before the item is changed: m_Port is overwritten only once the setting is valid and
    // the port's capabilities cover it.
    if (!m_Caps.Contains(needed))
        return KVAPI_E_NOT_SUPPORTED;
    item.m_Port = m_Port;
    return m_pPortHal->SetIoConfig(&item, 1);
}
