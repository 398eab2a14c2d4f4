/*
 * Implements a reference-counted device on top of a HAL object that it owns. Init has to run
 * before the capability-based queries: it calls InitFamily, reads the port counts and the
 * reference clock, then builds a sub-port list and a capability set for each port. The descriptor
 * counts and attribute reads choose their path from those sets, while GPS, I2C, events and
 * registers go to the HAL. Register, table and debug calls use m_pHalInt, a second view of the
 * same HAL object that may be null.
 */
#include "device/Device.h"

#include <cstring>
#include <new>

#include "core/CapsTable.h"
#include "device/DeviceAttributeReaders.h"
#include "device/IKvHal.h"
#include "device/IKvHalInt.h"

namespace {

// Driver counts size the per-port arrays; a count beyond this is a faulty reply, not a card.
constexpr int kMaxPorts = 1024;

// The maker's IEEE OUI, the top three bytes of a DVB carrier identifier.
constexpr uint64_t kMakerOui = 0x0A3C71;

// GPS: status and error masks.
constexpr int kGps1pps = 0x1;
constexpr int kGpsSynced = 0x2;
constexpr int kGpsErrErrors = 0x1;
constexpr int kGpsErrOutOfRange = 0x2;
constexpr int kGpsErrNoReference = 0x4;
// Limits of the accepted external clock, both included: 10 MHz plus or minus 1000 Hz.
constexpr int kExtClkMinHz = 9999000;
constexpr int kExtClkMaxHz = 10001000;

// CapsOf returns a reference, so its answer for an unknown port needs an object that outlives the
// call.
const KvCaps kNoCaps;

} // namespace

// Takes ownership of hal. The cast gives null when hal is null or has no IKvHalInt side, and the
// internal calls then answer KVAPI_E_NOT_SUPPORTED.
Device::Device(int category, IKvHal* hal)
    : m_Category(category), m_pHal(hal), m_pHalInt(dynamic_cast<IKvHalInt*>(hal))
{
}

Device::~Device()
{
    // m_pHalInt points into the same object and must not be deleted as well.
    delete m_pHal;
}

