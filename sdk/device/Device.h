/*
 * Declares the abstract class that sits between the two device interfaces and the card families.
 * The short getters answer inline from cached members or with constants, so they cost no driver
 * call, and the protected fields are how a family hands its identity values to them. Construction
 * only stores the category and the HAL; Init and the family's InitFamily fill in the rest. Until
 * then the getters return the member defaults, which are -1 for the serial, type and firmware
 * numbers and 0 for port counts, sub-type and reference clock. A family has to supply
 * OpenInstance, InitFamily, Reboot and VpdFormat before an object can be created.
 */
#pragma once
// The implementation base of every device object: one per opened card or device, whatever its
// family. It owns the device's HAL, caches the identity, port counts, sub-ports and port
// capabilities that Init reads, and gives the device-level operations of IDevice and IDeviceInt,
// forwarding to the HAL where the device has one.
//
// Block-based cards, which have a core function-block proxy in place of a HAL, come with their own
// family; until then a device without a HAL answers KVAPI_E_NOT_SUPPORTED wherever one is needed.
//
// No lock: the cached identity and capabilities are written only by Init, before the object is
// shared, and the HAL serialises driver access. AddRef and Release are atomic.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "device/IDevice.h"
#include "device/IDeviceInt.h"

#include <kvapi/KvIoConfigList.h>

// A forward declaration is enough because this header only stores and returns pointers to the
// type. Code that calls through HalInt needs the full definition.
class IKvHalInt;

