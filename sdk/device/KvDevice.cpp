/*
 * Gives programs one object for a device of any family, on top of the device object that a scan
 * hands over. An attach runs a scan and keeps the reference found until Detach; in between, calls
 * are forwarded to that device, many port operations after a check of firmware state and port
 * range. Operations of a single family are reached by a dynamic_cast to its interface. Ports are
 * 1-based for the caller and mostly 0-based for the device. The object also caches the device and
 * port descriptors and owns its event subscriptions, which have to go before the device.
 */
#include <kvapi/KvDevice.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/IoConfigTable.h"
#include "core/IpAddr.h"
#include "device/DeviceScanAll.h"
#include "device/IDevice.h"
#include "device/IKvHal.h"
#include "device/IKvaDevice.h"
#include "device/IKveDevice.h"
#include "device/IKvuDevice.h"
#include "device/KvEventWatcher.h"
#include "device/TarvoAudioSelector.h"
#include "os/IXpNetwork.h"

namespace {

// Network devices have serial numbers of their own range; only a serial inside it is worth asking
// their (slow, networked) scan about.
constexpr int64_t kNetworkSerialFirst = 3600000000;
// Counts from the first serial, so the range includes 3699999999.
constexpr uint64_t kNetworkSerialSpan = 99999999;

bool IsNetworkSerial(int64_t serial)
{
    // One comparison covers both ends, because a serial below the range wraps to a huge unsigned
    // value: 3599999999 gives -1, which becomes 2^64 - 1, while 3600000000 gives 0.
    return static_cast<uint64_t>(serial - kNetworkSerialFirst) <= kNetworkSerialSpan;
}

// The display name of a network device fits 15 characters and the NUL.
constexpr int kDisplayNameRoom = 16;
constexpr int kMaxWideKeyword = 15;

// Runs one family's scan in a find mode. A family without a registered scan has no devices.
KVAPI_RESULT FindInFamily(KvDeviceFamily family, DeviceScanRequest request, IDevice** found)
{
    const DeviceFamilyScanFn scan = GetDeviceFamilyScan(family);
    if (scan == nullptr)
        return KVAPI_E_NO_SUCH_DEVICE;
    // The request is passed by value, so setting found here leaves the caller's copy as it was and
    // it can be used again for a second family.
    request.found = found;
    int count = 0;
    int typeCounter = 0;
    return scan(request, count, typeCounter);
}

// The order matters: an IP port is reported as IP whatever its direction, and a port with both
// directions counts as an output here. GetPortType asks for the configured direction when both are
// present.
int StaticPortType(const KvCaps& caps)
{
    if (caps.Has(KVAPI_CAP_IP))
        return KVAPI_PORTTYPE_IP;
    if (caps.Has(KVAPI_CAP_OUTPUT))
        return KVAPI_PORTTYPE_OUTPUT;
    if (caps.Has(KVAPI_CAP_INPUT))
        return KVAPI_PORTTYPE_INPUT;
    return KVAPI_PORTTYPE_DISABLED;
}

// Narrows a wide keyword or name to its low bytes; false when it holds more than max characters.
bool Narrow(const char16_t* text, char* out, int max)
{
    // out needs room for max + 1 characters. With max 15, a fifteenth character is stored at index
    // 14 and the NUL at 15; a sixteenth gives false, and out then gets no NUL from this function.
    int n = 0;
    for (; text[n] != 0; ++n) {
        if (n >= max)
            return false;
        out[n] = static_cast<char>(text[n] & 0xFF);
    }
    out[n] = 0;
    return true;
}

// Fills the IP fields of an IP port's descriptor from the adapter that carries the port's MAC.
void FillIpFields(IKvHal* hal, int port, KvPortDesc& desc)
{
    // A failure here leaves the remaining fields at the default the caller set; the descriptor is
    // still returned.
    MacAddress mac;
    if (hal == nullptr || KvapiFailed(hal->GetMacAddress(port, mac)))
        return;
    static_assert(sizeof(desc.m_MacBlock) == sizeof(MacAddress));
    // Copied before the unset test, so the block is filled in even when the rest is skipped.
    std::memcpy(desc.m_MacBlock, &mac, sizeof(MacAddress));
    if (MacIsUnset(mac.m_Mac))
        return;
    uint8_t address[16] = {};
    // The buffer has the 16 bytes of an IPv6 address; just the leading bytes that fit m_IpCfgWord
    // are kept.
    if (KvapiSucceeded(NwGetAdapterIpConfig(mac.m_Mac, 0, NW_ADDR_IPV4, address, nullptr, nullptr, nullptr)))
        std::memcpy(&desc.m_IpCfgWord, address, sizeof(desc.m_IpCfgWord));
    // slot moves on only when an item succeeds, so the addresses found lie together from index 0:
    // if item 1 fails and 2 and 3 succeed, they land in slots 0 and 1.
    int slot = 0;
    for (int item = 1; item <= 3; ++item) {
        std::memset(address, 0, sizeof(address));
        if (KvapiFailed(NwGetAdapterIpConfig(mac.m_Mac, 0, item, address, nullptr, nullptr, nullptr)))
            continue; // the next item takes the slot
        std::memcpy(desc.m_IpAddrs[slot++], address, sizeof(address));
    }
}

// Runs an operation of a family interface: KVAPI_E_NOT_ATTACHED when detached, KVAPI_E_NOT_SUPPORTED
// when the device is of another family.
template <typename Family, typename Operation>
KVAPI_RESULT WithFamily(IDevice* device, Operation&& operation)
{
    if (device == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    auto* family = dynamic_cast<Family*>(device);
    return family != nullptr ? operation(*family) : KVAPI_E_NOT_SUPPORTED;
}

} // namespace

KvDevice::KvDevice() = default;

KvDevice::~KvDevice()
{
    // Covers subscriptions and caches as well as the device; with nothing attached it has no
    // effect.
    Detach();
}

// --- identity ------------------------------------------------------------------------------------

int KvDevice::Category()
{
    // Like the other plain number getters here, answers -1 when detached, as there is no result
    // code to carry the error.
    return m_pDevice != nullptr ? m_pDevice->Category() : -1;
}

int KvDevice::FirmwareVersion()
{
    return m_pDevice != nullptr ? m_pDevice->FirmwareVersion() : -1;
}

int KvDevice::GetFirmwarePackageVersion()
{
    return m_pDevice != nullptr ? m_pDevice->GetFirmwarePackageVersion() : -1;
}

int KvDevice::GetFirmwareStatus()
{
    return m_pDevice != nullptr ? m_pDevice->GetFirmwareStatus() : -1;
}

bool KvDevice::IsAttached()
{
    return m_pDevice != nullptr;
}

int KvDevice::TypeNumber()
{
    return m_pDevice != nullptr ? m_pDevice->TypeNumber() : -1;
}

bool KvDevice::HasCaps(int port, const KvCaps& caps)
{
    if (m_pDevice == nullptr)
        return false;
    KvCaps portCaps;
    // Every requested bit has to be present. An empty caps is therefore true for an attached
    // device, and the port is not range-checked here.
    return (m_pDevice->GetPortCaps(portCaps, port - 1) & caps) == caps;
}

// A port with a fixed direction gets its type from the capabilities alone. One with the
// loop-through, double-buffer or disabled capability, or with both directions, is asked for its
// setting. That goes through GetIoConfig and so through the firmware check; a refusal there gives
// -1.
int KvDevice::GetPortType(int port)
{
    if (m_pDevice == nullptr || port < 1 || port > m_pDevice->MainPortCount())
        return -1;
    KvCaps caps;
    m_pDevice->GetPortCaps(caps, port - 1);
    const int staticType = StaticPortType(caps);
    const bool inAndOut = caps.Has(KVAPI_CAP_INPUT) && caps.Has(KVAPI_CAP_OUTPUT);
    if (!caps.Has(KVAPI_CAP_LOOPTHR) && !caps.Has(KVAPI_CAP_DBLBUF) && !caps.Has(KVAPI_CAP_DISABLED) && !inAndOut)
        return staticType;
    // The direction is configurable: what the port is now set to decides.
    int value = -1;
    int subValue = -1;
    if (KvapiFailed(GetIoConfig(port, KVAPI_IOCONFIG_IODIR, value, subValue)))
        return -1;
    switch (value) {
    case KVAPI_IOCONFIG_DISABLED:
        return KVAPI_PORTTYPE_DISABLED;
    case KVAPI_IOCONFIG_INPUT:
        return KVAPI_PORTTYPE_INPUT;
    case KVAPI_IOCONFIG_OUTPUT:
        // The sub-value refines an output: KVAPI_IOCONFIG_DBLBUF and KVAPI_IOCONFIG_LOOPTHR have
        // types of their own, and other sub-values count as a plain output.
        if (subValue == KVAPI_IOCONFIG_DBLBUF)
            return KVAPI_PORTTYPE_DBLBUF_OUTPUT;
        if (subValue == KVAPI_IOCONFIG_LOOPTHR)
            return KVAPI_PORTTYPE_LOOPTHR_OUTPUT;
        return KVAPI_PORTTYPE_OUTPUT;
    default:
        return staticType;
    }
}

// Needs an attached device, since it uses m_pDevice at once; callers test for null first. The
// firmware state comes before the range, so a card with refused firmware gives that error even for
// a wrong port.
KVAPI_RESULT KvDevice::CheckPort(int port)
{
    const KVAPI_RESULT r = m_pDevice->CheckFirmwareState();
    if (KvapiFailed(r))
        return r;
    if (port < 1 || port > m_pDevice->MainPortCount())
        return KVAPI_E_NO_SUCH_PORT;
    return KVAPI_OK;
}

// --- attach and detach ---------------------------------------------------------------------------

KVAPI_RESULT KvDevice::CompleteAttach(KVAPI_RESULT scanResult, IDevice* found)
{
    // Driver incompatibility is the one scan error passed on; the others, and a success without a
    // device, become KVAPI_E_NO_SUCH_DEVICE.
    if (scanResult == KVAPI_E_DRIVER_INCOMP || KvapiFailed(scanResult) || found == nullptr) {
        // A scan that failed yet handed a device over must not leak its reference.
        if (found != nullptr)
            found->Release();
        return scanResult == KVAPI_E_DRIVER_INCOMP ? scanResult : KVAPI_E_NO_SUCH_DEVICE;
    }
    // Takes over the reference from the scan; Detach gives it back.
    m_pDevice = found;
    // Loads m_Desc, whose firmware state decides the result below. States 5 and 4 keep the device
    // attached and give a special success code.
    Refresh();
    if (m_Desc.m_FirmwareState == 5)
        return KVAPI_OK_OBSOLETE_FW;
    if (m_Desc.m_FirmwareState == 4)
        return KVAPI_OK_TAINTED_FW;
    return scanResult;
}

KVAPI_RESULT KvDevice::AttachToSerial(int64_t serial)
{
    // Tested before the scan, so a second attach cannot replace the device and lose its reference.
    if (m_pDevice != nullptr)
        return KVAPI_E_ATTACHED;
    IDevice* found = nullptr;
    int count = 0;
    const KVAPI_RESULT r = DeviceScanAll(KV_SCAN_BY_SERIAL, 0, 0, &count, nullptr, &found, -1, -1, -1, 0, serial,
                                         nullptr, 0, IsNetworkSerial(serial), false, 0);
    return CompleteAttach(r, found);
}

KVAPI_RESULT KvDevice::AttachToType(int typeNumber, int index)
{
    if (m_pDevice != nullptr)
        return KVAPI_E_ATTACHED;
    IDevice* found = nullptr;
    int count = 0;
    const KVAPI_RESULT r = DeviceScanAll(KV_SCAN_BY_TYPE, 0, 0, &count, nullptr, &found, -1, -1, typeNumber, index,
                                         -1, nullptr, 0, false, false, 0);
    return CompleteAttach(r, found);
}

KVAPI_RESULT KvDevice::AttachToSlot(int pciBus, int slot)
{
    if (m_pDevice != nullptr)
        return KVAPI_E_ATTACHED;
    DeviceScanRequest request;
    request.mode = KV_SCAN_BY_PCI;
    request.pciBus = pciBus;
    request.pciSlot = slot;
    IDevice* found = nullptr;
    KVAPI_RESULT r = FindInFamily(KvDeviceFamily::OlderPcie, request, &found);
    // The second family is asked when the first has no such device. A different error, such as an
    // incompatible driver, ends the search and goes to CompleteAttach.
    if (r == KVAPI_E_NO_SUCH_DEVICE && found == nullptr)
        r = FindInFamily(KvDeviceFamily::BlockPcie, request, &found);
    return CompleteAttach(r, found);
}

KVAPI_RESULT KvDevice::AttachToIpAddr(const uint8_t* ipv4)
{
    if (m_pDevice != nullptr)
        return KVAPI_E_ATTACHED;
    if (ipv4 == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Only network devices have an address to be found by; the other families are not asked.
    DeviceScanRequest request;
    request.mode = KV_SCAN_BY_IP;
    request.ipAddress = ipv4;
    IDevice* found = nullptr;
    const KVAPI_RESULT r = FindInFamily(KvDeviceFamily::NetworkDevice, request, &found);
    return CompleteAttach(r, found);
}

KVAPI_RESULT KvDevice::Detach()
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // The registry's removal waits for a callback that is running, so none runs once this returns.
    KvEventWatcherManager* manager = m_Callbacks.empty() ? nullptr : GetEventWatcherManager();
    // Subscriptions go while the device is still referenced, since they were registered on it;
    // releasing first could leave a callback with a device that is gone.
    for (Subscription* handle : m_Callbacks)
        manager->Unregister(handle);
    m_Callbacks.clear();
    delete[] m_pPortDescs;
    m_pPortDescs = nullptr;
    m_pDevice->Release();
    m_pDevice = nullptr;
    return KVAPI_OK;
}

KVAPI_RESULT KvDevice::Refresh()
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // The descriptor comes first because its port count sizes the array.
    m_pDevice->GetDescriptor(m_Desc);
    delete[] m_pPortDescs;
    m_pPortDescs = nullptr;
    const int ports = std::max(m_Desc.m_NumMainPorts, 0);
    // A count of zero or less still gives a valid empty array, so null here means that the
    // allocation failed. The trailing parentheses value-initialise the elements.
    m_pPortDescs = new (std::nothrow) KvPortDesc[static_cast<size_t>(ports)]();
    if (m_pPortDescs == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    int count = 0;
    return GetPortDescriptors(ports, count, m_pPortDescs);
}

// --- forwards ------------------------------------------------------------------------------------

KVAPI_RESULT KvDevice::ResetGpsErrors()
{
    return m_pDevice != nullptr ? m_pDevice->ResetGpsErrors() : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::DetectIoStd(int port, int& value, int& subValue)
{
    // The port is shifted to 0-based and passed on without CheckPort, as in DetectVidStd below.
    return m_pDevice != nullptr ? m_pDevice->DetectIoStd(port - 1, value, subValue) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::DetectVidStd(int port, KvDetVidStdEx& detected)
{
    return m_pDevice != nullptr ? m_pDevice->DetectVidStd(port - 1, detected) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::GetAttributeForPars(int port, int attribute, const ModParSet& pars, int& value)
{
    // CheckPort would use the null pointer, so the attachment is tested before it.
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    const KVAPI_RESULT r = CheckPort(port);
    return KvapiFailed(r) ? r : m_pDevice->GetAttributeForPars(port - 1, attribute, pars, value);
}

KVAPI_RESULT KvDevice::GetAttribute(int port, int attribute, int& value)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Port -1 stands for the device as a whole and reads a device property, without the firmware
    // and port checks.
    if (port == -1)
        return m_pDevice->GetDeviceProperty(attribute, value);
    const KVAPI_RESULT r = CheckPort(port);
    return KvapiFailed(r) ? r : m_pDevice->GetAttribute(port - 1, attribute, value);
}

KVAPI_RESULT KvDevice::GetDeviceProperty(int kind, int& value)
{
    return m_pDevice != nullptr ? m_pDevice->GetDeviceProperty(kind, value) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::GetDescriptor(KvDeviceDesc& desc)
{
    return m_pDevice != nullptr ? m_pDevice->GetDescriptor(desc) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::GetDeviceDriverVersion(int& major, int& minor, int& bugfix, int& build)
{
    return m_pDevice != nullptr ? m_pDevice->GetDriverVersion(major, minor, bugfix, build) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::GetFailsafeAlive(int port, int& alive)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    const KVAPI_RESULT r = CheckPort(port);
    return KvapiFailed(r) ? r : m_pDevice->GetFailsafeAlive(port - 1, alive);
}

KVAPI_RESULT KvDevice::GetFailsafeConfig(int port, int& enable, int& timeout)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    const KVAPI_RESULT r = CheckPort(port);
    return KvapiFailed(r) ? r : m_pDevice->GetFailsafeConfig(port - 1, enable, timeout);
}

KVAPI_RESULT KvDevice::SetFailsafeAlive(int port)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    const KVAPI_RESULT r = CheckPort(port);
    return KvapiFailed(r) ? r : m_pDevice->SetFailsafeAlive(port - 1);
}

KVAPI_RESULT KvDevice::SetFailsafeConfig(int port, int enable, int timeout)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    const KVAPI_RESULT r = CheckPort(port);
    return KvapiFailed(r) ? r : m_pDevice->SetFailsafeConfig(port - 1, enable, timeout);
}

KVAPI_RESULT KvDevice::GetFanSpeed(int fan, int& rpm)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Fans count from 1 and the number is passed on unchanged, unlike ports, which are shifted by
    // one. GetTemperature treats its sensors the same way.
    return fan < 1 ? KVAPI_E_INVALID_PORT : m_pDevice->GetFanSpeed(fan, rpm);
}

KVAPI_RESULT KvDevice::GetTemperature(int sensor, int& value)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return sensor < 1 ? KVAPI_E_INVALID_PORT : m_pDevice->GetTemperature(sensor, value);
}

