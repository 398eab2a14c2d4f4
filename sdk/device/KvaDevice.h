#pragma once
// The device object of a card served by the older PCIe driver. Its hardware is reached through one
// HAL: a KvaHal for a card that is one PCIe function, or a KvaMultiHal for a card made of several.
// Besides Device it offers the PCIe-card operations (IKvaDevice) and the internal ones that channel
// and engine code reaches through the device (IKvaDeviceInt).
//
// Created only by the family scan and by its own OpenInstance; usable after Init succeeded.

#include <cstdint>

#include "device/Device.h"
#include "device/IKvaDevice.h"

class IKvaHal;

class KvaDevice : public Device, public IKvaDevice, public IKvaDeviceInt {
public:
    // The HAL (an IKvaHal) is owned from here on.
    explicit KvaDevice(IKvHal* hal);

    // --- IDevice -----------------------------------------------------------------------------------
    int GetFirmwarePackageVersion() override;
    int GetHwFuncCount() override;
    KVAPI_RESULT OpenInstance(IDevice** device, int flags) override;
    KVAPI_RESULT DetectIoStd(int port, int& value, int& subValue) override;
    KVAPI_RESULT DetectVidStd(int port, KvDetVidStdEx& detected) override;
    KVAPI_RESULT Init() override;
    KVAPI_RESULT InitFamily() override;
    KVAPI_RESULT GetDescriptor(KvDeviceDesc& desc) override;
    KVAPI_RESULT GetFailsafeAlive(int port, int& alive) override;
    KVAPI_RESULT GetFailsafeConfig(int port, int& enable, int& timeout) override;
    KVAPI_RESULT GetRefClkCnt(int64_t& ticks) override;
    KVAPI_RESULT GetRefClkCnt32(int& ticks) override;
    KVAPI_RESULT SetFailsafeAlive(int port) override;
    KVAPI_RESULT SetFailsafeConfig(int port, int enable, int timeout) override;
    KVAPI_RESULT Reboot(int value) override;

    // --- IDeviceInt --------------------------------------------------------------------------------
    KVAPI_RESULT VpdFormat(int typeNumber, bool withExtension, int port) override;

    // --- IKvaDevice --------------------------------------------------------------------------------
    KVAPI_RESULT GetPciIds(KvPciIds& ids) override;
    KVAPI_RESULT GetGenlockState(int& state, int& vidStd) override;
    KVAPI_RESULT GetIpPhySpeed(int port, bool& enabled, int& speed) override;
    KVAPI_RESULT GetClockFreqOffset(int, double&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetClockReferences(std::vector<KvClockReference>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetLockStatus(int selector, bool& locked, int& status) override;
    KVAPI_RESULT SetIpPhySpeed(int port, bool enable, int speed) override;
    KVAPI_RESULT SetClockTuning(int a, int value) override;
    KVAPI_RESULT SetClockFreqOffset(int, double) override { return KVAPI_E_NOT_SUPPORTED; }

    // --- IKvaDeviceInt -----------------------------------------------------------------------------
    KVAPI_RESULT ReadDriverData(int a, void* data, int& size, int value) override;
    KVAPI_RESULT GetRefClkCntAddress(const volatile uint32_t*& address) override;
    KVAPI_RESULT GetPortStatus(int port, KvaPortStatus& status) override;
    KVAPI_RESULT CtrlBlockGetMask(int16_t& mask) override;
    KVAPI_RESULT CtrlBlockSetup(int offset, int flags, int count) override;
    KVAPI_RESULT CtrlBlockStartAndWait(int timeoutMs) override;
    KVAPI_RESULT CtrlBlockWait(int timeoutMs) override;
    KVAPI_RESULT SetDriverMode(bool on) override;

    // The values both the descriptor and the scan use.
    int PciBus() const { return m_PciBus; }
    int PciSlot() const { return m_PciSlot; }

    // The link standard of a received payload identifier word, -1 when it names none.
    static int LinkStdFromPayloadId(uint32_t payloadId);
    // The link standard a video standard implies, -1 when it implies none.
    static int LinkStdFromVidStd(int vidStd);
    // Completes a detection record from the detected standard and payload identifier.
    static void CompleteDetection(KvDetVidStdEx& detected);

private:
    IKvaHal* KvaHal() const { return m_pKvaHal; }
    KVAPI_RESULT CardProperty(const char* name, int64_t& value);
    KVAPI_RESULT NeedsFailsafe(int port, bool needConfig);

    IKvaHal* const m_pKvaHal;
    uint16_t m_PciIds[4] = {};  // in the order of the device information
    int32_t m_PciBus = 0;
    int32_t m_PciSlot = 0;
    int32_t m_PcieInfo[4] = {};
    bool m_RefClkSupportsCnt = false;
    bool m_RefClkWide = false;
};
