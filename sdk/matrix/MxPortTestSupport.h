/*
 * Stands in for a card wherever code under test takes an IDevice. A test sets it up through
 * builders that return the object and can be chained, and the code under test then reads the same
 * data through the overridden queries. Builders count ports from 1 and queries from 0. The
 * reference counts are atomic, while the configured data has no lock, so it should be complete
 * before other threads read it.
 */
#pragma once
// A device double for the Matrix port and engine tests: ports with chosen capabilities, a serial
// number, internal ports linked to a port, the IO standard of each port and the block-based answer.
// It counts its references and never deletes itself, so a test can check that every reference taken
// was given back.

#include <atomic>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "device/IDevice.h"

// Whoever creates the double owns it, usually as a local variable. It has to outlive every list
// that holds a reference on it, since the last Release frees nothing.
class MxTestDevice : public IDevice
{
public:
    // numPorts ports without capabilities; the creator holds the first reference.
    MxTestDevice(int64_t serial, int numPorts, bool blockBased = false);

    // Builders (ports are 1-based here, as in port lists).
    MxTestDevice& Caps(int port, const std::vector<int>& caps);
    // Overwrites the set of each port, so call it before Caps gives a single port something
    // different.
    MxTestDevice& AllPortsCaps(const std::vector<int>& caps);
    // Replaces earlier links of the port. The linked numbers are kept and returned as given,
    // 1-based, although the port itself is shifted.
    MxTestDevice& SubPorts(int port, std::vector<int32_t> linked);
    // Sets the pair that GetIoConfig returns for the port; until then that query is refused.
    MxTestDevice& IoStd(int port, int value, int subValue);

    // References above the creator's one.
    int ExtraRefs() const { return m_Refs.load() - 1; }
    // Only ever grows. It tells a balanced device, where ExtraRefs is 0 again, from one nobody
    // took a reference on.
    int AddRefCalls() const { return m_AddRefs.load(); }

    // Returns the new count, which is 2 for the first reference beyond the creator's.
    int AddRef() override;
    // Returns the count left after the call. Reaching 0 has no further effect.
    int Release() override;
    // The size given to the constructor, which no builder changes.
    int PortCount() override { return static_cast<int>(m_Caps.size()); }
    // Port lists compare devices by this number, so two doubles with the same serial pass as one
    // device.
    int64_t Serial() override { return m_Serial; }
    // Fixed at construction. Validation depends on it: a single 12G link without companions fails
    // on its count of ports when this is false, but gets as far as the capability check when it is
    // true.
    bool HasFunctionBlocks() override { return m_BlockBased; }
    // Here port is 0-based: what Caps(1, ...) stored is read with 0. Fills the caller's object and
    // returns it.
    KvCaps& GetPortCaps(KvCaps& caps, int port) override;
    // Returns a copy, empty for a port without links.
    std::vector<int32_t> GetSubPorts(int port) override;
    // Derived from GetSubPorts, so the two answers cannot disagree.
    bool HasSubPorts(int port) override { return !GetSubPorts(port).empty(); }
    // Answers for group 1 only, and only for ports set with IoStd; otherwise value and subValue
    // stay as they were.
    KVAPI_RESULT GetIoConfig(int port, int group, int& value, int& subValue) override;

    // Everything else answers as a device that offers nothing.
    int Category() override { return 0; }
    int FirmwareTypeNumber() override { return 0; }
    int FirmwareVersion() override { return 0; }
    int FirmwareVariant() override { return 0; }
    int GetFirmwarePackageVersion() override { return 0; }
    int GetFirmwareStatus() override { return 0; }
    int MainPortCount() override { return 0; }
    int GetHwFuncCount() override { return 0; }
    // Zero lies outside the range 300 to 399 that MxPreProcess refuses as USB devices.
    int TypeNumber() override { return 0; }
    int SubType() override { return 0; }
    int RefClkFreq() override { return 0; }
    // No hardware layer stands behind the double, so code that needs one cannot be run against it.
    IKvHal* GetHal() override { return nullptr; }
    KvProxyCORE* GetCoreProxy() override { return nullptr; }
    KvProxy* GetRebootAf(const char*) override { return nullptr; }
    KvProxy* GetFlashAf(const char*) override { return nullptr; }
    // The refusals from here on leave their output arguments untouched, so a caller has to look at
    // the result before using them.
    KVAPI_RESULT CheckFirmwareState() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ResetGpsErrors() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDvbCarrierId(int, uint64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT OpenInstance(IDevice**, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DetectIoStd(int, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DetectVidStd(int, KvDetVidStdEx&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl*, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SubscribeEvents(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT UnsubscribeEvents() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Init() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT InitFamily() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetAttributeForPars(int, int, const ModParSet&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetAttribute(int, int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDeviceProperty(int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDescriptor(KvDeviceDesc&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDriverVersion(int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFanSpeed(int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFailsafeAlive(int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFailsafeConfig(int, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetTemperature(int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGpsStatus(int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGpsTime(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    // These overloads refuse even for a port set with IoStd; only the form with a group, a value
    // and a sub-value reads that data.
    KVAPI_RESULT GetIoConfig(int, int, int&, int&, int64_t&, int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetIoConfig(int, int, int&, int&, int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetIoConfig(int, int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRefClkCnt(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRefClkCnt32(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT LedControl(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ApplyGenlockToOutputs(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ProbePort(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyBool(const char*, int, bool&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt(const char*, int, uint32_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt8(const char*, int, uint8_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt16(const char*, int, uint16_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt32(const char*, int, uint32_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyUInt64(const char*, int, uint64_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt(const char*, int, int32_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt8(const char*, int, int8_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt16(const char*, int, int16_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt32(const char*, int, int32_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyInt64(const char*, int, int64_t&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPropertyString(const char*, int, char*, int&, int, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetFailsafeAlive(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetFailsafeConfig(int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    // MxPreProcess sets the port direction through this call first, so attaching a port of this
    // double ends in KVAPI_E_NO_SUCH_INPUT.
    KVAPI_RESULT SetIoConfig(const IoConfigItem*, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved71() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved72() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ApplyGenlockToSubDevices() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdDelete(const char*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdRead(const char16_t*, char16_t*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdRead(const char*, char*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdRead(const char*, char*, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdRead(const char16_t*, char*, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdWrite(const char16_t*, const char16_t*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdWrite(const char*, const char*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdWrite(const char*, const char*, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT VpdWrite(const char16_t*, const char*, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>&, int*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl*) override { return KVAPI_E_NOT_SUPPORTED; }
    // Refuses even for capabilities given with Caps; those can be read through GetPortCaps only.
    KVAPI_RESULT HasCapability(int, int, bool&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved88() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved89() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT MirrorIoStdToSubPorts(const IoConfigItem*, int) override { return KVAPI_E_NOT_SUPPORTED; }

private:
    int64_t m_Serial;
    bool m_BlockBased;
    // Its size is also the port count, and thereby the range check in GetPortCaps.
    std::vector<KvCaps> m_Caps;                         // 0-based
    // A port without an entry has no links.
    std::map<int, std::vector<int32_t>> m_SubPorts;    // 0-based port -> 1-based linked ports
    std::map<int, std::pair<int, int>> m_IoStd;        // 0-based port -> IOSTD value, sub-value
    // Starts with the creator's reference. A value below 1 means more releases than references
    // taken, and ExtraRefs then turns negative.
    std::atomic<int> m_Refs{1};
    // Raised by AddRef and never lowered.
    std::atomic<int> m_AddRefs{0};
};
