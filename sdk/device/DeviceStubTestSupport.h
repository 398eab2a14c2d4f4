/*
 * Supplies default bodies for the IDevice operations, so that a test's device class can stay
 * short. The bodies share no state and do not call one another: overriding one operation changes
 * no other answer, and operations that belong together have to be overridden together. Operations
 * that report KVAPI_E_NOT_SUPPORTED leave their output arguments untouched, so a caller that
 * ignores the result reads back its own initial values. The bodies leave named parameters unused,
 * which is why that warning is switched off around the class and restored after it.
 */
#pragma once
// A device object that answers every operation as not supported (and the queries with 0, false or
// nothing): tests derive from it and give bodies only to what they use.

#include "device/IDevice.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

// With override on the bodies, a signature changed in IDevice stops the build here instead of
// leaving a stale function behind. A derived class that overrides one overload of GetIoConfig,
// VpdRead or VpdWrite hides the others for calls through its own type; calls through IDevice still
// reach them.
class DeviceStub : public IDevice {
public:
    // No references are counted, and Release deletes nothing. The test owns the object and decides
    // how long it lives; a test about lifetime needs its own pair of bodies.
    int AddRef() override { return 0; }
    int Release() override { return 0; }
    // Zero is also the category that the fake scan of family 0 writes into descriptors, so a test
    // that tells categories apart should override this.
    int Category() override { return 0; }
    int FirmwareTypeNumber() override { return 0; }
    // Differs from Device, which holds -1 for the firmware version, type number and serial until
    // its family has identified it.
    int FirmwareVersion() override { return 0; }
    int FirmwareVariant() override { return 0; }
    int GetFirmwarePackageVersion() override { return 0; }
    int GetFirmwareStatus() override { return 0; }
    // Agrees with HasSubPorts below; a test that returns sub-ports here has to make that one true
    // as well.
    std::vector<int32_t> GetSubPorts(int port) override { return {}; }
    bool HasSubPorts(int port) override { return false; }
    // A loop over the ports runs zero times. A test that raises the counts should keep the main
    // ports within the ports, as Device does when it initialises.
    int PortCount() override { return 0; }
    int MainPortCount() override { return 0; }
    int GetHwFuncCount() override { return 0; }
    int TypeNumber() override { return 0; }
    int SubType() override { return 0; }
    // Code that divides by the clock frequency needs an override, since an integer division by
    // this 0 is undefined.
    int RefClkFreq() override { return 0; }
    int64_t Serial() override { return 0; }
    // Code that fetches the HAL and calls it needs an override here.
    IKvHal* GetHal() override { return nullptr; }
    // Matches the null core proxy below: a device without function blocks has none to offer.
    bool HasFunctionBlocks() override { return false; }
    KvProxyCORE* GetCoreProxy() override { return nullptr; }
    KvProxy* GetRebootAf(const char* name) override { return nullptr; }
    KvProxy* GetFlashAf(const char* name) override { return nullptr; }
    // The one body that writes to its argument. Capabilities left in the caller's object are
    // cleared, and the returned reference is that same object, so it lives as long as the caller's
    // variable.
    KvCaps& GetPortCaps(KvCaps& caps, int port) override { (void)port; caps = KvCaps{}; return caps; }
    // An error, not KVAPI_OK: code that insists on a good firmware state stops at this stub until
    // the test overrides it.
    KVAPI_RESULT CheckFirmwareState() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ResetGpsErrors() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDvbCarrierId(int port, uint64_t& id) override { return KVAPI_E_NOT_SUPPORTED; }
    // The pointer behind device is not set to null, so a caller should initialise it before it
    // looks at it.
    KVAPI_RESULT OpenInstance(IDevice** device, int flags) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DetectIoStd(int port, int& value, int& subValue) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DetectVidStd(int port, KvDetVidStdEx& detected) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SubscribeEvents(int mask) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT UnsubscribeEvents() override { return KVAPI_E_NOT_SUPPORTED; }
    // Does not call InitFamily; a test that overrides only the family step still sees Init fail.
    KVAPI_RESULT Init() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT InitFamily() override { return KVAPI_E_NOT_SUPPORTED; }
    // Independent of GetAttribute below, so a test that reads attributes both ways needs two
    // bodies.
    KVAPI_RESULT GetAttributeForPars(int port, int attribute, const ModParSet& pars, int& value) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetAttribute(int port, int attribute, int& value) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDeviceProperty(int kind, int& value) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDescriptor(KvDeviceDesc& desc) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& bugfix, int& build) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFanSpeed(int fan, int& rpm) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFailsafeAlive(int port, int& alive) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFailsafeConfig(int port, int& enable, int& timeout) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetTemperature(int sensor, int& value) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGpsStatus(int& status, int& error) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGpsTime(int& value) override { return KVAPI_E_NOT_SUPPORTED; }
    // The four overloads do not forward to one another. Overriding the two-value form, for
    // example, leaves a caller of the one-value form with KVAPI_E_NOT_SUPPORTED.
    KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1, int64_t& param2) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetIoConfig(int port, int group, int& value) override { return KVAPI_E_NOT_SUPPORTED; }
    // The 64-bit and the 32-bit counter are separate too; a simulated clock has to serve both if
    // both are read.
    KVAPI_RESULT GetRefClkCnt(int64_t& ticks) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRefClkCnt32(int& ticks) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT LedControl(int state) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ApplyGenlockToOutputs(int port) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ProbePort(int port) override { return KVAPI_E_NOT_SUPPORTED; }
    // The typed reads are separate although some share a value type: GetPropertyInt and
    // GetPropertyInt32 both fill an int32_t, yet a body for one does not answer for the other.
    // Override the form that the code under test calls.
    KVAPI_RESULT GetPropertyBool(const char* name, int port, bool& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt(const char* name, int port, uint32_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt8(const char* name, int port, uint8_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt16(const char* name, int port, uint16_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt32(const char* name, int port, uint32_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt64(const char* name, int port, uint64_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt(const char* name, int port, int32_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt8(const char* name, int port, int8_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt16(const char* name, int port, int16_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt32(const char* name, int port, int32_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt64(const char* name, int port, int64_t& value, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    // The buffer does not even get a terminating zero, so it must not be read as a string after
    // this failure.
    KVAPI_RESULT GetPropertyString(const char* name, int port, char* buffer, int& length, int typeNumber, int selector, int hwRevision, int fwVersion, int fwVariant) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetFailsafeAlive(int port) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetFailsafeConfig(int port, int enable, int timeout) override { return KVAPI_E_NOT_SUPPORTED; }
    // The items are not looked at, so a null pointer or a zero count gets the same answer as a
    // full list.
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved71() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved72() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ApplyGenlockToSubDevices() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdDelete(const char* keyword) override { return KVAPI_E_NOT_SUPPORTED; }
    // The character type of the arguments picks the overload: a plain literal reaches the char
    // forms, a literal with the u prefix the char16_t forms. The forms without a size give the
    // callee no way to learn how large the buffer is.
    KVAPI_RESULT VpdRead(const char16_t* keyword, char16_t* text) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdRead(const char* keyword, char* buffer64) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdRead(const char* keyword, char* buffer, int& size) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdRead(const char16_t* keyword, char* buffer, int& size) override { return KVAPI_E_NOT_SUPPORTED; }
    // As with reading, text and counted data are separate overloads; a test that records writes
    // has to cover the form in use.
    KVAPI_RESULT VpdWrite(const char16_t* keyword, const char16_t* text) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdWrite(const char* keyword, const char* text) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdWrite(const char* keyword, const char* data, int length) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdWrite(const char16_t* keyword, const char* data, int length) override { return KVAPI_E_NOT_SUPPORTED; }
    // No request is started, so nothing will complete later and the waits below return at once.
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override { return KVAPI_E_NOT_SUPPORTED; }
    // The index stays as it was, so it names no finished request.
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override { return KVAPI_E_NOT_SUPPORTED; }
    // Does not consult GetPortCaps. Device reports an absent capability as KVAPI_OK with present
    // false, whereas here the call itself fails and present keeps its old value.
    KVAPI_RESULT HasCapability(int capability, int port, bool& present) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved88() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved89() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT MirrorIoStdToSubPorts(const IoConfigItem* items, int count) override { return KVAPI_E_NOT_SUPPORTED; }
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
