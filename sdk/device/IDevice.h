#pragma once
// The main interface of a device object: one per opened card or device, whatever its family, over a
// HAL or (block-based PCIe cards) a core function-block proxy. The facade KvDevice, the channels, the
// Matrix engines and the event watchers use it. Ports are 0-based unless stated; the object is
// reference counted and deleted by the Release that brings the count to 0.

#include <cstdint>
#include <vector>

#include <kvapi/IInterface.h>
#include <kvapi/IoConfigItem.h>
#include <kvapi/KvCaps.h>
#include <kvapi/KvDetVidStdEx.h>
#include <kvapi/KvDeviceDesc.h>
#include <kvapi/KvapiResult.h>

#include "device/HalRecords.h"
#include "os/IXpAsyncIoCtl.h"

class IKvHal;

// Device categories.
inline constexpr int KV_DEVICE_CATEGORY_PCIE = 0;
inline constexpr int KV_DEVICE_CATEGORY_USB = 1;
inline constexpr int KV_DEVICE_CATEGORY_NETWORK_DEVICE = 3;
inline constexpr int KV_DEVICE_CATEGORY_NETWORK_CARD = 4;

class IDevice : public IInterface {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual int Category() = 0;
    virtual int FirmwareTypeNumber() = 0;
    virtual int FirmwareVersion() = 0;
    virtual int FirmwareVariant() = 0;
    virtual int GetFirmwarePackageVersion() = 0;
    virtual int GetFirmwareStatus() = 0;
    // The port's sub-ports (1-based), from its "SUB_PORT_MAP" table.
    virtual std::vector<int32_t> GetSubPorts(int port) = 0;
    virtual bool HasSubPorts(int port) = 0;
    // All ports ("PORT_COUNT").
    virtual int PortCount() = 0;
    virtual int MainPortCount() = 0;
    // PCIe functions of the card (event channels); 1 for every other family.
    virtual int GetHwFuncCount() = 0;
    virtual int TypeNumber() = 0;
    virtual int SubType() = 0;
    virtual int RefClkFreq() = 0;
    virtual int64_t Serial() = 0;
    // No new reference; null on block-based cards.
    virtual IKvHal* GetHal() = 0;
    virtual bool HasFunctionBlocks() = 0;
    virtual KvProxyCORE* GetCoreProxy() = 0;
    virtual KvProxy* GetRebootAf(const char* name) = 0;
    virtual KvProxy* GetFlashAf(const char* name) = 0;
    // The empty set for a port outside 0..PortCount()-1.
    virtual KvCaps& GetPortCaps(KvCaps& caps, int port) = 0;
    virtual KVAPI_RESULT CheckFirmwareState() = 0;
    virtual KVAPI_RESULT ResetGpsErrors() = 0;
    // EUI-64 with the maker's OUI in the top bytes.
    virtual KVAPI_RESULT GetDvbCarrierId(int port, uint64_t& id) = 0;
    // A second device object on a new handle of the same device; flags non-zero: overlapped.
    virtual KVAPI_RESULT OpenInstance(IDevice** device, int flags) = 0;
    // The IO-standard value and sub-value the port receives (for SDI the sub-value is the video standard).
    virtual KVAPI_RESULT DetectIoStd(int port, int& value, int& subValue) = 0;
    virtual KVAPI_RESULT DetectVidStd(int port, KvDetVidStdEx& detected) = 0;
    // The request's port index selects the event channel.
    virtual KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) = 0;
    // mask -1: every event.
    virtual KVAPI_RESULT SubscribeEvents(int mask) = 0;
    virtual KVAPI_RESULT UnsubscribeEvents() = 0;
    virtual KVAPI_RESULT Init() = 0;
    virtual KVAPI_RESULT InitFamily() = 0;
    virtual KVAPI_RESULT GetAttributeForPars(int port, int attribute, const ModParSet& pars, int& value) = 0;
    virtual KVAPI_RESULT GetAttribute(int port, int attribute, int& value) = 0;
    // Kinds 17 fans, 18 required and 19 available PCIe bandwidth, 20 temperature sensors.
    virtual KVAPI_RESULT GetDeviceProperty(int kind, int& value) = 0;
    virtual KVAPI_RESULT GetDescriptor(KvDeviceDesc& desc) = 0;
    virtual KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& bugfix, int& build) = 0;
    // fan and sensor are 1-based.
    virtual KVAPI_RESULT GetFanSpeed(int fan, int& rpm) = 0;
    virtual KVAPI_RESULT GetFailsafeAlive(int port, int& alive) = 0;
    virtual KVAPI_RESULT GetFailsafeConfig(int port, int& enable, int& timeout) = 0;
    virtual KVAPI_RESULT GetTemperature(int sensor, int& value) = 0;
    // status: 0x1 1PPS present, 0x2 GPS synchronised; error: 0x1 GPS errors, 0x2 10 MHz out of range,
    // 0x4 no 10 MHz reference.
    virtual KVAPI_RESULT GetGpsStatus(int& status, int& error) = 0;
    // The nanoseconds within the current GPS second.
    virtual KVAPI_RESULT GetGpsTime(int& value) = 0;
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1,
                                     int64_t& param2) = 0;
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1) = 0;
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue) = 0;
    virtual KVAPI_RESULT GetIoConfig(int port, int group, int& value) = 0;
    virtual KVAPI_RESULT GetRefClkCnt(int64_t& ticks) = 0;
    virtual KVAPI_RESULT GetRefClkCnt32(int& ticks) = 0;
    virtual KVAPI_RESULT LedControl(int state) = 0;
    virtual KVAPI_RESULT ApplyGenlockToOutputs(int port) = 0;
    // Whether a port can be taken.
    virtual KVAPI_RESULT ProbePort(int port) = 0;
    // Property getters. For the device's own table pass type number -1, selector -1, hardware revision
    // 0, firmware version 0 and variant -1. The output is cleared first.
    virtual KVAPI_RESULT GetPropertyBool(const char* name, int port, bool& value, int typeNumber, int selector,
                                         int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyUInt(const char* name, int port, uint32_t& value, int typeNumber, int selector,
                                         int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyUInt8(const char* name, int port, uint8_t& value, int typeNumber, int selector,
                                          int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyUInt16(const char* name, int port, uint16_t& value, int typeNumber,
                                           int selector, int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyUInt32(const char* name, int port, uint32_t& value, int typeNumber,
                                           int selector, int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyUInt64(const char* name, int port, uint64_t& value, int typeNumber,
                                           int selector, int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyInt(const char* name, int port, int32_t& value, int typeNumber, int selector,
                                        int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyInt8(const char* name, int port, int8_t& value, int typeNumber, int selector,
                                         int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyInt16(const char* name, int port, int16_t& value, int typeNumber, int selector,
                                          int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyInt32(const char* name, int port, int32_t& value, int typeNumber, int selector,
                                          int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyInt64(const char* name, int port, int64_t& value, int typeNumber, int selector,
                                          int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT GetPropertyString(const char* name, int port, char* buffer, int& length, int typeNumber,
                                           int selector, int hwRevision, int fwVersion, int fwVariant) = 0;
    virtual KVAPI_RESULT SetFailsafeAlive(int port) = 0;
    virtual KVAPI_RESULT SetFailsafeConfig(int port, int enable, int timeout) = 0;
    virtual KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) = 0;
    // Called by nothing; kept so the order stays the families' order.
    virtual KVAPI_RESULT Reserved71() = 0;
    virtual KVAPI_RESULT Reserved72() = 0;
    virtual KVAPI_RESULT ApplyGenlockToSubDevices() = 0;
    // VPD. Keywords are 2 to 15 characters; "VPDID" reads the identification string.
    virtual KVAPI_RESULT VpdDelete(const char* keyword) = 0;
    virtual KVAPI_RESULT VpdRead(const char16_t* keyword, char16_t* text) = 0;
    virtual KVAPI_RESULT VpdRead(const char* keyword, char* buffer64) = 0;
    virtual KVAPI_RESULT VpdRead(const char* keyword, char* buffer, int& size) = 0;
    virtual KVAPI_RESULT VpdRead(const char16_t* keyword, char* buffer, int& size) = 0;
    virtual KVAPI_RESULT VpdWrite(const char16_t* keyword, const char16_t* text) = 0;
    virtual KVAPI_RESULT VpdWrite(const char* keyword, const char* text) = 0;
    virtual KVAPI_RESULT VpdWrite(const char* keyword, const char* data, int length) = 0;
    virtual KVAPI_RESULT VpdWrite(const char16_t* keyword, const char* data, int length) = 0;
    virtual KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) = 0;
    // Also completes an aborted request.
    virtual KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT HasCapability(int capability, int port, bool& present) = 0;
    virtual KVAPI_RESULT Reserved88() = 0;
    virtual KVAPI_RESULT Reserved89() = 0;
    virtual KVAPI_RESULT MirrorIoStdToSubPorts(const IoConfigItem* items, int count) = 0;
};
