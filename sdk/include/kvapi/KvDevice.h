#pragma once
// The public device object. An application constructs it empty, attaches it to one device (by serial
// number, PCI bus and slot, type number and index, or IPv4 address), reads the device's identity,
// ports, capabilities, properties, IO configuration, VPD and status through it, subscribes to its
// events and detaches it. Ports are 1-based in every operation. While detached every operation but
// the attach operations, IsAttached and the identity queries answers KVAPI_E_NOT_ATTACHED.
//
// The facade takes no lock: one thread at a time uses an object. Channels and Matrix ports that keep
// the device take their own reference from GetDevice.
//
// An attach succeeds with KVAPI_OK, KVAPI_OK_OBSOLETE_FW or KVAPI_OK_TAINTED_FW: test it with
// KvapiSucceeded, not against 0.

#include <cstdint>
#include <vector>

#include "IoConfigItem.h"
#include "KvCaps.h"
#include "KvDetVidStdEx.h"
#include "KvDeviceDesc.h"
#include "KvPortDesc.h"
#include "KvapiResult.h"

class IDevice;
class IKvaDevice;
class ModParSet;            // modulation parameters
struct KvFwPackageInfo;     // firmware-package description of a block-based card
struct EventArgs;           // what a device-event callback receives
struct Subscription;        // one event subscription

// Runs on the event watcher's thread with no lock of the SDK held. Once Detach (or UnregisterCallback
// of its subscription) has returned, it no longer runs.
using KvEventCallback = void (*)(uint32_t event, const EventArgs* args);

// Event masks of RegisterCallback; -1 stands for all of them.
inline constexpr uint32_t KVAPI_EVENT_MASK_ALL = 0x8000001C;

class KvDevice {
public:
    KvDevice();
    virtual ~KvDevice();
    KvDevice(const KvDevice&) = delete;
    KvDevice& operator=(const KvDevice&) = delete;