KVAPI_RESULT KvDevice::GetFirmwareVariant(int& variant)
{
    variant = m_pDevice != nullptr ? m_pDevice->FirmwareVariant() : -1;
    // -1 stands for detached, so a negative variant from the device would read as
    // KVAPI_E_NOT_ATTACHED too.
    return variant < 0 ? KVAPI_E_NOT_ATTACHED : KVAPI_OK;
}

KVAPI_RESULT KvDevice::GetFirmwareVersion(int& version)
{
    version = FirmwareVersion();
    return version < 0 ? KVAPI_E_NOT_ATTACHED : KVAPI_OK;
}

KVAPI_RESULT KvDevice::GetFirmwarePackageVersion(int& version)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    version = m_pDevice->GetFirmwarePackageVersion();
    return KVAPI_OK;
}

KVAPI_RESULT KvDevice::GetFpgaInfo(KvFwPackageInfo& info)
{
    (void)info;
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Only block-based cards describe their firmware package, and no device has function blocks yet.
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvDevice::GetGpsStatus(int& status, int& error)
{
    return m_pDevice != nullptr ? m_pDevice->GetGpsStatus(status, error) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::GetGpsTime(int& value)
{
    return m_pDevice != nullptr ? m_pDevice->GetGpsTime(value) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::LedControl(int state)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // States run from 0 to 5. The range is tested before the type, so a bad state gives
    // KVAPI_E_INVALID_MODE on every attached device.
    if (state < 0 || state > 5)
        return KVAPI_E_INVALID_MODE;
    const int type = m_pDevice->TypeNumber();
    if (type == 163 || type == 171)
        return KVAPI_E_NOT_SUPPORTED;
    return m_pDevice->LedControl(state);
}

// --- IO configuration ----------------------------------------------------------------------------

KVAPI_RESULT KvDevice::GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1, int64_t& param2)
{
    // Set first, so the refusals below leave -1 in the outputs.
    value = -1;
    subValue = -1;
    param1 = -1;
    param2 = -1;
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    KVAPI_RESULT r = CheckPort(port);
    if (KvapiFailed(r))
        return r;
    KvCaps groupCaps;
    r = IoConfigTable::Instance().GroupToCaps(group, groupCaps);
    if (KvapiFailed(r))
        return r;
    KvCaps portCaps;
    m_pDevice->GetPortCaps(portCaps, port - 1);
    // One shared bit is enough: a group is available when the port has at least one of the
    // capabilities that belong to it.
    if ((portCaps & groupCaps).IsEmpty())
        return KVAPI_E_NOT_SUPPORTED;
    return m_pDevice->GetIoConfig(port - 1, group, value, subValue, param1, param2);
}

KVAPI_RESULT KvDevice::GetIoConfig(int port, int group, int& value, int& subValue, int64_t& param1)
{
    // The shorter overloads drop the values the caller does not want; the checks are those of the
    // full one.
    int64_t param2 = -1;
    return GetIoConfig(port, group, value, subValue, param1, param2);
}

KVAPI_RESULT KvDevice::GetIoConfig(int port, int group, int& value, int& subValue)
{
    int64_t param1 = -1;
    int64_t param2 = -1;
    return GetIoConfig(port, group, value, subValue, param1, param2);
}

KVAPI_RESULT KvDevice::GetIoConfig(int port, int group, int& value)
{
    int subValue = -1;
    int64_t param1 = -1;
    int64_t param2 = -1;
    return GetIoConfig(port, group, value, subValue, param1, param2);
}

KVAPI_RESULT KvDevice::GetIoConfig(IoConfigItem* item)
{
    if (item == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Port and group are read from the item and the four results are written back into the same
    // item.
    return GetIoConfig(item->m_Port, item->m_Group, item->m_Value, item->m_SubValue, item->m_Param1,
                       item->m_Param2);
}

KVAPI_RESULT KvDevice::SetIoConfig(const IoConfigItem* items, int count)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // A null list with a count of 0 passes and still reaches the device.
    if (count < 0 || (items == nullptr && count > 0))
        return KVAPI_E_INVALID_ARG;
    KVAPI_RESULT r = m_pDevice->CheckFirmwareState();
    if (KvapiFailed(r))
        return r;
    m_pDevice->GetDescriptor(m_Desc);
    // The port count before the change, to be compared with the one after it.
    const int mainPorts = m_Desc.m_NumMainPorts;
    // Every record is checked before any is sent, so a bad one changes nothing on the card.
    const IoConfigTable& table = IoConfigTable::Instance();
    for (int i = 0; i < count; ++i) {
        const IoConfigItem& item = items[i];
        if (item.m_Port < 1 || item.m_Port > m_pDevice->MainPortCount())
            return KVAPI_E_NO_SUCH_PORT;
        // Looks at the group, value and sub-value together; the parameters are not checked here.
        r = table.IsValid(item.m_Group, item.m_Value, item.m_SubValue);
        if (KvapiFailed(r))
            return r;
    }
    // The records go down with their 1-based ports, unlike the single-port calls.
    const KVAPI_RESULT applied = m_pDevice->SetIoConfig(items, count);

    // The card may have changed its ports even when a later record failed: the caches follow it.
    m_pDevice->GetDescriptor(m_Desc);
    // A null array, as an earlier failed allocation leaves it, also has to be made anew.
    if (m_Desc.m_NumMainPorts != mainPorts || m_pPortDescs == nullptr) {
        delete[] m_pPortDescs;
        m_pPortDescs = new (std::nothrow) KvPortDesc[static_cast<size_t>(std::max(m_Desc.m_NumMainPorts, 0))]();
        if (m_pPortDescs == nullptr)
            return KVAPI_E_OUT_OF_MEM;
    }
    int portCount = 0;
    GetPortDescriptors(std::max(m_Desc.m_NumMainPorts, 0), portCount, m_pPortDescs);
    return applied;
}

KVAPI_RESULT KvDevice::SetIoConfig(int port, int group, int value, int subValue, int64_t param1, int64_t param2)
{
    IoConfigItem item;
    item.m_Port = port;
    item.m_Group = group;
    item.m_Value = value;
    item.m_SubValue = subValue;
    item.m_Param1 = param1;
    item.m_Param2 = param2;
    // A single setting goes through the same checks and cache refresh, as a list of one.
    return SetIoConfig(&item, 1);
}

KVAPI_RESULT KvDevice::Reserved42() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvDevice::Reserved43() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvDevice::Reserved65() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvDevice::Reserved66() { return KVAPI_E_NOT_SUPPORTED; }

// --- port descriptors ----------------------------------------------------------------------------

KVAPI_RESULT KvDevice::GetPortDescriptors(int capacity, int& count, KvPortDesc* descs)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (capacity < 0)
        return KVAPI_E_INVALID_ARG;
    if (descs == nullptr && capacity > 0)
        return KVAPI_E_INVALID_BUF;
    // Ports past capacity are counted but not written, so count tells the room needed: capacity 2
    // on a three-port card fills two descriptors, sets count to 3 and returns
    // KVAPI_E_BUF_TOO_SMALL. A capacity of 0 with a null pointer asks for the count alone.
    count = 0;
    const int ports = m_pDevice->MainPortCount();
    IKvHal* hal = m_pDevice->GetHal();
    for (int i = 0; i < ports; ++i) {
        ++count;
        if (i >= capacity)
            continue;
        KvPortDesc& desc = descs[i];
        // Clears fields that the steps below fill in only for some ports, such as the IP ones.
        desc = KvPortDesc{};
        const KVAPI_RESULT r = m_pDevice->GetDescriptor(desc.m_DvcDesc);
        if (KvapiFailed(r))
            return r;
        desc.m_Port = i + 1;
        desc.m_PortType = GetPortType(i + 1);
        m_pDevice->GetPortCaps(desc.m_Caps, i);
        if (desc.m_Caps.Has(KVAPI_CAP_IP))
            FillIpFields(hal, i, desc);
    }
    // Inputs and outputs are numbered separately from 0: input, output, input gives 0, 0, 1. Other
    // types, the double-buffered and loop-through outputs among them, get -1.
    int inputs = 0;
    int outputs = 0;
    for (int i = 0; i < std::min(ports, capacity); ++i) {
        KvPortDesc& desc = descs[i];
        desc.m_DirIndex = desc.m_PortType == KVAPI_PORTTYPE_INPUT    ? inputs++
                          : desc.m_PortType == KVAPI_PORTTYPE_OUTPUT ? outputs++
                                                                     : -1;
    }
    return count > capacity ? KVAPI_E_BUF_TOO_SMALL : KVAPI_OK;
}