int Device::AddRef()
{
    // Relaxed order is enough for counting up, since a caller must already hold a reference for
    // the object to exist.
    return m_RefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int Device::Release()
{
    // The release half publishes each thread's earlier use of the object, and the acquire half
    // lets the thread that drops the last reference see it before deleting. The count is kept in a
    // local, as the members are gone after the delete.
    const int count = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

std::vector<int32_t> Device::GetSubPorts(int port)
{
    // The size is tested beside the range: when Init fails after InitPorts, m_NumPorts keeps its
    // value but the lists may be empty.
    return PortInRange(port) && static_cast<size_t>(port) < m_SubPorts.size() ? m_SubPorts[port]
                                                                              : std::vector<int32_t>{};
}

bool Device::HasSubPorts(int port)
{
    return PortInRange(port) && static_cast<size_t>(port) < m_SubPorts.size() && !m_SubPorts[port].empty();
}

KvProxy* Device::GetRebootAf(const char*)
{
    return nullptr;
}

KvProxy* Device::GetFlashAf(const char*)
{
    return nullptr;
}

// The reference points into m_PortCaps and is good only until Init rebuilds or clears that list;
// GetPortCaps fills the caller's own copy instead.
const KvCaps& Device::CapsOf(int port) const
{
    return PortInRange(port) && static_cast<size_t>(port) < m_PortCaps.size() ? m_PortCaps[port] : kNoCaps;
}

KvCaps& Device::GetPortCaps(KvCaps& caps, int port)
{
    caps = CapsOf(port);
    return caps;
}

KVAPI_RESULT Device::CheckFirmwareState()
{
    // Other states give KVAPI_OK, including the -1 that Init sets before InitFamily runs.
    if (m_FirmwareState == 4)
        return KVAPI_E_TAINTED_FW;
    if (m_FirmwareState == 5)
        return KVAPI_E_OBSOLETE_FW;
    return KVAPI_OK;
}

KVAPI_RESULT Device::ResetGpsErrors()
{
    return m_pHal != nullptr ? m_pHal->ResetGpsErrors() : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT Device::GetDvbCarrierId(int port, uint64_t& id)
{
    if (!CapsOf(port).Has(KVAPI_CAP_DVBCID))
        return KVAPI_E_NOT_SUPPORTED;
    // An EUI-64: OUI, 0xFF, 0xFE, then a 24-bit value of the model's code and the serial's low bits.
    const uint64_t code = m_TypeNumber == 384 ? 26 : 28;
    // For a type number other than 384 and a serial of 20000, the low 14 bits are 3616, so value
    // is 0x070E20 and id is 0x0A3C71FFFE070E20.
    const uint64_t value = (code << 14) | (static_cast<uint64_t>(m_Serial) & 0x3FFF);
    id = (kMakerOui << 40) | (uint64_t{0xFF} << 32) | (uint64_t{0xFE} << 24) | value;
    return KVAPI_OK;
}

KVAPI_RESULT Device::DetectIoStd(int, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT Device::DetectVidStd(int, KvDetVidStdEx&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT Device::GetFailsafeAlive(int, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT Device::GetFailsafeConfig(int, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT Device::SetFailsafeAlive(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT Device::SetFailsafeConfig(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }

// --- Init --------------------------------------------------------------------------------------------

KVAPI_RESULT Device::Init()
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;

    // Reset before InitFamily, so that a second Init shows no values of the first and a field that
    // the family leaves unset stays recognisable as -1.
    m_FirmwareVersion = m_FirmwareVariant = m_FirmwarePackageVersion = -1;
    m_HwRevision = m_FirmwareState = -1;
    std::memset(m_FwInfo, 0, sizeof(m_FwInfo));
    m_Serial = -1;
    m_TypeNumber = m_FirmwareTypeNumber = -1;
    m_SubType = 0;

    m_VpdMaxStdItemLen = m_pHal->GetVpdMaxKeywordLen();
    m_VpdMaxItemLen = m_pHal->GetVpdMaxItemSize();

    KVAPI_RESULT result = InitFamily();
    if (!KvapiSucceeded(result))
        return result;

    // Most cards have no GPS block and answer KVAPI_E_NOT_SUPPORTED: not a failure of Init.
    (void)m_pHal->SetGpsMode(0);

    result = InitPorts();
    if (!KvapiSucceeded(result))
        return result;
    // Unlike the main port count, this property is required: without it Init fails.
    uint32_t refClk = 0;
    result = GetPropertyUInt("REF_CLK_FREQ", -1, refClk, -1, -1, 0, 0, -1);
    if (!KvapiSucceeded(result))
        return result;
    m_RefClkFreq = static_cast<int32_t>(refClk);

    try {
        m_SubPorts.assign(static_cast<size_t>(m_NumPorts), {});
        m_PortCaps.assign(static_cast<size_t>(m_NumPorts), KvCaps{});
        result = InitSubPorts();
        if (KvapiSucceeded(result))
            result = InitPortCapabilities();
    } catch (const std::bad_alloc&) {
        result = KVAPI_E_OUT_OF_MEM;
    }
    // A half-built state is not kept: with empty lists CapsOf answers kNoCaps for every port.
    if (!KvapiSucceeded(result)) {
        m_SubPorts.clear();
        m_PortCaps.clear();
        return result;
    }
    return KVAPI_OK;
}

// The members stay 0 until both counts have been checked, so a failed read leaves a device without
// ports. CountInputsOutputs relies on the main ports having the lowest indexes.
KVAPI_RESULT Device::InitPorts()
{
    m_NumPorts = m_NumMainPorts = 0;
    int32_t ports = 0;
    KVAPI_RESULT result = GetPropertyInt("PORT_COUNT", -1, ports, -1, -1, 0, 0, -1);
    if (!KvapiSucceeded(result))
        return result;
    if (ports < 0 || ports > kMaxPorts)
        return KVAPI_E_DEVICE;
    int32_t mainPorts = 0;
    result = GetPropertyInt("MAIN_PORT_COUNT", -1, mainPorts, -1, -1, 0, 0, -1);
    // When the main count cannot be read, every port is taken as a main port: with PORT_COUNT 4
    // both counts become 4. A count that is read but exceeds the total is an error instead.
    if (!KvapiSucceeded(result))
        mainPorts = ports;
    else if (mainPorts < 0 || mainPorts > ports)
        return KVAPI_E_DEVICE;
    m_NumPorts = ports;
    m_NumMainPorts = mainPorts;
    return KVAPI_OK;
}

KVAPI_RESULT Device::InitSubPorts()
{
    std::vector<PropertyTableRow> rows(static_cast<size_t>(m_NumPorts));
    for (int port = 0; port < m_NumPorts; ++port) {
        int count = 0;
        // A table that cannot be read leaves the port without sub-ports and does not fail Init.
        // The same happens for every port when there is no m_pHalInt.
        if (!KvapiSucceeded(GetTable(port, "SUB_PORT_MAP", m_NumPorts, rows.data(), count)))
            continue;
        // Never more rows than there was room for, whatever the count says.
        const int used = count < 0 ? 0 : (count > m_NumPorts ? m_NumPorts : count);
        // With 4 ports, a count of 9 is cut to 4 and a count of -1 becomes 0. Only the third word
        // of a row is kept.
        for (int r = 0; r < used; ++r)
            m_SubPorts[port].push_back(rows[r].m_Words[2]);
    }
    return KVAPI_OK;
}

// Works in two passes. The first asks for each direct capability and collects what the present
// ones imply; the second asks only for those collected, so a capability that nothing present
// implies costs no query. A capability found in the second pass adds no candidates of its own, so
// implications go one step deep. A port with no direct capability ends up with an empty set.
KVAPI_RESULT Device::InitPortCapabilities()
{
    const auto& table = CapsTable::Rows();
    for (int port = 0; port < m_NumPorts; ++port) {
        KvCaps found, candidates;
        for (int c = 0; c < CapsTable::kNumRows; ++c) {
            if (table[c].m_Direct == 0)
                continue;
            bool present = false;
            (void)HasCapability(c, port, present);
            if (present) {
                found |= KvCaps(c);
                candidates |= table[c].m_Implied;
            }
        }
        // A direct capability was asked above already; its answer does not change by asking again.
        for (int c = 0; c < CapsTable::kNumRows; ++c) {
            if (!candidates.Has(c) || table[c].m_Direct != 0)
                continue;
            bool present = false;
            (void)HasCapability(c, port, present);
            if (present)
                found |= KvCaps(c);
        }
        m_PortCaps[port] = found;
    }
    return KVAPI_OK;
}

// A capability whose name cannot be fetched or whose property cannot be read counts as absent, and
// the result is KVAPI_OK all the same. One missing property therefore does not stop Init, and
// callers look only at present.
KVAPI_RESULT Device::HasCapability(int capability, int port, bool& present)
{
    present = false;
    char name[51];
    if (!KvapiSucceeded(CapsTable::Instance().GetCapName(capability, name, sizeof(name))))
        return KVAPI_OK;
    bool value = false;
    if (KvapiSucceeded(GetPropertyBool(name, port, value, -1, -1, 0, 0, -1)))
        present = value;
    return KVAPI_OK;
}

// --- descriptor and device properties -----------------------------------------------------------------

KVAPI_RESULT Device::GetDescriptor(KvDeviceDesc& desc)
{
    desc.m_Category = m_Category;
    desc.m_Serial = m_Serial;
    desc.m_TypeNumber = m_TypeNumber;
    desc.m_SubType = m_SubType;
    desc.m_NumMainPorts = m_NumMainPorts;
    desc.m_HwRevision = m_HwRevision;
    desc.m_FirmwareVersion = m_FirmwareVersion;
    desc.m_FirmwareVariant = m_FirmwareVariant;
    desc.m_FirmwarePackageVersion = m_FirmwarePackageVersion;
    desc.m_FirmwareState = m_FirmwareState;
    std::memcpy(desc.m_FwInfo, m_FwInfo, sizeof(desc.m_FwInfo));
    // Takes a word out of m_FwInfo starting at element 16; memcpy works there whatever the
    // alignment.
    std::memcpy(&desc.m_FwInfoWord, m_FwInfo + 16, sizeof(desc.m_FwInfoWord));
    // In the descriptor m_NumPorts means the main ports; the device's full port count is not
    // passed on.
    desc.m_NumPorts = m_NumMainPorts;
    return CountInputsOutputs(desc);
}

// Counts from the capabilities where they settle the direction and asks the I/O configuration only
// for the rest, for example a port that can do both. An input-only port, an IP port with no single
// direction and a two-way port set to output give 2 inputs and 2 outputs. An error from the
// configuration ends the count with the totals so far left in desc.
KVAPI_RESULT Device::CountInputsOutputs(KvDeviceDesc& desc)
{
    desc.m_NumInputs = desc.m_NumOutputs = 0;
    for (int port = 0; port < m_NumMainPorts; ++port) {
        const KvCaps& caps = CapsOf(port);
        const bool in = caps.Has(KVAPI_CAP_INPUT), out = caps.Has(KVAPI_CAP_OUTPUT);
        if (in && !out) {
            ++desc.m_NumInputs;
        } else if (out && !in) {
            ++desc.m_NumOutputs;
        } else if (caps.Has(KVAPI_CAP_IP)) {
            ++desc.m_NumInputs;
            ++desc.m_NumOutputs;
        } else {
            int dir = -1;
            const KVAPI_RESULT result = GetIoConfig(port, KVAPI_IOCONFIG_IODIR, dir);
            // A port of a card function without a driver instance has no direction to count.
            if (result == KVAPI_E_NO_SUCH_DEVICE || result == KVAPI_E_NO_SUCH_PORT)
                continue;
            if (!KvapiSucceeded(result))
                return result;
            desc.m_NumInputs += dir == KVAPI_IOCONFIG_INPUT ? 1 : 0;
            desc.m_NumOutputs += dir == KVAPI_IOCONFIG_OUTPUT ? 1 : 0;
        }
    }
    return KVAPI_OK;
}

KVAPI_RESULT Device::DeviceIntProperty(const char* name, int& value)
{
    int32_t read = 0;
    // A property the device does not have counts as 0.
    value = KvapiSucceeded(GetPropertyInt(name, -1, read, -1, -1, 0, 0, -1)) ? read : 0;
    return KVAPI_OK;
}

KVAPI_RESULT Device::GetDeviceProperty(int kind, int& value)
{
    if (m_pHal == nullptr)
        return KVAPI_E_INTERNAL;
    switch (kind) {
    case 17:
        return DeviceIntProperty("FAN_COUNT", value);
    case 18:
        return DeviceIntProperty("PCIE_REQUIRED_BW", value);
    case 20:
        return DeviceIntProperty("TEMP_SENS_COUNT", value);
    case 19: {
        if (m_Category != KV_DEVICE_CATEGORY_PCIE || m_TypeNumber < 2000 || m_TypeNumber > 2999)
            return KVAPI_E_NOT_SUPPORTED;
        KvDeviceDesc desc;
        const KVAPI_RESULT result = GetDescriptor(desc);
        if (!KvapiSucceeded(result))
            return result;
        const int64_t lanes = desc.m_PcieInfo[0];
        // The values are lanes times the usable rate of one lane in Mbit/s, after line coding: 4
        // lanes give 8000, 16000 or 31507 for cases 1, 2 and 3. The last multiplies before it
        // divides, so that rounding happens once, and int64_t leaves room for the product.
        switch (desc.m_PcieInfo[2]) {
        case 1:
            value = static_cast<int>(lanes * 2000);
            return KVAPI_OK;
        case 2:
            value = static_cast<int>(lanes * 4000);
            return KVAPI_OK;
        case 3:
            // 8 GT/s with 128b/130b coding.
            value = static_cast<int>(lanes * 1024000 / 130);
            return KVAPI_OK;
        default:
            return KVAPI_E_DEVICE;
        }
    }
    default:
        return KVAPI_E_NOT_SUPPORTED;
    }
}

// --- attributes --------------------------------------------------------------------------------------

KVAPI_RESULT Device::GetAttribute(int port, int attribute, int& value)
{
    if (!PortInRange(port))
        return KVAPI_E_NO_SUCH_PORT;
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    const KvCaps& caps = CapsOf(port);
    // The order of the tests decides for ports with several capabilities: ASI, SPI and IP rule out
    // attributes altogether, a receiver side wins over a modulator side, and phase noise comes
    // last.
    if (caps.Has(KVAPI_CAP_ASI) || caps.Has(KVAPI_CAP_SPI) || caps.Has(KVAPI_CAP_IP))
        return KVAPI_E_NOT_SUPPORTED;
    if (caps.Has(KVAPI_CAP_DEMOD) || caps.Has(KVAPI_CAP_IFADC))
        return ReadDemodAttribute(m_pHal, port, attribute, value);
    if (caps.Has(KVAPI_CAP_MOD))
        return ReadModAttribute(m_pHal, caps, port, attribute, value);
    if (caps.Has(KVAPI_CAP_PHASENOISE))
        return ReadPhaseNoiseAttribute(m_pHal, port, attribute, value);
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT Device::GetAttributeForPars(int port, int attribute, const ModParSet& pars, int& value)
{
    if (!PortInRange(port))
        return KVAPI_E_NO_SUCH_PORT;
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    const KvCaps& caps = CapsOf(port);
    // Parameter sets apply to modulators only. A port that also has a demodulator is refused here,
    // where GetAttribute would use the demodulator reader.
    for (int excluded : {KVAPI_CAP_ASI, KVAPI_CAP_SPI, KVAPI_CAP_IP, KVAPI_CAP_DEMOD, KVAPI_CAP_IFADC})
        if (caps.Has(excluded))
            return KVAPI_E_NOT_SUPPORTED;
    if (!caps.Has(KVAPI_CAP_MOD))
        return KVAPI_E_NOT_SUPPORTED;
    return ReadModAttributeForPars(m_pHal, caps, port, attribute, pars, value);
}

// --- GPS ---------------------------------------------------------------------------------------------

KVAPI_RESULT Device::GetGpsStatus(int& status, int& error)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    status = error = 0;
    int errors = 0;
    KVAPI_RESULT result = m_pHal->GetGpsErrors(errors);
    if (!KvapiSucceeded(result))
        return result;
    if (errors != 0)
        error |= kGpsErrErrors;
    int hertz = 0;
    result = m_pHal->GetExtClkFreq(hertz);
    if (!KvapiSucceeded(result))
        return result;
    int sync = 0;
    // The sync state is asked only when the clock lies inside the window. At 0 Hz or, say, 9998000
    // Hz it stays 0, so status reports no sync and error tells why.
    if (hertz == 0) {
        error |= kGpsErrNoReference;
    } else if (hertz < kExtClkMinHz || hertz > kExtClkMaxHz) {
        error |= kGpsErrOutOfRange;
    } else {
        result = m_pHal->GetGpsSyncState(sync);
        if (!KvapiSucceeded(result))
            return result;
    }
    // The 1 pps signal is asked only once synchronisation is there. Its bit is added to the sync
    // value, whose other bits pass through unchanged.
    if ((sync & kGpsSynced) != 0) {
        int pps = 0;
        result = m_pHal->Get1ppsPresent(pps);
        if (!KvapiSucceeded(result))
            return result;
        status = (pps != 0 ? kGps1pps : 0) | sync;
    } else {
        status = sync;
    }
    return KVAPI_OK;
}

KVAPI_RESULT Device::GetGpsTime(int& value)
{
    // A success of GetGpsStatus also shows that m_pHal is not null, so it is used below without
    // another test.
    int status = 0, error = 0;
    const KVAPI_RESULT result = GetGpsStatus(status, error);
    if (!KvapiSucceeded(result))
        return result;
    if ((status & (kGps1pps | kGpsSynced)) != (kGps1pps | kGpsSynced))
        return (status & kGpsSynced) != 0 ? KVAPI_E_NO_GPSSYNC : KVAPI_E_NO_GPSCLKREF;
    return m_pHal->GetGpsTimeSec(value);
}

// --- plain forwarding to the HAL ---------------------------------------------------------------------

#define KV_HAL_OR_NOT_SUPPORTED(call) return m_pHal != nullptr ? m_pHal->call : KVAPI_E_NOT_SUPPORTED
// Both macros hold a return statement, so nothing after them in a function would run. This one
// depends on m_pHalInt, which can be null even when m_pHal is there.
#define KV_HALINT_OR_NOT_SUPPORTED(call) return m_pHalInt != nullptr ? m_pHalInt->call : KVAPI_E_NOT_SUPPORTED

KVAPI_RESULT Device::GetEventRequest(IXpAsyncIoCtl* request) { KV_HAL_OR_NOT_SUPPORTED(GetEventRequest(request)); }
KVAPI_RESULT Device::DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2)
{
    KV_HAL_OR_NOT_SUPPORTED(DecodeEvent(request, kind, value, value2));
}
KVAPI_RESULT Device::SubscribeEvents(int mask) { KV_HAL_OR_NOT_SUPPORTED(SubscribeEvents(mask)); }
KVAPI_RESULT Device::UnsubscribeEvents() { KV_HAL_OR_NOT_SUPPORTED(UnsubscribeEvents()); }
KVAPI_RESULT Device::GetDriverVersion(int& major, int& minor, int& bugfix, int& build)
{
    KV_HAL_OR_NOT_SUPPORTED(GetDriverVersion(major, minor, bugfix, build));
}
// Fans and temperature sensors are numbered from 1 here and from 0 in the HAL: fan 1 becomes index
// 0.
KVAPI_RESULT Device::GetFanSpeed(int fan, int& rpm) { KV_HAL_OR_NOT_SUPPORTED(GetFanSpeed(fan - 1, rpm)); }
KVAPI_RESULT Device::GetTemperature(int sensor, int& value) { KV_HAL_OR_NOT_SUPPORTED(GetTemperature(sensor - 1, value)); }
KVAPI_RESULT Device::GetRefClkCnt(int64_t& ticks) { KV_HAL_OR_NOT_SUPPORTED(GetRefClkCnt(ticks)); }
KVAPI_RESULT Device::GetRefClkCnt32(int& ticks) { KV_HAL_OR_NOT_SUPPORTED(GetRefClkCnt32(ticks)); }
KVAPI_RESULT Device::ProbePort(int port) { KV_HAL_OR_NOT_SUPPORTED(ExclusiveAccess(3, port)); }
KVAPI_RESULT Device::IoCtlAsync(IXpAsyncIoCtl* request) { KV_HAL_OR_NOT_SUPPORTED(IoCtlAsync(request)); }
KVAPI_RESULT Device::AbortAsync(IXpAsyncIoCtl* request) { KV_HAL_OR_NOT_SUPPORTED(AbortAsync(request)); }
KVAPI_RESULT Device::WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index)
{
    KV_HAL_OR_NOT_SUPPORTED(WaitAsyncMultiple(requests, index));
}
KVAPI_RESULT Device::WaitAsync(IXpAsyncIoCtl* request) { KV_HAL_OR_NOT_SUPPORTED(WaitAsync(request)); }

KVAPI_RESULT Device::LedControl(int state)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // The HAL would take 4 for "off"; at the device it is no state at all.
    if (state == 4)
        return KVAPI_E_INVALID_MODE;
    return m_pHal->LedControl(state);
}

KVAPI_RESULT Device::DebugLockQuery() { KV_HALINT_OR_NOT_SUPPORTED(DebugLockQuery()); }
KVAPI_RESULT Device::DebugLockRequest() { KV_HALINT_OR_NOT_SUPPORTED(DebugLockRequest()); }
KVAPI_RESULT Device::IpPhyGet8(int a, int code, int64_t& value) { KV_HALINT_OR_NOT_SUPPORTED(IpPhyGet8(a, code, value)); }
KVAPI_RESULT Device::IpPhyGet6(int a, int value, int& result) { KV_HALINT_OR_NOT_SUPPORTED(IpPhyGet6(a, value, result)); }
KVAPI_RESULT Device::IpPhySet7(int a, int b, int c) { KV_HALINT_OR_NOT_SUPPORTED(IpPhySet7(a, b, c)); }
KVAPI_RESULT Device::GetTable(int port, const char* name, int maxRows, PropertyTableRow* rows, int& count)
{
    // Checked before the HAL, so bad arguments give KVAPI_E_INVALID_ARG even without m_pHalInt.
    // Null rows are accepted when maxRows is 0.
    if (maxRows < 0 || (rows == nullptr && maxRows > 0))
        return KVAPI_E_INVALID_ARG;
    KV_HALINT_OR_NOT_SUPPORTED(GetTable(port, -1, -1, 0, 0, -1, name, maxRows, rows, count));
}
KVAPI_RESULT Device::I2CLock(int port, int timeoutMs) { KV_HALINT_OR_NOT_SUPPORTED(I2CLock(port, timeoutMs)); }
KVAPI_RESULT Device::I2CUnlock(int port) { KV_HALINT_OR_NOT_SUPPORTED(I2CUnlock(port)); }

KVAPI_RESULT Device::I2CRead(int port, int address, uint8_t* buffer, int length)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // Port -1 stands for the device itself and takes the HAL's device-level call; I2CWrite and
    // I2CWriteRead choose the same way.
    return port == -1 ? m_pHal->I2CReadDevice(address, buffer, length, -1) : m_pHal->I2CRead(port, address, buffer, length);
}

KVAPI_RESULT Device::I2CWrite(int port, int address, const uint8_t* data, int length)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    return port == -1 ? m_pHal->I2CWriteDevice(address, data, length, -1) : m_pHal->I2CWrite(port, address, data, length);
}

KVAPI_RESULT Device::I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                                  uint8_t* buffer, int readLength)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (port == -1)
        return m_pHal->I2CWriteReadDevice(writeAddress, data, writeLength, readAddress, buffer, readLength, -1);
    return m_pHal->I2CWriteRead(port, writeAddress, data, writeLength, readAddress, buffer, readLength);
}