    virtual int Category();
    virtual int GetPortType(int port);
    virtual int FirmwareVersion();
    virtual int GetFirmwarePackageVersion();
    virtual int GetFirmwareStatus();
    virtual bool IsAttached();
    virtual int TypeNumber();
    virtual bool HasCaps(int port, const KvCaps& caps);
    virtual KVAPI_RESULT AttachToIpAddr(const uint8_t* ipv4);
    virtual KVAPI_RESULT AttachToSerial(int64_t serial);
    virtual KVAPI_RESULT AttachToSlot(int pciBus, int slot);
    virtual KVAPI_RESULT AttachToType(int typeNumber, int index);
    virtual KVAPI_RESULT ResetGpsErrors();
    virtual KVAPI_RESULT Detach();
    virtual KVAPI_RESULT DetectIoStd(int port, int& value, int& subValue);
    virtual KVAPI_RESULT DetectVidStd(int port, KvDetVidStdEx& detected);
    virtual KVAPI_RESULT FlashDisplay(int a, int b, int c);
    virtual KVAPI_RESULT GetAttributeForPars(int port, int attribute, const ModParSet& pars, int& value);
    // port -1: a device property of that kind.
    virtual KVAPI_RESULT GetAttribute(int port, int attribute, int& value);
    virtual KVAPI_RESULT GetDeviceProperty(int kind, int& value);
    virtual KVAPI_RESULT GetDescriptor(KvDeviceDesc& desc);
    virtual KVAPI_RESULT GetDeviceDriverVersion(int& major, int& minor, int& bugfix, int& build);
    // Network devices only. Writes at most 16 bytes (15 characters and the NUL, the limit SetDisplayName
    // keeps): a longer name is cut.
    virtual KVAPI_RESULT GetDisplayName(char* name);
    // 16 characters of room (15 and the NUL).
    virtual KVAPI_RESULT GetDisplayName(char16_t* name);
    virtual KVAPI_RESULT GetFailsafeAlive(int port, int& alive);
    virtual KVAPI_RESULT GetFailsafeConfig(int port, int& enable, int& timeout);
    // fan and sensor are 1-based.
    virtual KVAPI_RESULT GetFanSpeed(int fan, int& rpm);
    virtual KVAPI_RESULT GetFirmwareVariant(int& variant);
    virtual KVAPI_RESULT GetFpgaInfo(KvFwPackageInfo& info);
    virtual KVAPI_RESULT GetFirmwareVersion(int& version);
    virtual KVAPI_RESULT GetFirmwarePackageVersion(int& version);
    virtual KVAPI_RESULT GetTemperature(int sensor, int& value);
    virtual KVAPI_RESULT GetGenlockState(int& state);
    virtual KVAPI_RESULT GetGenlockState(int& state, int& vidStd);
    virtual KVAPI_RESULT GetGpsStatus(int& status, int& error);
    // The nanoseconds within the current GPS second.
    virtual KVAPI_RESULT GetGpsTime(int& value);
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1,
                                     int64_t& param2);
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1);
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue);
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value);
    // The record's port and group in, its value, sub-value and parameters out; null: KVAPI_E_INVALID_ARG.
    virtual KVAPI_RESULT GetIoConfig(IoConfigItem* item);
    virtual KVAPI_RESULT Reserved42();
    virtual KVAPI_RESULT Reserved43();
    virtual KVAPI_RESULT GetIpPhySpeed(int port, bool& enabled, int& speed);
    virtual KVAPI_RESULT GetAudioSelectorState(int& state);
    virtual KVAPI_RESULT GetRefClkCnt(int64_t& count, int& frequency);
    virtual KVAPI_RESULT GetRefClkCnt32(int& count, int& frequency);
    virtual KVAPI_RESULT GetRefClkCnt(int64_t& count);
    virtual KVAPI_RESULT GetRefClkCnt32(int& count);
    virtual KVAPI_RESULT GetRefClkFreq(int& frequency);
    virtual KVAPI_RESULT GetUsbPortStatus(int port, int& status);
    virtual KVAPI_RESULT GetClockReferences(std::vector<int>& references);
    virtual KVAPI_RESULT GetClockFreqOffset(int reference, double& ppm);
    virtual KVAPI_RESULT GetUsbInfoWord(int& value);
    virtual KVAPI_RESULT GetLockStatus(int selector, int& locked, int& status);
    // The main ports; more ports than capacity: the first capacity filled and KVAPI_E_BUF_TOO_SMALL.
    virtual KVAPI_RESULT GetPortDescriptors(int capacity, int& count, KvPortDesc* descs);
    virtual KVAPI_RESULT LedControl(int state);
    virtual KVAPI_RESULT RegisterCallback(KvEventCallback callback, void* context, int mask, Subscription** handle);
    virtual KVAPI_RESULT SetDisplayName(const char* name);
    virtual KVAPI_RESULT SetDisplayName(const char16_t* name);
    virtual KVAPI_RESULT SetFailsafeAlive(int port);
    virtual KVAPI_RESULT SetFailsafeConfig(int port, int enable, int timeout);
    virtual KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count);
    virtual KVAPI_RESULT SetIoConfig(int port, int group, int value, int subValue, int64_t param1, int64_t param2);
    virtual KVAPI_RESULT Reserved65();
    virtual KVAPI_RESULT Reserved66();
    virtual KVAPI_RESULT SetIpPhySpeed(int port, bool enable, int speed);
    virtual KVAPI_RESULT SetClockFreqOffset(int reference, double ppm);
    virtual KVAPI_RESULT SetClockTuning(int a, int value);
    virtual KVAPI_RESULT UnregisterCallback(Subscription* handle);
    virtual KVAPI_RESULT VpdDelete(const char16_t* keyword);
    virtual KVAPI_RESULT VpdDelete(const char* keyword);
    virtual KVAPI_RESULT VpdRead(const char16_t* keyword, char* buffer, int& size);
    virtual KVAPI_RESULT VpdRead(const char* keyword, char* buffer, int& size);
    virtual KVAPI_RESULT VpdRead(const char16_t* keyword, char16_t* text);
    virtual KVAPI_RESULT VpdRead(const char* keyword, char* buffer64);
    virtual KVAPI_RESULT VpdWrite(const char16_t* keyword, const char* data, int length);
    virtual KVAPI_RESULT VpdWrite(const char* keyword, const char* data, int length);
    virtual KVAPI_RESULT VpdWrite(const char16_t* keyword, const char16_t* text);
    virtual KVAPI_RESULT VpdWrite(const char* keyword, const char* text);
    virtual KVAPI_RESULT Refresh();

    // The attached implementation, without a new reference (callers that keep it AddRef it); null when
    // detached.
    IDevice* GetDevice() const { return m_pDevice; }

private:
    // What every attach does with its scan's result.
    KVAPI_RESULT CompleteAttach(KVAPI_RESULT scanResult, IDevice* found);
    // The firmware check and 1..MainPortCount, for the operations that take a port.
    KVAPI_RESULT CheckPort(int port);
    // CheckPort, and the port must be an IP port.
    KVAPI_RESULT CheckIpPort(int port);
    // A reference-clock read of the PCIe-card interface.
    template <typename T>
    KVAPI_RESULT ReadRefClk(KVAPI_RESULT (IKvaDevice::*read)(T&), T& count);

protected:
    KvDeviceDesc m_Desc;                     // as of the last refresh
    KvPortDesc* m_pPortDescs = nullptr;      // one per main port; owned
    std::vector<Subscription*> m_Callbacks;  // subscriptions made through this object
    IDevice* m_pDevice = nullptr;            // one reference; null when detached
};