// --- PCIe-card operations ------------------------------------------------------------------------

KVAPI_RESULT KvDevice::GetGenlockState(int& state)
{
    int vidStd = -1;
    return GetGenlockState(state, vidStd);
}

KVAPI_RESULT KvDevice::GetGenlockState(int& state, int& vidStd)
{
    return WithFamily<IKvaDevice>(m_pDevice, [&](IKvaDevice& card) { return card.GetGenlockState(state, vidStd); });
}

KVAPI_RESULT KvDevice::CheckIpPort(int port)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    const KVAPI_RESULT r = CheckPort(port);
    if (KvapiFailed(r))
        return r;
    return HasCaps(port, KvCaps(KVAPI_CAP_IP)) ? KVAPI_OK : KVAPI_E_INVALID_TSTYPE;
}

KVAPI_RESULT KvDevice::GetIpPhySpeed(int port, bool& enabled, int& speed)
{
    const KVAPI_RESULT r = CheckIpPort(port);
    if (KvapiFailed(r))
        return r;
    return WithFamily<IKvaDevice>(m_pDevice,
                                  [&](IKvaDevice& card) { return card.GetIpPhySpeed(port - 1, enabled, speed); });
}

KVAPI_RESULT KvDevice::SetIpPhySpeed(int port, bool enable, int speed)
{
    const KVAPI_RESULT r = CheckIpPort(port);
    if (KvapiFailed(r))
        return r;
    // Speeds are values from 0 to 6; the port is checked first, so a wrong port is reported before
    // a wrong speed.
    if (speed < 0 || speed > 6)
        return KVAPI_E_INVALID_ARG;
    return WithFamily<IKvaDevice>(m_pDevice,
                                  [&](IKvaDevice& card) { return card.SetIpPhySpeed(port - 1, enable, speed); });
}