KVAPI_RESULT Device::DebugRegisterCmd(const uint8_t* command, int length, uint8_t* reply, int& replyLength)
{
    KV_HALINT_OR_NOT_SUPPORTED(DebugRegisterCmd(command, length, reply, replyLength));
}

// Reads count registers that lie 4 bytes apart: first 0x100 and count 3 read 0x100, 0x104 and
// 0x108. A negative port reads the device's own registers, any other goes out as the sub-device
// number. The first failure ends the loop, and values keeps what was read until then.
KVAPI_RESULT Device::ReadRegisters(int first, int count, uint32_t* values, int port)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (count < 0 || (values == nullptr && count > 0))
        return KVAPI_E_INVALID_ARG;
    for (int i = 0; i < count; ++i) {
        const int address = first + 4 * i;
        const KVAPI_RESULT result = port < 0 ? m_pHalInt->ReadRegister(address, values[i])
                                             : m_pHalInt->ReadSubDvcRegister(address, values[i], port);
        if (!KvapiSucceeded(result))
            return result;
    }
    return KVAPI_OK;
}

KVAPI_RESULT Device::ReadRegisterList(const uint32_t* addresses, int count, RegisterWrite* pairs, int port)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (count < 0 || ((addresses == nullptr || pairs == nullptr) && count > 0))
        return KVAPI_E_INVALID_ARG;
    for (int i = 0; i < count; ++i) {
        const int address = static_cast<int>(addresses[i]);
        // The offset is filled in before the read, so after a failure the entry that failed
        // already carries its address; later entries are untouched.
        pairs[i].m_Offset = addresses[i];
        const KVAPI_RESULT result = port < 0 ? m_pHalInt->ReadRegister(address, pairs[i].m_Value)
                                             : m_pHalInt->ReadSubDvcRegister(address, pairs[i].m_Value, port);
        if (!KvapiSucceeded(result))
            return result;
    }
    return KVAPI_OK;
}

