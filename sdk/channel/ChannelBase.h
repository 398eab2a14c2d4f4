#pragma once
// What every channel implementation shares, output or input: the port it binds, the device it holds
// a reference to, the port HAL it opens, the capabilities and device values it reads once, the
// removal and power events it watches, and the IO-configuration and register access of its port.

#include <atomic>
#include <cstdint>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvCaps.h>
#include <kvapi/KvDevice.h>
#include <kvapi/KvapiResult.h>

class IDevice;
class IKvHal;
class IKvHalInt;
class KvProxyCORE;

class ChannelBase {
public:
    ChannelBase(int port, bool transmit);
    virtual ~ChannelBase();
    ChannelBase(const ChannelBase&) = delete;
    ChannelBase& operator=(const ChannelBase&) = delete;

    int Port() const { return m_Port; }
    int GetPortCount() const { return m_NumPorts; }
    int GetDevCategory() const { return m_DevCategory; }
    int GetFwVersion() const { return m_FwVersion; }
    int GetTypeNumber() const { return m_TypeNumber; }
    bool UsesFunctionBlocks() const { return m_pCoreProxy != nullptr; }
    KvProxyCORE* GetCoreProxy() const { return m_pCoreProxy; }
    IDevice* Device() const { return m_pDevice; }
    IKvHal* Hal() const { return m_pHal; }

    KVAPI_RESULT GetCaps(KvCaps& caps) const
    {
        caps = m_PortCaps;
        return KVAPI_OK;
    }
    bool HasCap(int cap) const { return m_PortCaps.Has(cap); }

    // KVAPI_E_EVENT_REMOVAL once the device was removed, else KVAPI_E_EVENT_POWER after a power
    // event, else KVAPI_OK. Never cleared while attached.
    KVAPI_RESULT CheckDeviceEvents() const;

    // The port's IO configuration: a batch of records (1-based ports), or one group of this port.
    virtual KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count);
    virtual KVAPI_RESULT GetIoConfig(int group, int& value, int& subValue, int64_t& parXtra0, int64_t& parXtra1);
    virtual KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count);
    virtual KVAPI_RESULT SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1);

    // The port's transmit or receive register block (the caller's offsets, unchecked).
    virtual KVAPI_RESULT ReadRegister(int offset, int& value);
    virtual KVAPI_RESULT ReadRegisterField(int offset, int mask, int shift, int& value);
    virtual KVAPI_RESULT WriteRegister(int offset, int value);
    virtual KVAPI_RESULT WriteRegisterField(int offset, int mask, int shift, int value);
    virtual KVAPI_RESULT ReadLoopBackData(char* buffer, int numBytes);
    virtual KVAPI_RESULT SetLoopBackMode(int enable);

    // The event callback the watcher registry calls.
    static void OnDeviceEvent(uint32_t event, const EventArgs* args);

protected:
    // Binds the device: reference, port HAL, events, capabilities and device values. Errors leave
    // what was made for the destructor.
    KVAPI_RESULT Bind(IDevice* device);
    IKvHalInt* HalInt() const { return m_pHalInt; }
    // The one record of this port's group.
    IoConfigItem Item(int group) const;

    const int m_Port; // 0-based
    const bool m_Transmit;
    KvCaps m_PortCaps;
    int m_DevCategory = -1;
    int m_FwVersion = -1;
    int m_FwVariant = -1;
    int m_TypeNumber = -1;
    int m_NumPorts = -1;

private:
    IDevice* m_pDevice = nullptr;
    IKvHal* m_pHal = nullptr;
    IKvHalInt* m_pHalInt = nullptr; // the same object's internal interface
    KvProxyCORE* m_pCoreProxy = nullptr;
    int64_t m_Serial = -1;
    std::atomic<bool> m_RemovalEvent{false};
    std::atomic<bool> m_PowerEvent{false};
    Subscription* m_hGlobalEvSub = nullptr;
    Subscription* m_hDevEvSub = nullptr;
};