KVAPI_RESULT KvDevice::GetRefClkCnt(int64_t& count, int& frequency)
{
    // Count and frequency come from two separate calls. When the count fails, frequency is left
    // unchanged.
    const KVAPI_RESULT r = GetRefClkCnt(count);
    return KvapiFailed(r) ? r : GetRefClkFreq(frequency);
}

KVAPI_RESULT KvDevice::GetRefClkCnt32(int& count, int& frequency)
{
    const KVAPI_RESULT r = GetRefClkCnt32(count);
    return KvapiFailed(r) ? r : GetRefClkFreq(frequency);
}

// Shared by the 64-bit and 32-bit counters: read names the card method and T the type of the
// count, so both go through the same checks.
template <typename T>
KVAPI_RESULT KvDevice::ReadRefClk(KVAPI_RESULT (IKvaDevice::*read)(T&), T& count)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Cards with function blocks keep their clock in a block of their own, not yet reachable here.
    if (m_pDevice->HasFunctionBlocks())
        return KVAPI_E_NOT_SUPPORTED;
    auto* card = dynamic_cast<IKvaDevice*>(m_pDevice);
    return card != nullptr ? (card->*read)(count) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvDevice::GetRefClkCnt(int64_t& count)
{
    return ReadRefClk<int64_t>(&IKvaDevice::GetRefClkCnt, count);
}

