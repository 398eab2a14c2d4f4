/*
 * Implements a device on top of a HAL that offers the PCIe interface: it turns raw HAL answers
 * into identity data, detected video standards, fail-safe and clock control, and a freshly
 * formatted EEPROM. The constructor looks up the IKvaHal view once, and InitFamily refuses a HAL
 * without it; several methods then use the pointer unchecked, so they need that step to have
 * succeeded. InitFamily also fills the identity members that GetDescriptor and GetPciIds copy out,
 * and Init sets the two flags that gate the reference-clock reads. Other methods check a
 * capability or property first and then forward to the HAL.
 */
#include "device/KvaDevice.h"
#include "device/ReceivedVidStd.h"

#include <cstring>
#include <new>
#include <vector>

#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "device/IKvHal.h"
#include "device/IKvHalInt.h"
#include "device/IKvaHal.h"
#include "device/KvaHalRecords.h"

namespace {

// The EEPROM image: a 512-byte configuration-and-VPD area, then an optional extension.
constexpr int kVpdImageBase = 512;
constexpr int kVpdMinExtension = 1024;
// The extension's data item carries its length in 16 bits after an 11-byte overhead.
constexpr int kVpdMaxExtension = 0xFFFF + 11;

// High byte first: 0x9056 is stored as 90 56. Bits above the low 16 are dropped by the casts. None
// of these helpers checks bounds, so the vector must already reach past the last byte written.
void PutBe16(std::vector<uint8_t>& b, int at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
// The shift runs 24, 16, 8, 0, so 0x02100000 is stored as 02 10 00 00.
void PutBe32(std::vector<uint8_t>& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Low byte first: 0x00FC is stored as FC 00, the order used below for the VPD item lengths.
void PutLe16(std::vector<uint8_t>& b, int at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The shift runs 0, 8, 16, 24, so 0x00008004 is stored as 04 80 00 00.
void PutLe32(std::vector<uint8_t>& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// The cast gives null both for a null HAL and for one without the PCIe interface. A constructor
// cannot report that, so InitFamily does.
KvaDevice::KvaDevice(IKvHal* hal) : Device(0, hal), m_pKvaHal(dynamic_cast<IKvaHal*>(hal)) {}

// --- identity ---------------------------------------------------------------------------------------

KVAPI_RESULT KvaDevice::InitFamily()
{
    if (m_pKvaHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    KvaDeviceInfo info;
    const KVAPI_RESULT r = m_pKvaHal->GetDeviceInfo(info);
    if (KvapiFailed(r))
        return r;
    m_PciIds[0] = info.m_Id0;
    m_PciIds[1] = info.m_Id1;
    // The last two ids are stored crosswise: slot 2 holds m_Id3 and slot 3 holds m_Id2.
    // GetDescriptor reads them back with the same pairing, so the two places must change together.
    m_PciIds[2] = info.m_Id3;
    m_PciIds[3] = info.m_Id2;
    m_PciBus = info.m_PciBus;
    m_PciSlot = info.m_PciSlot;
    // The size is that of the member, so the HAL's record must have at least as many bytes in its
    // array.
    std::memcpy(m_PcieInfo, info.m_PcieInfo, sizeof(m_PcieInfo));
    m_Serial = info.m_Serial;
    m_TypeNumber = info.m_TypeNumber;
    // Taken from m_Id0, while m_TypeNumber has a field of its own, so the two numbers can differ.
    m_FirmwareTypeNumber = info.m_Id0;
    m_HwRevision = info.m_HwRevision;
    m_FirmwareVersion = info.m_FwVersion;
    m_FirmwareVariant = info.m_FwVariant;
    m_FirmwarePackageVersion = info.m_FwPackageVersion;
    int subType = -1;
    // This value is optional: a failed query stores -1 and does not fail the initialisation.
    m_SubType = KvapiSucceeded(m_pKvaHal->GetFn3128Value(subType)) ? subType : -1;
    return KVAPI_OK;
}

KVAPI_RESULT KvaDevice::Init()
{
    // Cleared before anything can fail, so a repeated Init that stops early leaves the counter
    // reads refused instead of running on flags from the previous one.
    m_RefClkSupportsCnt = m_RefClkWide = false;
    KVAPI_RESULT r = Device::Init();
    if (KvapiFailed(r))
        return r;
    bool supports = false;
    if (KvapiFailed(r = GetPropertyBool("REF_CLK_SUPPORTS_CNT", -1, supports, -1, -1, 0, 0, -1)))
        return r;
    m_RefClkSupportsCnt = supports;
    if (supports) {
        int32_t width = 0;
        r = GetPropertyInt("REF_CLK_WIDTH", -1, width, -1, -1, 0, 0, -1);
        // A missing width is not an error; it just leaves the counter counted as narrow. Other
        // failures end Init.
        if (KvapiFailed(r) && r != KVAPI_E_NOT_FOUND)
            return r;
        // Wide means more than 32 bits. With width 32, GetRefClkCnt is refused and only
        // GetRefClkCnt32 works; with 48 both do. Values above 64 are treated as not wide.
        m_RefClkWide = KvapiSucceeded(r) && width >= 33 && width <= 64;
    }
    // An incomplete device still initialises, under a success code of its own, so callers must
    // test with KvapiFailed and not compare with KVAPI_OK.
    return m_pKvaHal->IsComplete() ? KVAPI_OK : KVAPI_OK_PARTIAL_DEV;
}

// Asks the HAL again instead of returning the m_FirmwarePackageVersion stored by InitFamily. The
// answer is -1 without a PCIe HAL or when the query fails.
int KvaDevice::GetFirmwarePackageVersion()
{
    KvaDeviceInfo info;
    if (m_pKvaHal == nullptr || KvapiFailed(m_pKvaHal->GetDeviceInfo(info)))
        return -1;
    return info.m_FwPackageVersion;
}

int KvaDevice::GetHwFuncCount() { return m_pKvaHal != nullptr ? m_pKvaHal->GetFunctionCount() : 1; }

KVAPI_RESULT KvaDevice::GetDescriptor(KvDeviceDesc& desc)
{
    // The base fills the descriptor first; the PCI fields are then written over it, so the order
    // matters.
    const KVAPI_RESULT r = Device::GetDescriptor(desc);
    if (KvapiFailed(r))
        return r;
    desc.m_Id0 = m_PciIds[0];
    desc.m_Id1 = m_PciIds[1];
    desc.m_Id3 = m_PciIds[2];
    desc.m_Id2 = m_PciIds[3];
    desc.m_PciBusNumber = m_PciBus;
    desc.m_SlotNumber = m_PciSlot;
    for (int i = 0; i < 4; ++i)
        desc.m_PcieInfo[i] = m_PcieInfo[i];
    // The HAL's record supplies four entries and the descriptor has six, so the last two are
    // zeroed rather than left with what the caller had there.
    desc.m_PcieInfo[4] = desc.m_PcieInfo[5] = 0;
    return KVAPI_OK;
}

KVAPI_RESULT KvaDevice::OpenInstance(IDevice** device, int flags)
{
    if (device == nullptr)
        return KVAPI_E_INVALID_ARG;
    *device = nullptr;
    IKvHal* hal = GetHal();
    if (hal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    IKvHal* second = nullptr;
    KVAPI_RESULT r = hal->OpenInstance(&second, -1, flags);
    if (KvapiFailed(r))
        return r;
    // From here on the new device is responsible for the second HAL. Only when the allocation
    // fails is the HAL deleted directly; after that, releasing the device is the whole clean-up,
    // and deleting the HAL as well would free it twice.
    KvaDevice* dev = new (std::nothrow) KvaDevice(second);
    if (dev == nullptr) {
        delete second;
        return KVAPI_E_OUT_OF_MEM;
    }
    r = dev->Init();
    if (KvapiFailed(r)) {
        dev->Release();
        return r;
    }
    *device = dev;
    // Returns the result of Init rather than KVAPI_OK, so that KVAPI_OK_PARTIAL_DEV reaches the
    // caller together with the usable device.
    return r;
}

KVAPI_RESULT KvaDevice::Reboot(int value)
{
    IKvHalInt* hal = HalInt();
    return hal != nullptr ? hal->Reboot(value) : KVAPI_E_NOT_SUPPORTED;
}

// --- detection ----------------------------------------------------------------------------------------

int KvaDevice::LinkStdFromPayloadId(uint32_t payloadId)
{
    // The mask ignores bits 8 to 11 and everything above bit 15: 0xC5CE becomes 0xC0CE and gives
    // 3. An id not listed gives -1.
    switch (payloadId & 0xF0FFu) {
    case 0x4098:
    case 0xC098:
        return 1;
    case 0xC097:
        return 0;
    case 0xC0C0:
        return 2;
    case 0xC0CE:
        return 3;
    default:
        return -1;
    }
}

int KvaDevice::LinkStdFromVidStd(int vidStd)
{
    // Used when there is no payload id. Only the 2160p standards settle the link by themselves: 50
    // to 60 Hz gives 3, 23.98 to 30 Hz gives 2, and anything else stays undecided at -1.
    switch (vidStd) {
    case KVAPI_VIDSTD_2160P50:
    case KVAPI_VIDSTD_2160P59_94:
    case KVAPI_VIDSTD_2160P60:
        return 3;
    case KVAPI_VIDSTD_2160P23_98:
    case KVAPI_VIDSTD_2160P24:
    case KVAPI_VIDSTD_2160P25:
    case KVAPI_VIDSTD_2160P29_97:
    case KVAPI_VIDSTD_2160P30:
        return 2;
    default:
        return -1;
    }
}

void KvaDevice::CompleteDetection(KvDetVidStdEx& d)
{
    // This family's receivers also name a 6G 2160p30 picture sent as 1080p30.
    if (d.m_VidStd == KVAPI_VIDSTD_1080P30 && (static_cast<uint32_t>(d.m_PayloadId) & 0xFFu) == 0xC0) {
        d.m_VidStd = KVAPI_VIDSTD_2160P30;
        // Agrees with LinkStdFromVidStd, which also gives 2 for 2160p30. The record is complete at
        // this point, so the return below skips the general mapping.
        d.m_LinkStd = 2;
        d.m_LinkNum = 1;
        return;
    }
    MapReceivedVidStd(d);
}

KVAPI_RESULT KvaDevice::DetectIoStd(int port, int& value, int& subValue)
{
    KvCaps caps;
    GetPortCaps(caps, port);
    // Either matrix capability is enough; a port with neither is refused before the hardware is
    // asked.
    if (!caps.Has(KVAPI_CAP_MATRIX) && !caps.Has(KVAPI_CAP_MATRIX2))
        return KVAPI_E_NOT_SUPPORTED;
    int vidStd = -1, payloadId = 0, extra = 0, driverLink = 0;
    const KVAPI_RESULT r = m_pKvaHal->DetectVidStd(port, vidStd, payloadId, extra, driverLink);
    if (KvapiFailed(r))
        return r;
    // A payload id that is present decides alone: 2160p30 with id 0xC0CE gives 3, with id 0 the
    // standard gives 2, and with an unknown id the link stays -1 without falling back to the
    // standard.
    const int linkStd = payloadId != 0 ? LinkStdFromPayloadId(static_cast<uint32_t>(payloadId))
                                       : LinkStdFromVidStd(vidStd);
    return KvapiVidStd2IoStd(vidStd, linkStd, value, subValue);
}

KVAPI_RESULT KvaDevice::DetectVidStd(int port, KvDetVidStdEx& detected)
{
    KvCaps caps;
    GetPortCaps(caps, port);
    if (!caps.Has(KVAPI_CAP_MATRIX2) && !caps.Has(KVAPI_CAP_SDIRX) && !caps.Has(KVAPI_CAP_HDMI))
        return KVAPI_E_NOT_SUPPORTED;
    // Set after the capability check, so a refused port leaves the caller's record untouched,
    // while a failed detection hands back this preset.
    detected = KvDetVidStdEx{-1, -1, -1, 0, 0, 0};
    int vidStd = -1, payloadId = 0, extra = 0, driverLink = 0;
    const KVAPI_RESULT r = m_pKvaHal->DetectVidStd(port, vidStd, payloadId, extra, driverLink);
    // A failed detection is not "no signal": the caller gets the failure with the preset record.
    if (KvapiFailed(r))
        return r;
    detected.m_VidStd = vidStd;
    detected.m_PayloadId = payloadId;
    detected.m_Value4 = extra;
    detected.m_Value5 = driverLink;
    // Must follow the assignments above, because it reads the standard and the payload id from the
    // record and may rewrite the standard.
    CompleteDetection(detected);
    return KVAPI_OK;
}

// --- fail-safe and reference clock ------------------------------------------------------------------

KVAPI_RESULT KvaDevice::NeedsFailsafe(int port, bool needConfig)
{
    // The gate shared by the fail-safe methods. KVAPI_OK means the port may go on; with needConfig
    // set, the port must also be configured for fail-safe, and KVAPI_E_CONFIG tells that case from
    // a port that lacks the capability.
    KvCaps caps;
    GetPortCaps(caps, port);
    if (!caps.Has(KVAPI_CAP_FAILSAFE))
        return KVAPI_E_NOT_SUPPORTED;
    if (!needConfig)
        return KVAPI_OK;
    int value = -1;
    const KVAPI_RESULT r = GetIoConfig(port, KVAPI_IOCONFIG_FAILSAFE, value);
    if (KvapiFailed(r))
        return r;
    return value == KVAPI_IOCONFIG_TRUE ? KVAPI_OK : KVAPI_E_CONFIG;
}

KVAPI_RESULT KvaDevice::GetFailsafeAlive(int port, int& alive)
{
    // Reading or signalling alive needs just the capability, whereas the two configuration methods
    // also require the port to be set to fail-safe.
    KVAPI_RESULT r = NeedsFailsafe(port, false);
    if (KvapiFailed(r))
        return r;
    bool enable = false, isAlive = false;
    int timeout = 0;
    if (KvapiSucceeded(r = GetHal()->GetFailsafeInfo(port, enable, timeout, isAlive)))
        alive = isAlive ? 1 : 0;
    return r;
}

KVAPI_RESULT KvaDevice::GetFailsafeConfig(int port, int& enable, int& timeout)
{
    KVAPI_RESULT r = NeedsFailsafe(port, true);
    if (KvapiFailed(r))
        return r;
    bool on = false, alive = false;
    int t = 0;
    // The HAL fills locals, so enable and timeout change only when the query succeeds.
    if (KvapiSucceeded(r = GetHal()->GetFailsafeInfo(port, on, t, alive))) {
        enable = on ? 1 : 0;
        timeout = t;
    }
    return r;
}

KVAPI_RESULT KvaDevice::SetFailsafeAlive(int port)
{
    const KVAPI_RESULT r = NeedsFailsafe(port, false);
    return KvapiFailed(r) ? r : GetHal()->SetFailsafeAlive(port);
}

KVAPI_RESULT KvaDevice::SetFailsafeConfig(int port, int enable, int timeout)
{
    const KVAPI_RESULT r = NeedsFailsafe(port, true);
    return KvapiFailed(r) ? r : GetHal()->SetFailsafeConfig(port, enable != 0, timeout);
}

KVAPI_RESULT KvaDevice::GetRefClkCnt(int64_t& ticks)
{
    // The full count needs a counter wider than 32 bits as well as support for it; GetRefClkCnt32
    // asks for support alone.
    if (!m_RefClkSupportsCnt || !m_RefClkWide)
        return KVAPI_E_NOT_SUPPORTED;
    return Device::GetRefClkCnt(ticks);
}

KVAPI_RESULT KvaDevice::GetRefClkCnt32(int& ticks)
{
    if (!m_RefClkSupportsCnt)
        return KVAPI_E_NOT_SUPPORTED;
    return Device::GetRefClkCnt32(ticks);
}

// --- IKvaDevice ---------------------------------------------------------------------------------------

KVAPI_RESULT KvaDevice::GetPciIds(KvPciIds& ids)
{
    // Copies the slots in order, so m_Id2 here is the value that the HAL's record names m_Id3.
    ids.m_Id0 = m_PciIds[0];
    ids.m_Id1 = m_PciIds[1];
    ids.m_Id2 = m_PciIds[2];
    ids.m_Id3 = m_PciIds[3];
    ids.m_Bus = m_PciBus;
    ids.m_Slot = m_PciSlot;
    return KVAPI_OK;
}

KVAPI_RESULT KvaDevice::GetGenlockState(int& state, int& vidStd)
{
    int s = 0;
    const KVAPI_RESULT r = m_pKvaHal->GetGenlockState(s, vidStd);
    // Only 2 and 3 are passed through; other values, 0 and 4 for example, are reported as 1. The
    // caller's state is left alone on failure, while vidStd is handed directly to the HAL.
    if (KvapiSucceeded(r))
        state = s == 2 || s == 3 ? s : 1;
    return r;
}

KVAPI_RESULT KvaDevice::GetIpPhySpeed(int port, bool& enabled, int& speed)
{
    return GetHal()->GetIpPhySpeed(port, enabled, speed);
}

KVAPI_RESULT KvaDevice::SetIpPhySpeed(int port, bool enable, int speed)
{
    return GetHal()->SetIpPhySpeed(port, enable, speed);
}

KVAPI_RESULT KvaDevice::GetLockStatus(int /*selector*/, bool& locked, int& status)
{
    // The selector has no meaning on this family; the lock is reply word 0 of the port-0 request.
    bool scratch = false, lock = false;
    const KVAPI_RESULT r = GetHal()->GetRxLock(0, scratch, lock);
    if (KvapiFailed(r))
        return r;
    // Assigned before the second query, so when that one fails the caller gets its error but
    // already has a valid lock flag.
    locked = lock;
    return GetHal()->GetFpgaStatus(status);
}

KVAPI_RESULT KvaDevice::SetClockTuning(int a, int value)
{
    int32_t arch = 0;
    const KVAPI_RESULT r = GetPropertyInt("GENLOCK_ARCH", -1, arch, -1, -1, 0, 0, -1);
    if (KvapiFailed(r))
        return r;
    if (value < 0)
        return KVAPI_E_INVALID_ARG;
    // The upper limit depends on the architecture: 1001 is refused for 1 and accepted for 2. An
    // architecture not listed gives -1, which means no upper limit is checked here.
    const int limit = arch == 1 ? 1000 : arch == 2 ? 4093 : arch == 4 ? 1023 : -1;
    if (limit >= 0 && value > limit)
        return KVAPI_E_INVALID_ARG;
    return GetHal()->SetClockControl(a != 0, value, arch);
}

// --- IKvaDeviceInt ------------------------------------------------------------------------------------

KVAPI_RESULT KvaDevice::ReadDriverData(int a, void* data, int& size, int value)
{
    return m_pKvaHal->DriverRead3141(a, static_cast<uint8_t*>(data), size, value);
}

KVAPI_RESULT KvaDevice::GetRefClkCntAddress(const volatile uint32_t*& address)
{
    return HalInt() != nullptr ? HalInt()->GetRefClkCntAddress(address) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvaDevice::GetPortStatus(int port, KvaPortStatus& status)
{
    return m_pKvaHal->GetPortStatus(port, status);
}

KVAPI_RESULT KvaDevice::CtrlBlockGetMask(int16_t& mask)
{
    return HalInt() != nullptr ? HalInt()->CtrlBlockGetMask(mask) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvaDevice::CtrlBlockSetup(int offset, int flags, int count)
{
    return HalInt() != nullptr ? HalInt()->CtrlBlockSetup(offset, flags, count) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT KvaDevice::CtrlBlockStartAndWait(int timeoutMs)
{
    if (HalInt() == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    const KVAPI_RESULT r = HalInt()->CtrlBlockStart();
    // Waits only after a successful start; a failed start is returned at once instead of waiting
    // for a run that never began.
    return KvapiFailed(r) ? r : HalInt()->CtrlBlockWaitBusy(timeoutMs);
}

KVAPI_RESULT KvaDevice::CtrlBlockWait(int timeoutMs)
{
    // -1 means to wait without a limit; lower values are refused.
    if (timeoutMs < -1)
        return KVAPI_E_INVALID_ARG;
    if (HalInt() == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // Whole steps of 100 ms, rounded down: 250 gives two steps, about 200 ms in all, and 50 gives
    // zero, which still waits one step. For -1 the count is never looked at.
    int steps = timeoutMs / 100;
    for (;;) {
        // Waits in short steps because after each one that times out, the last included, a
        // register bit is set through the HAL, with its result ignored. Success, or a failure
        // other than a time-out, ends the loop at once.
        const KVAPI_RESULT r = HalInt()->CtrlBlockWaitBusy(100);
        if (r != KVAPI_E_TIMEOUT)
            return r;
        (void)HalInt()->CtrlBlockSetReg4Bit9();
        // A time-out below one step ends after its first step rather than counting past zero.
        if (timeoutMs != -1 && --steps <= 0)
            return r;
    }
}

KVAPI_RESULT KvaDevice::SetDriverMode(bool on)
{
    return HalInt() != nullptr ? HalInt()->SetDriverMode(on) : KVAPI_E_NOT_SUPPORTED;
}

// --- VPD format -----------------------------------------------------------------------------------------

KVAPI_RESULT KvaDevice::CardProperty(const char* name, int64_t& value)
{
    return GetPropertyInt64(name, -1, value, -1, -1, 0, 0, -1);
}

KVAPI_RESULT KvaDevice::VpdFormat(int typeNumber, bool withExtension, int port)
{
    // -1 skips the check. Another value must match this device, which keeps an image meant for one
    // card type off another.
    if (typeNumber != -1 && typeNumber != TypeNumber())
        return KVAPI_E_INVALID_ARG;
    int64_t size = 0;
    KVAPI_RESULT r = CardProperty("VPD_SIZE", size);
    if (KvapiFailed(r))
        return r;
    // Below 512 bytes the image does not fit; above the 16-bit limit the extension's length wraps.
    if (size < kVpdImageBase)
        return KVAPI_E_EEPROM_FORMAT;
    int extension = 0;
    if (withExtension) {
        const int64_t ext = size - kVpdImageBase;
        // The extension may be 1024 to 65546 bytes, so VPD_SIZE must lie between 1536 and 66058.
        // Without the extension, only the lower bound of 512 applies.
        if (ext < kVpdMinExtension || ext > kVpdMaxExtension)
            return KVAPI_E_EEPROM_FORMAT;
        extension = static_cast<int>(ext);
    }
    // Bytes that nothing below sets are written as 0xFF. For vendors other than 0x10B5 that is the
    // whole range 0 to 87.
    std::vector<uint8_t> image(static_cast<size_t>(kVpdImageBase + extension), 0xFF);

    int64_t vendor = 0, device = 0;
    // These properties are read before anything is written, so a missing one leaves the EEPROM as
    // it was.
    if (KvapiFailed(r = CardProperty("PCI_VENDOR_ID", vendor)) || KvapiFailed(r = CardProperty("PCI_DEVICE_ID", device)))
        return r;
    int start = 88;
    if (vendor == 0x10B5) {
        int64_t subVendor = 0, subSystem = 0, mask = 0, prio = 0;
        if (KvapiFailed(r = CardProperty("PCI_SUB_VENDOR_ID", subVendor)) ||
            KvapiFailed(r = CardProperty("PCI_SUB_SYSTEM_ID", subSystem)) ||
            KvapiFailed(r = CardProperty("PLX_REGS_ADDR_MASK", mask)) ||
            KvapiFailed(r = CardProperty("PLX_DMA_PRIO", prio)))
            return r;
        // This part mixes byte orders, so the choice of helper matters for each field. Together
        // the writes and the memsets cover bytes 0 to 87 without a gap.
        PutBe16(image, 0, static_cast<uint32_t>(device));
        PutBe16(image, 2, static_cast<uint32_t>(vendor));
        PutLe32(image, 4, 0x00008004);
        PutLe32(image, 8, 0x0001101A);
        PutLe32(image, 12, 0);
        PutLe32(image, 16, 0);
        // Takes the low 16 bits of the mask, inverts them over 32 bits and clears the lowest four:
        // 0x1FF gives 0xFFFFFE00, stored as FF FF FE 00.
        PutBe32(image, 20, ~static_cast<uint32_t>(static_cast<uint16_t>(mask)) & 0xFFFFFFF0u);
        PutLe32(image, 24, 0x01000000);
        PutBe32(image, 28, prio == 0 ? 0x02000000u : prio == 2 ? 0x02100000u : 0x02080000u);
        PutLe32(image, 32, 0x00057F00);
        PutLe32(image, 36, 0);
        PutLe32(image, 40, 0);
        PutLe32(image, 44, 0x43014343);
        std::memset(image.data() + 48, 0, 20);
        PutBe16(image, 68, static_cast<uint32_t>(subSystem));
        PutBe16(image, 70, static_cast<uint32_t>(subVendor));
        std::memset(image.data() + 72, 0, 8);
        PutLe16(image, 80, 0x4303);
        std::memset(image.data() + 82, 0, 4);
        PutLe16(image, 86, 0x064C);
        // This device id takes 11 more bytes, 88 to 98, so the VPD begins at 99 instead of 88.
        if (device == 0x9056) {
            PutLe32(image, 88, 0);
            PutLe16(image, 92, 0x0200);
            PutLe32(image, 94, 0x00000148);
            image[98] = 0;
            start = 99;
        }
    }

    std::memset(image.data() + start, 0, static_cast<size_t>(kVpdImageBase - start));
    image[start] = 0x82;  // empty identifier string
    PutLe16(image, start + 1, 0);
    image[start + 3] = 0x90;  // read-only item up to byte 255
    // The item's three header bytes start at start + 3, so its data runs from start + 6 to 255,
    // which is 250 - start bytes: 162 for a start of 88, 151 for 99.
    PutLe16(image, start + 4, static_cast<uint32_t>(250 - start));
    image[256] = 0x91;  // read-write item up to byte 510
    // The data begins at 259 and 0xFC is 252 bytes, so it ends at 510, just before the end tag at
    // 511.
    PutLe16(image, 257, 0x00FC);
    image[511] = 0x78;
    if (withExtension) {
        std::memset(image.data() + kVpdImageBase, 0, static_cast<size_t>(extension));
        // The low three bits of this tag carry its length, 6, which has to match the six bytes
        // copied next.
        image[512] = 0x76;
        std::memcpy(image.data() + 513, "Vorlix", 6);
        image[519] = 0x90;
        // The 11 bytes of overhead are the tag, its six bytes, this item's three-byte header and
        // the end tag. An extension of 1024 leaves 1013 data bytes, 522 to 1534, with the end tag
        // at 1535.
        PutLe16(image, 520, static_cast<uint32_t>(extension - 11));
        image.back() = 0x78;
    }

    if (KvapiFailed(r = VpdWriteRaw(0, reinterpret_cast<const char*>(image.data()), 0, static_cast<int>(image.size()),
                                    port)))
        return r;
    char id[65] = {};
    int length = 64;
    // The image is already written by now, so a failure here returns an error on a formatted
    // EEPROM whose identifier is still empty.
    if (KvapiFailed(r = GetPropertyString("VPD_ID", -1, id, length, -1, -1, 0, 0, -1)))
        return r;
    // Ends the text even when the property fills all 64 characters.
    id[64] = '\0';
    // Comes last because the image just written holds an empty identifier and would have wiped one
    // stored earlier.
    return VpdWriteId(id, true, port);
}