// The two interfaces are separate base subobjects, which may lie at different addresses inside one
// Device. Convert between them with the language's own conversions or casts; reinterpreting a raw
// pointer would call through the wrong table.
class Device : public IDevice, public IDeviceInt {
public:
    // The HAL (may be null) is owned from here on. The reference count starts at 1.
    Device(int category, IKvHal* hal);
    // Virtual, so deleting through a Device pointer runs the family's destructor first. By the
    // time this one runs the family part is gone, and a virtual call made here reaches Device's
    // own version.
    ~Device() override;
    // A copy would hold the same HAL pointer next to a reference count of its own, so two objects
    // would both believe they own one HAL.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // --- IDevice ---------------------------------------------------------------------------------------
    int AddRef() override;
    // The initial count of 1 belongs to whoever created the object. That creator owes one Release
    // without a matching AddRef, and every further holder pairs the two.
    int Release() override;
    int Category() override { return m_Category; }
    int FirmwareTypeNumber() override { return m_FirmwareTypeNumber; }
    int FirmwareVersion() override { return m_FirmwareVersion; }
    int FirmwareVariant() override { return m_FirmwareVariant; }
    int GetFirmwarePackageVersion() override { return -1; }
    int GetFirmwareStatus() override { return -1; }
    // The list comes back by value, so the caller has a copy of its own and cannot change the
    // cached one through it.
    std::vector<int32_t> GetSubPorts(int port) override;
    bool HasSubPorts(int port) override;
    int PortCount() override { return m_NumPorts; }
    int MainPortCount() override { return m_NumMainPorts; }
    // A constant, not a cached value: a family with more than one hardware function has to
    // override it.
    int GetHwFuncCount() override { return 1; }
    int TypeNumber() override { return m_TypeNumber; }
    int SubType() override { return m_SubType; }
    int RefClkFreq() override { return m_RefClkFreq; }
    int64_t Serial() override { return m_Serial; }
    // The pointer is lent, not given: no reference is taken for the caller here, so it is good
    // only while this device keeps its HAL. It is null for a device built without one.
    IKvHal* GetHal() override { return m_pHal; }
    // Asks the virtual GetCoreProxy and keeps no flag of its own, so a family that overrides
    // GetCoreProxy changes both answers together. With the default below, the result is false.
    bool HasFunctionBlocks() override { return GetCoreProxy() != nullptr; }
    KvProxyCORE* GetCoreProxy() override { return nullptr; }
    KvProxy* GetRebootAf(const char* name) override;
    KvProxy* GetFlashAf(const char* name) override;
    KvCaps& GetPortCaps(KvCaps& caps, int port) override;
    KVAPI_RESULT CheckFirmwareState() override;
    KVAPI_RESULT ResetGpsErrors() override;
    KVAPI_RESULT GetDvbCarrierId(int port, uint64_t& id) override;
    // Left pure because Device is abstract and cannot create another object of its own class; only
    // a family knows the concrete type to build.
    KVAPI_RESULT OpenInstance(IDevice** device, int flags) override = 0;
    KVAPI_RESULT DetectIoStd(int port, int& value, int& subValue) override;
    KVAPI_RESULT DetectVidStd(int port, KvDetVidStdEx& detected) override;
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override;
    KVAPI_RESULT SubscribeEvents(int mask) override;
    KVAPI_RESULT UnsubscribeEvents() override;
    // Set-up is a step apart from construction because it depends on the virtual InitFamily. A
    // virtual call made while Device's constructor runs would not reach the family's override.
    KVAPI_RESULT Init() override;
    // Fills serial, type number, firmware type number, firmware and hardware words.
    KVAPI_RESULT InitFamily() override = 0;
    KVAPI_RESULT GetAttributeForPars(int port, int attribute, const ModParSet& pars, int& value) override;
    KVAPI_RESULT GetAttribute(int port, int attribute, int& value) override;
    KVAPI_RESULT GetDeviceProperty(int kind, int& value) override;
    KVAPI_RESULT GetDescriptor(KvDeviceDesc& desc) override;
    KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& bugfix, int& build) override;
    KVAPI_RESULT GetFanSpeed(int fan, int& rpm) override;
    KVAPI_RESULT GetFailsafeAlive(int port, int& alive) override;
    KVAPI_RESULT GetFailsafeConfig(int port, int& enable, int& timeout) override;
    KVAPI_RESULT GetTemperature(int sensor, int& value) override;
    KVAPI_RESULT GetGpsStatus(int& status, int& error) override;
    KVAPI_RESULT GetGpsTime(int& value) override;
    // The four overloads differ only in how many outputs the caller takes, from value alone up to
    // param2. A family that declares just one GetIoConfig hides the others for calls made through
    // its own type, unless it adds a using-declaration.
    KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1,
                             int64_t& param2) override;
    KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1) override;
    KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue) override;
    KVAPI_RESULT GetIoConfig(int port, int group, int& value) override;
    KVAPI_RESULT GetRefClkCnt(int64_t& ticks) override;
    KVAPI_RESULT GetRefClkCnt32(int& ticks) override;
    KVAPI_RESULT LedControl(int state) override;
    KVAPI_RESULT ApplyGenlockToOutputs(int port) override;
    KVAPI_RESULT ProbePort(int port) override;
    // The typed getters share one argument order and differ in the type of value. The output is a
    // non-const reference, so the caller's variable must have exactly that type; an int cannot
    // receive a uint8_t property.
    KVAPI_RESULT GetPropertyBool(const char* name, int port, bool& value, int typeNumber, int selector,
                                 int hwRevision, int fwVersion, int fwVariant) override;
    // GetPropertyUInt and GetPropertyUInt32 both write a uint32_t, just as GetPropertyInt and
    // GetPropertyInt32 both write an int32_t, so these pairs differ in name only.
    KVAPI_RESULT GetPropertyUInt(const char* name, int port, uint32_t& value, int typeNumber, int selector,
                                 int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyUInt8(const char* name, int port, uint8_t& value, int typeNumber, int selector,
                                  int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyUInt16(const char* name, int port, uint16_t& value, int typeNumber, int selector,
                                   int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyUInt32(const char* name, int port, uint32_t& value, int typeNumber, int selector,
                                   int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyUInt64(const char* name, int port, uint64_t& value, int typeNumber, int selector,
                                   int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyInt(const char* name, int port, int32_t& value, int typeNumber, int selector,
                                int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyInt8(const char* name, int port, int8_t& value, int typeNumber, int selector,
                                 int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyInt16(const char* name, int port, int16_t& value, int typeNumber, int selector,
                                  int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyInt32(const char* name, int port, int32_t& value, int typeNumber, int selector,
                                  int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT GetPropertyInt64(const char* name, int port, int64_t& value, int typeNumber, int selector,
                                  int hwRevision, int fwVersion, int fwVariant) override;
    // length is a reference, so it needs a variable, not a literal, and its value may differ after
    // the call.
    KVAPI_RESULT GetPropertyString(const char* name, int port, char* buffer, int& length, int typeNumber,
                                   int selector, int hwRevision, int fwVersion, int fwVariant) override;
    KVAPI_RESULT SetFailsafeAlive(int port) override;
    KVAPI_RESULT SetFailsafeConfig(int port, int enable, int timeout) override;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override;
    KVAPI_RESULT Reserved71() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved72() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ApplyGenlockToSubDevices() override;
    KVAPI_RESULT VpdDelete(const char* keyword) override;
    // This overload carries no size in either direction, so only the caller can make sure that
    // text has enough room.
    KVAPI_RESULT VpdRead(const char16_t* keyword, char16_t* text) override;
    KVAPI_RESULT VpdRead(const char* keyword, char* buffer64) override;
    KVAPI_RESULT VpdRead(const char* keyword, char* buffer, int& size) override;
    KVAPI_RESULT VpdRead(const char16_t* keyword, char* buffer, int& size) override;
    KVAPI_RESULT VpdWrite(const char16_t* keyword, const char16_t* text) override;
    // Without a length argument the end of text has to be marked by a terminating null. Use the
    // overload with length for data that has none.
    KVAPI_RESULT VpdWrite(const char* keyword, const char* text) override;
    KVAPI_RESULT VpdWrite(const char* keyword, const char* data, int length) override;
    KVAPI_RESULT VpdWrite(const char16_t* keyword, const char* data, int length) override;
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) override;
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override;
    // Two answers travel separately: the result code tells whether the question could be answered,
    // and present holds the answer. Look at present only after a successful result.
    KVAPI_RESULT HasCapability(int capability, int port, bool& present) override;
    KVAPI_RESULT Reserved88() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved89() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT MirrorIoStdToSubPorts(const IoConfigItem* items, int count) override;

    // --- IDeviceInt ------------------------------------------------------------------------------------
    KVAPI_RESULT Reserved1() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DebugLockQuery() override;
    KVAPI_RESULT DebugLockRequest() override;
    KVAPI_RESULT IpPhyGet8(int a, int code, int64_t& value) override;
    KVAPI_RESULT IpPhyGet6(int a, int value, int& result) override;
    KVAPI_RESULT GetTable(int port, const char* name, int maxRows, PropertyTableRow* rows, int& count) override;
    // A lock that was obtained has to be given back with I2CUnlock for the same port.
    KVAPI_RESULT I2CLock(int port, int timeoutMs) override;
    KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) override;
    KVAPI_RESULT I2CUnlock(int port) override;
    KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) override;
    KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                              uint8_t* buffer, int readLength) override;
    KVAPI_RESULT Reboot(int value) override = 0;
    KVAPI_RESULT DebugRegisterCmd(const uint8_t* command, int length, uint8_t* reply, int& replyLength) override;
    KVAPI_RESULT ReadRegisters(int first, int count, uint32_t* values, int port) override;
    KVAPI_RESULT ReadSubDvcRegister(int offset, uint32_t& value, int subDevice) override;
    KVAPI_RESULT ReadRegister(int address, uint32_t& value) override;
    // pairs needs room for count records. They are of the type WriteRegisterList takes, so a list
    // that was read can be handed back to it.
    KVAPI_RESULT ReadRegisterList(const uint32_t* addresses, int count, RegisterWrite* pairs, int port) override;
    KVAPI_RESULT ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value,
                                         int subDevice) override;
    KVAPI_RESULT ReadRegisterField(int address, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value,
                                          int subDevice) override;
    KVAPI_RESULT WriteRegisterField(int address, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT WriteSubDvcRegister(int offset, uint32_t value, int subDevice) override;
    KVAPI_RESULT WriteRegister(int address, uint32_t value) override;
    KVAPI_RESULT WriteRegisterList(const RegisterWrite* pairs, int count, int port) override;
    KVAPI_RESULT IpPhySet7(int a, int b, int c) override;
    KVAPI_RESULT VpdDeleteRo(const char* keyword, int port) override;
    KVAPI_RESULT VpdFormat(int typeNumber, bool withExtension, int port) override = 0;
    KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) override;
    KVAPI_RESULT VpdWriteId(const char* text, bool flag, int port) override;
    KVAPI_RESULT VpdWriteRo(const char* keyword, const char* data, int length, bool flag, int port) override;
    // A call with four arguments picks this overload. Passing a length as the third one would
    // compile and turn into flag: a length of 5 becomes true, and the text is then taken without
    // any length.
    KVAPI_RESULT VpdWriteRo(const char* keyword, const char* text, bool flag, int port) override;
    KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) override;
    KVAPI_RESULT VpdReadSection(int section, const char* keyword, char* buffer, int& size) override;
    KVAPI_RESULT VpdWriteSection(int section, const char* keyword, const char* data, int length, int mode) override;

protected:
    // The HAL's internal interface, null without a HAL.
    IKvHalInt* HalInt() const { return m_pHalInt; }

    // The family sets these in InitFamily (Init resets them first).
    int32_t m_FirmwareVersion = -1;
    int32_t m_FirmwareVariant = -1;
    int32_t m_FirmwarePackageVersion = -1;
    int32_t m_FirmwareState = -1; // 4 tainted, 5 obsolete
    uint8_t m_FwInfo[20] = {};
    int32_t m_HwRevision = -1;
    int64_t m_Serial = -1;
    int32_t m_TypeNumber = -1;
    int32_t m_FirmwareTypeNumber = -1;
    // Starts at 0, unlike its neighbours, so an unset sub-type cannot be told from a real sub-type
    // 0.
    int32_t m_SubType = 0;

private:
    // Guards indexing by port. With m_NumPorts at 4, ports 0 to 3 pass while 4 and -1 fail. Before
    // the count is set it is 0, so no port passes. A method that gives -1 a meaning of its own has
    // to handle it before this check.
    bool PortInRange(int port) const { return port >= 0 && port < m_NumPorts; }
    const KvCaps& CapsOf(int port) const;
    KVAPI_RESULT InitPorts();
    KVAPI_RESULT InitSubPorts();
    KVAPI_RESULT InitPortCapabilities();
    // As a template, its definition must be visible wherever it is instantiated, so the getters
    // that use it belong in the same source file. It takes a valueType where the public getters
    // have no such argument, and it takes no selector.
    template <typename T>
    KVAPI_RESULT GetNumericProperty(const char* name, int port, T& value, int valueType, int typeNumber,
                                    int hwRevision, int fwVersion, int fwVariant);
    KVAPI_RESULT DeviceIntProperty(const char* name, int& value);
    KVAPI_RESULT CountInputsOutputs(KvDeviceDesc& desc);
    // Has the same arguments as the public VpdReadSection. The VpdRead overloads carry no section,
    // so one has to be chosen for them before a call to this.
    KVAPI_RESULT ReadVpd(int section, const char* keyword, char* buffer, int& size);
    KVAPI_RESULT WriteVpd(int section, const char* keyword, const char* data, int length, int mode, int port);
    // The vector carries its own size, so a caller needs no buffer length in advance.
    KVAPI_RESULT ReadVpdItem(const char* keyword, std::vector<char>& item);
    int VpdItemLimit(const char* keyword) const;

    const int32_t m_Category;
    // The pointer is const, not the HAL behind it: the device stays tied to one HAL for life,
    // while calls that change the HAL's state remain possible.
    IKvHal* const m_pHal;
    // Members are initialised in the order they are declared, so this one may be derived from
    // m_pHal in the constructor. Swapping the two lines would make it read a pointer not yet set.
    IKvHalInt* const m_pHalInt;
    std::atomic<int> m_RefCount{1};
    int32_t m_NumPorts = 0;
    int32_t m_NumMainPorts = 0;
    // An inner vector has the type GetSubPorts returns for one port.
    std::vector<std::vector<int32_t>> m_SubPorts;
    // Resizing or refilling this vector invalidates references to its elements, so none may be
    // kept across Init.
    std::vector<KvCaps> m_PortCaps;
    int32_t m_RefClkFreq = 0;
    int32_t m_VpdMaxStdItemLen = 0;
    int32_t m_VpdMaxItemLen = 0;
};