KVAPI_RESULT KvDevice::GetRefClkCnt32(int& count)
{
    return ReadRefClk<int>(&IKvaDevice::GetRefClkCnt32, count);
}

KVAPI_RESULT KvDevice::GetRefClkFreq(int& frequency)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Asks the device itself and not the card interface, so no family is turned away here.
    frequency = m_pDevice->RefClkFreq();
    return KVAPI_OK;
}

KVAPI_RESULT KvDevice::GetClockReferences(std::vector<int>& references)
{
    return WithFamily<IKvaDevice>(m_pDevice, [&](IKvaDevice& card) {
        std::vector<KvClockReference> list;
        // Read into a local list, so references keeps its old content when the card fails; on
        // success the ids alone are handed on.
        const KVAPI_RESULT r = card.GetClockReferences(list);
        if (KvapiFailed(r))
            return r;
        references.clear();
        for (const KvClockReference& ref : list)
            references.push_back(ref.m_Id);
        return r;
    });
}

KVAPI_RESULT KvDevice::GetClockFreqOffset(int reference, double& ppm)
{
    return WithFamily<IKvaDevice>(m_pDevice, [&](IKvaDevice& card) { return card.GetClockFreqOffset(reference, ppm); });
}

KVAPI_RESULT KvDevice::SetClockFreqOffset(int reference, double ppm)
{
    return WithFamily<IKvaDevice>(m_pDevice, [&](IKvaDevice& card) { return card.SetClockFreqOffset(reference, ppm); });
}

