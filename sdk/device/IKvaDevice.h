#pragma once
// The interfaces of PCIe card devices beyond IDevice: IKvaDevice, the card operations the device
// facade offers to applications, and IKvaDeviceInt, the internal operations that channel and engine
// code reaches through the device. Callers find them by dynamic_cast from the device they hold.

#include <cstdint>
#include <vector>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "device/HalRecords.h"

// The card's four 16-bit PCI identifiers in the order of the device information, bus and slot.
struct KvPciIds {
    uint16_t m_Id0 = 0;
    uint16_t m_Id1 = 0;
    uint16_t m_Id2 = 0;
    uint16_t m_Id3 = 0;
    int32_t m_Bus = 0;
    int32_t m_Slot = 0;
};
static_assert(sizeof(KvPciIds) == 16);

// One clock reference of a card whose genlock block lists them.
struct KvClockReference {
    int32_t m_Id = 0;
    int32_t m_Kind = 0;
};

class IKvaDevice : public IInterface {
public:
    virtual KVAPI_RESULT GetPciIds(KvPciIds& ids) = 0;
    // state 2 or 3 as the driver reports it, else 1; vidStd the reference's video standard.
    virtual KVAPI_RESULT GetGenlockState(int& state, int& vidStd) = 0;
    virtual KVAPI_RESULT GetIpPhySpeed(int port, bool& enabled, int& speed) = 0;
    virtual KVAPI_RESULT GetRefClkCnt(int64_t& ticks) = 0;
    virtual KVAPI_RESULT GetRefClkCnt32(int& ticks) = 0;
    virtual KVAPI_RESULT GetClockFreqOffset(int reference, double& ppm) = 0;
    virtual KVAPI_RESULT GetClockReferences(std::vector<KvClockReference>& references) = 0;
    virtual KVAPI_RESULT GetLockStatus(int selector, bool& locked, int& status) = 0;
    virtual KVAPI_RESULT SetIpPhySpeed(int port, bool enable, int speed) = 0;
    virtual KVAPI_RESULT SetClockTuning(int a, int value) = 0;
    virtual KVAPI_RESULT SetClockFreqOffset(int reference, double ppm) = 0;
};

class IKvaDeviceInt : public IInterface {
public:
    virtual KVAPI_RESULT ReadDriverData(int a, void* data, int& size, int value) = 0;
    virtual KVAPI_RESULT GetRefClkCntAddress(const volatile uint32_t*& address) = 0;
    virtual KVAPI_RESULT GetPortStatus(int port, KvaPortStatus& status) = 0;
    virtual KVAPI_RESULT CtrlBlockGetMask(int16_t& mask) = 0;
    virtual KVAPI_RESULT CtrlBlockSetup(int offset, int flags, int count) = 0;
    virtual KVAPI_RESULT CtrlBlockStartAndWait(int timeoutMs) = 0;
    // timeoutMs -1 waits without end.
    virtual KVAPI_RESULT CtrlBlockWait(int timeoutMs) = 0;
    virtual KVAPI_RESULT SetDriverMode(bool on) = 0;
};