KVAPI_RESULT Device::WriteRegisterList(const RegisterWrite* pairs, int count, int port)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (count < 0 || (pairs == nullptr && count > 0))
        return KVAPI_E_INVALID_ARG;
    // Writes go out in list order and are not undone: when the third of five fails, the first two
    // stay written and the last two are not tried.
    for (int i = 0; i < count; ++i) {
        const int address = static_cast<int>(pairs[i].m_Offset);
        const KVAPI_RESULT result = port < 0 ? m_pHalInt->WriteRegister(address, pairs[i].m_Value)
                                             : m_pHalInt->WriteSubDvcRegister(address, pairs[i].m_Value, port);
        if (!KvapiSucceeded(result))
            return result;
    }
    return KVAPI_OK;
}

KVAPI_RESULT Device::ReadSubDvcRegister(int offset, uint32_t& value, int subDevice)
{
    KV_HALINT_OR_NOT_SUPPORTED(ReadSubDvcRegister(offset, value, subDevice));
}
KVAPI_RESULT Device::ReadRegister(int address, uint32_t& value) { KV_HALINT_OR_NOT_SUPPORTED(ReadRegister(address, value)); }
KVAPI_RESULT Device::ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value, int subDevice)
{
    KV_HALINT_OR_NOT_SUPPORTED(ReadSubDvcRegisterField(offset, mask, shift, value, subDevice));
}
KVAPI_RESULT Device::ReadRegisterField(int address, uint32_t mask, int shift, uint32_t& value)
{
    KV_HALINT_OR_NOT_SUPPORTED(ReadRegisterField(address, mask, shift, value));
}
KVAPI_RESULT Device::WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value, int subDevice)
{
    KV_HALINT_OR_NOT_SUPPORTED(WriteSubDvcRegisterField(offset, mask, shift, value, subDevice));
}
KVAPI_RESULT Device::WriteRegisterField(int address, uint32_t mask, int shift, uint32_t value)
{
    KV_HALINT_OR_NOT_SUPPORTED(WriteRegisterField(address, mask, shift, value));
}
KVAPI_RESULT Device::WriteSubDvcRegister(int offset, uint32_t value, int subDevice)
{
    KV_HALINT_OR_NOT_SUPPORTED(WriteSubDvcRegister(offset, value, subDevice));
}
KVAPI_RESULT Device::WriteRegister(int address, uint32_t value) { KV_HALINT_OR_NOT_SUPPORTED(WriteRegister(address, value)); }

#undef KV_HAL_OR_NOT_SUPPORTED
#undef KV_HALINT_OR_NOT_SUPPORTED