KVAPI_RESULT KvDevice::SetClockTuning(int a, int value)
{
    return WithFamily<IKvaDevice>(m_pDevice, [&](IKvaDevice& card) { return card.SetClockTuning(a, value); });
}

KVAPI_RESULT KvDevice::GetLockStatus(int selector, int& locked, int& status)
{
    return WithFamily<IKvaDevice>(m_pDevice, [&](IKvaDevice& card) {
        // The card answers a bool and the public call an int. locked is written on success only,
        // while status is passed straight to the card.
        bool isLocked = false;
        const KVAPI_RESULT r = card.GetLockStatus(selector, isLocked, status);
        if (KvapiSucceeded(r))
            locked = isLocked ? 1 : 0;
        return r;
    });
}

KVAPI_RESULT KvDevice::GetAudioSelectorState(int& state)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // The selector ports depend on the type number: 2993 has one and 2994 two. They are passed to
    // AttachRegisters as they stand.
    static constexpr int kEncoder1Ports[] = {3};
    static constexpr int kEncoder2Ports[] = {4, 5};
    const int type = m_pDevice->TypeNumber();
    const int* first = nullptr;
    const int* last = nullptr;
    if (type == 2993) {
        first = std::begin(kEncoder1Ports);
        last = std::end(kEncoder1Ports);
    } else if (type == 2994) {
        first = std::begin(kEncoder2Ports);
        last = std::end(kEncoder2Ports);
    } else {
        return KVAPI_E_NOT_SUPPORTED;
    }
    // The state is 1 as soon as one selector is not selected. On type 2994, port 4 selected and
    // port 5 not gives 1; both selected gives 0.
    bool anyClear = false;
    for (const int* port = first; port != last; ++port) {
        TarvoAudioSelector selector;
        KVAPI_RESULT r = selector.AttachRegisters(m_pDevice->GetHal(), *port);
        if (KvapiFailed(r))
            return r;
        bool selected = false;
        r = selector.GetState(selected);
        if (KvapiFailed(r))
            return r;
        anyClear = anyClear || !selected;
    }
    state = anyClear ? 1 : 0;
    return KVAPI_OK;
}

