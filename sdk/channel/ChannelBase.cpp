/*
 * Ties a channel to one port of a device and passes its configuration and register calls to the
 * port HAL. Bind takes a device reference, opens the HAL, subscribes to events and then copies the
 * device values that the getters return. The event callback only sets atomic flags, which
 * CheckDeviceEvents reads later. Register and loopback calls go through the HAL's internal
 * interface and choose the transmit or receive side by m_Transmit; without that interface they
 * return KVAPI_E_NOT_SUPPORTED.
 */
#include "channel/ChannelBase.h"

#include "channel/ChannelEvents.h"
#include "device/IDevice.h"
#include "device/IKvHal.h"
#include "device/IKvHalInt.h"
#include "device/KvEventWatcher.h"

ChannelBase::ChannelBase(int port, bool transmit) : m_Port(port), m_Transmit(transmit) {}

ChannelBase::~ChannelBase()
{
    // The subscriptions go first because the callback writes to this object, and Unregister
    // returns only when it can no longer run. The HAL is deleted next, while the device reference
    // is still held.
    IChannelEventSource& events = GetChannelEventSource();
    if (m_hGlobalEvSub != nullptr)
        events.Unregister(m_hGlobalEvSub);
    if (m_hDevEvSub != nullptr)
        events.Unregister(m_hDevEvSub);
    delete m_pHal;
    if (m_pDevice != nullptr)
        m_pDevice->Release();
}

KVAPI_RESULT ChannelBase::Bind(IDevice* device)
{
    if (device == nullptr)
        return KVAPI_E_DEVICE;
    m_pDevice = device;
    device->AddRef();

    KVAPI_RESULT result = KVAPI_OK;
    IKvHal* hal = device->GetHal();
    if (hal != nullptr) {
        result = hal->OpenInstance(&m_pHal, m_Port, 0);
        // The cast gives null when the HAL lacks the internal interface. Binding still succeeds
        // then, and only the register and loopback calls are refused. A success that yields no HAL
        // object counts as an internal error.
        if (KvapiSucceeded(result) && m_pHal != nullptr)
            m_pHalInt = dynamic_cast<IKvHalInt*>(m_pHal);
        else if (KvapiSucceeded(result))
            result = KVAPI_E_INTERNAL;
    } else {
        // Devices built from function blocks reach their ports through the core proxy, which this
        // build does not have yet: refuse rather than call through a null proxy.
        result = KVAPI_E_NOT_SUPPORTED;
    }
    // Without a port HAL the binding is undone at once: the reference is given back and the
    // pointers are cleared, so that the destructor does not release them a second time.
    if (!KvapiSucceeded(result)) {
        delete m_pHal;
        m_pHal = nullptr;
        m_pHalInt = nullptr;
        m_pDevice->Release();
        m_pDevice = nullptr;
        return result;
    }

    // The flags are cleared and the serial number is stored before subscribing. An event may
    // arrive as soon as Register is called, and it would be lost if the flags were cleared later
    // or the serial did not match yet.
    m_RemovalEvent = false;
    m_PowerEvent = false;
    m_Serial = device->Serial();
    KVAPI_RESULT subscribed = KVAPI_OK;
    // Network devices get no subscriptions, so CheckDeviceEvents keeps returning KVAPI_OK for
    // them.
    if (device->Category() != KV_DEVICE_CATEGORY_NETWORK_DEVICE) {
        IChannelEventSource& events = GetChannelEventSource();
        subscribed = events.Register(KV_WATCHER_GLOBAL, device, &ChannelBase::OnDeviceEvent, kChannelEventRemoval,
                                     this, &m_hGlobalEvSub);
        // The power subscription is tried only after the removal one succeeded, so subscribed
        // holds the first error.
        if (KvapiSucceeded(subscribed))
            subscribed = events.Register(KV_WATCHER_DEVICE, device, &ChannelBase::OnDeviceEvent, kChannelEventPower,
                                         this, &m_hDevEvSub);
    }

    device->GetPortCaps(m_PortCaps, m_Port);
    m_DevCategory = device->Category();
    m_FwVersion = device->FirmwareVersion();
    m_FwVariant = device->FirmwareVariant();
    m_TypeNumber = device->TypeNumber();
    m_NumPorts = device->PortCount();

    if (!KvapiSucceeded(subscribed)) {
        m_pDevice->Release();
        m_pDevice = nullptr;
        return subscribed;
    }
    return result;
}

// A static function has no object of its own, so the channel comes from the context pointer that
// Bind registered.
void ChannelBase::OnDeviceEvent(uint32_t event, const EventArgs* args)
{
    if (args == nullptr || args->m_pContext == nullptr)
        return;
    auto* self = static_cast<ChannelBase*>(args->m_pContext);
    // Events that carry another device's serial number are ignored.
    if (args->m_Serial != self->m_Serial)
        return;
    if (event == kChannelEventRemoval)
        self->m_RemovalEvent = true;
    else if (event == kChannelEventPower)
        self->m_PowerEvent = true;
}

KVAPI_RESULT ChannelBase::CheckDeviceEvents() const
{
    // Removal is tested first, so it hides a power event that was also seen.
    if (m_RemovalEvent)
        return KVAPI_E_EVENT_REMOVAL;
    if (m_PowerEvent)
        return KVAPI_E_EVENT_POWER;
    return KVAPI_OK;
}

IoConfigItem ChannelBase::Item(int group) const
{
    IoConfigItem item;
    // Records count ports from 1 and m_Port counts from 0, so port 0 is written as 1.
    item.m_Port = m_Port + 1;
    item.m_Group = group;
    return item;
}

KVAPI_RESULT ChannelBase::GetIoConfig(IoConfigItem* items, int count)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    return m_pHal->GetIoConfig(items, count);
}

KVAPI_RESULT ChannelBase::GetIoConfig(int group, int& value, int& subValue, int64_t& parXtra0, int64_t& parXtra1)
{
    IoConfigItem item = Item(group);
    // Goes through the virtual batch call, so a subclass that overrides that one changes this one
    // too.
    const KVAPI_RESULT result = GetIoConfig(&item, 1);
    // The outputs are overwritten even when the read failed, so callers must check the result
    // before using them.
    value = item.m_Value;
    subValue = item.m_SubValue;
    parXtra0 = item.m_Param1;
    parXtra1 = item.m_Param2;
    return result;
}

KVAPI_RESULT ChannelBase::SetIoConfig(const IoConfigItem* items, int count)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    return m_pHal->SetIoConfig(items, count);
}

KVAPI_RESULT ChannelBase::SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1)
{
    IoConfigItem item = Item(group);
    item.m_Value = value;
    item.m_SubValue = subValue;
    item.m_Param1 = parXtra0;
    item.m_Param2 = parXtra1;
    return SetIoConfig(&item, 1);
}

KVAPI_RESULT ChannelBase::ReadRegister(int offset, int& value)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    uint32_t word = 0;
    const KVAPI_RESULT result =
        m_Transmit ? m_pHalInt->ReadTxRegister(offset, word) : m_pHalInt->ReadRxRegister(offset, word);
    // On failure value is left alone. A word with the top bit set comes out negative: 0xFFFFFFFF
    // reads as -1.
    if (KvapiSucceeded(result))
        value = static_cast<int>(word);
    return result;
}

KVAPI_RESULT ChannelBase::ReadRegisterField(int offset, int mask, int shift, int& value)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    uint32_t word = 0;
    const auto m = static_cast<uint32_t>(mask);
    const KVAPI_RESULT result = m_Transmit ? m_pHalInt->ReadTxRegisterField(offset, m, shift, word)
                                           : m_pHalInt->ReadRxRegisterField(offset, m, shift, word);
    if (KvapiSucceeded(result))
        value = static_cast<int>(word);
    return result;
}

KVAPI_RESULT ChannelBase::WriteRegister(int offset, int value)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    const auto v = static_cast<uint32_t>(value);
    return m_Transmit ? m_pHalInt->WriteTxRegister(offset, v) : m_pHalInt->WriteRxRegister(offset, v);
}

KVAPI_RESULT ChannelBase::WriteRegisterField(int offset, int mask, int shift, int value)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    const auto m = static_cast<uint32_t>(mask);
    const auto v = static_cast<uint32_t>(value);
    return m_Transmit ? m_pHalInt->WriteTxRegisterField(offset, m, shift, v)
                      : m_pHalInt->WriteRxRegisterField(offset, m, shift, v);
}

KVAPI_RESULT ChannelBase::ReadLoopBackData(char* buffer, int numBytes)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    return m_Transmit ? m_pHalInt->ReadLoopbackData(buffer, numBytes)
                      : m_pHalInt->ReadRxLoopbackData(buffer, numBytes);
}

KVAPI_RESULT ChannelBase::SetLoopBackMode(int enable)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // Only 1 turns loopback on; any other value, such as 2 or -1, turns it off.
    const int on = enable == 1 ? 1 : 0;
    return m_Transmit ? m_pHalInt->SetTxLoopback(on) : m_pHalInt->SetRxLoopback(on);
}