// --- USB and network-device operations -----------------------------------------------------------

KVAPI_RESULT KvDevice::GetUsbPortStatus(int port, int& status)
{
    // port is not shifted here: IKvuDevice takes it 1-based, with -1 for the device.
    return WithFamily<IKvuDevice>(m_pDevice, [&](IKvuDevice& usb) { return usb.GetUsbPortStatus(port, status); });
}

KVAPI_RESULT KvDevice::GetUsbInfoWord(int& value)
{
    return WithFamily<IKvuDevice>(m_pDevice, [&](IKvuDevice& usb) { return usb.GetUsbInfoWord(value); });
}

KVAPI_RESULT KvDevice::FlashDisplay(int a, int b, int c)
{
    return WithFamily<IKveDevice>(m_pDevice, [&](IKveDevice& net) { return net.FlashDisplay(a, b, c); });
}

KVAPI_RESULT KvDevice::GetDisplayName(char* name)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (name == nullptr)
        return KVAPI_E_INVALID_BUF;
    auto* net = dynamic_cast<IKveDevice*>(m_pDevice);
    // name has to hold 16 bytes, as this capacity is fixed and the caller cannot state another.
    return net != nullptr ? net->GetDisplayName(name, kDisplayNameRoom) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvDevice::GetDisplayName(char16_t* name)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (name == nullptr)
        return KVAPI_E_INVALID_BUF;
    // The narrow overload fetches the name, which is then widened; name needs room for 16
    // char16_t.
    char narrow[kDisplayNameRoom] = {};
    const KVAPI_RESULT r = GetDisplayName(narrow);
    if (KvapiFailed(r))
        return r;
    int n = 0;
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, not
    // 0xFFE9 as a signed char would give.
    for (; n < kDisplayNameRoom - 1 && narrow[n] != 0; ++n)
        name[n] = static_cast<char16_t>(static_cast<unsigned char>(narrow[n]));
    name[n] = 0;
    return r;
}

KVAPI_RESULT KvDevice::SetDisplayName(const char* name)
{
    return WithFamily<IKveDevice>(m_pDevice, [&](IKveDevice& net) { return net.SetDisplayName(name); });
}

KVAPI_RESULT KvDevice::SetDisplayName(const char16_t* name)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (name == nullptr)
        return KVAPI_E_INVALID_BUF;
    char narrow[kDisplayNameRoom] = {};
    // Stops after 15 characters, so a longer name is cut, where Narrow would refuse it. The zeroed
    // buffer supplies the NUL.
    for (int n = 0; n < kDisplayNameRoom - 1 && name[n] != 0; ++n)
        narrow[n] = static_cast<char>(name[n] & 0xFF);
    return SetDisplayName(narrow);
}

// --- event subscriptions -------------------------------------------------------------------------

KVAPI_RESULT KvDevice::RegisterCallback(KvEventCallback callback, void* context, int mask, Subscription** handle)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (handle == nullptr || callback == nullptr)
        return KVAPI_E_INVALID_ARG;
    // -1 means every event. Otherwise a mask needs at least one bit and none outside
    // KVAPI_EVENT_MASK_ALL.
    const uint32_t bits = mask == -1 ? KVAPI_EVENT_MASK_ALL : static_cast<uint32_t>(mask);
    if (bits == 0 || (bits & ~KVAPI_EVENT_MASK_ALL) != 0)
        return KVAPI_E_INVALID_TYPE;
    try {
        // Room is made before registering, so the push_back below cannot throw and leave a
        // subscription that this object does not know and Detach would miss.
        m_Callbacks.reserve(m_Callbacks.size() + 1);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
    Subscription* subscription = nullptr;
    const KVAPI_RESULT r =
        GetEventWatcherManager()->Register(KV_WATCHER_DEVICE, m_pDevice, callback, bits, context, &subscription);
    if (KvapiFailed(r))
        return r;
    m_Callbacks.push_back(subscription);
    *handle = subscription;
    return r;
}

KVAPI_RESULT KvDevice::UnregisterCallback(Subscription* handle)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (handle == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Only this object's own subscriptions: another facade's handle never reaches the registry.
    const auto it = std::find(m_Callbacks.begin(), m_Callbacks.end(), handle);
    if (it == m_Callbacks.end())
        return KVAPI_E_NOT_FOUND;
    // The entry is erased whatever Unregister answers, so a handle can be given back once; a
    // second try gives KVAPI_E_NOT_FOUND.
    const KVAPI_RESULT r = GetEventWatcherManager()->Unregister(handle);
    m_Callbacks.erase(it);
    return r;
}

// --- VPD -----------------------------------------------------------------------------------------

KVAPI_RESULT KvDevice::VpdDelete(const char16_t* keyword)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (keyword == nullptr)
        return KVAPI_E_INVALID_BUF;
    // Narrowed here, while wide reads and writes are handed to the device in wide form. A keyword
    // of 16 characters or more gives KVAPI_E_KEYWORD.
    char narrow[kMaxWideKeyword + 1] = {};
    if (!Narrow(keyword, narrow, kMaxWideKeyword))
        return KVAPI_E_KEYWORD;
    return VpdDelete(narrow);
}

KVAPI_RESULT KvDevice::VpdDelete(const char* keyword)
{
    // Both overloads end here, so a wide keyword has its characters reduced to their low bytes
    // before the device sees it.
    return m_pDevice != nullptr ? m_pDevice->VpdDelete(keyword) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::VpdRead(const char16_t* keyword, char* buffer, int& size)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return keyword == nullptr ? KVAPI_E_INVALID_BUF : m_pDevice->VpdRead(keyword, buffer, size);
}

KVAPI_RESULT KvDevice::VpdRead(const char* keyword, char* buffer, int& size)
{
    return m_pDevice != nullptr ? m_pDevice->VpdRead(keyword, buffer, size) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::VpdRead(const char16_t* keyword, char16_t* text)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // No size is passed along with text, so the caller has to know how much room the device needs.
    return keyword == nullptr || text == nullptr ? KVAPI_E_INVALID_BUF : m_pDevice->VpdRead(keyword, text);
}

KVAPI_RESULT KvDevice::VpdRead(const char* keyword, char* buffer64)
{
    return m_pDevice != nullptr ? m_pDevice->VpdRead(keyword, buffer64) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::VpdWrite(const char16_t* keyword, const char* data, int length)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return keyword == nullptr ? KVAPI_E_INVALID_BUF : m_pDevice->VpdWrite(keyword, data, length);
}

KVAPI_RESULT KvDevice::VpdWrite(const char* keyword, const char* data, int length)
{
    return m_pDevice != nullptr ? m_pDevice->VpdWrite(keyword, data, length) : KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT KvDevice::VpdWrite(const char16_t* keyword, const char16_t* text)
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Neither pointer may be null, and either one gives the same error; the attachment is tested
    // first.
    return keyword == nullptr || text == nullptr ? KVAPI_E_INVALID_BUF : m_pDevice->VpdWrite(keyword, text);
}

KVAPI_RESULT KvDevice::VpdWrite(const char* keyword, const char* text)
{
    return m_pDevice != nullptr ? m_pDevice->VpdWrite(keyword, text) : KVAPI_E_NOT_ATTACHED;
}
