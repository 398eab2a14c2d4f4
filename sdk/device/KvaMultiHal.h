#pragma once
// One HAL over the several PCIe functions of one card: a KvaHal per function (a sub-HAL, at the index
// its function number gives; null where the card's function has no driver instance) and a map from
// each card port to its function and that function's own port. Every operation is answered by one
// forwarding rule: to the sub-HAL of the own port, to the sub-HAL owning a card port given as an
// argument (which then carries that function's port), to the sub-HAL a sub-device argument or the
// request record names, to the first sub-HAL, or to every sub-HAL in turn. The register-field bodies
// of KvHal are inherited and reach the sub-HAL of the own port through the register operations.
//
// A port outside the map, or mapped to a missing function, is refused before anything is sent. A
// KvaMultiHal that is not open answers KVAPI_E_NOT_INITIALIZED to every forwarded operation (0, false
// or -1 where the operation returns a value). No lock of its own: it is used like a single KvaHal.

#include <cstdint>
#include <memory>
#include <vector>

#include "device/IKvaHal.h"
#include "device/KvHal.h"
#include "device/KvaHal.h"

class KvaMultiHal : public KvHal, public IKvaHal {
public:
    KvaMultiHal() = default;
    ~KvaMultiHal() override;

    // Opens one sub-HAL per driver instance of the card, spreads them by function number and reads
    // the card's port map from function 0. Function numbers must be distinct, start at 0 and stay
    // below the number of driver instances; a bad number or an empty port map is KVAPI_E_DEV_DRIVER,
    // with everything opened closed again.
    KVAPI_RESULT OpenMulti(std::vector<int> instances);
    KVAPI_RESULT OpenMultiReserved() { return KVAPI_E_NOT_SUPPORTED; }
    // The card port whose map entry is (subDevice, subPort), or -1.
    int FindPort(int subDevice, int subPort) const;

    struct PortMapEntry {
        int m_SubDevice = -1;
        int m_SubPort = -1;
    };
    const std::vector<PortMapEntry>& GetCardPortMap() const { return m_PortMap; }
    // Null for a missing function or an index outside the card.
    KvaHal* GetSubHal(int subDevice) const;
    int GetOwnPort() const { return m_OwnPort; }
    int GetCardTypeNumber() const { return m_CardTypeNumber; }

    // --- special rules ----------------------------------------------------------------------------
    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override;
    KVAPI_RESULT Close() override;
    KVAPI_RESULT SubscribeEvents(int mask) override;
    KVAPI_RESULT UnsubscribeEvents() override;
    KVAPI_RESULT GetDevicePaths(std::vector<std::string>& paths) override;
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override;
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT ExclusiveAccess(int command, int port) override;
    KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count) override;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override;
    KVAPI_RESULT GetPropertyString(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                   int fwVersion, int fwVariant, char* text, int& length) override;
    KVAPI_RESULT GetPropertyValue(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                  int fwVersion, int fwVariant, int valueType, int64_t& value) override;
    KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value,
                          const char* name, int maxRows, PropertyTableRow* rows, int& numRows) override;
    int GetVpdMaxKeywordLen() override;
    int GetVpdMaxItemSize() override;
    KVAPI_RESULT ReadSubDvcRegister(int offset, uint32_t& value, int subDevice) override;
    KVAPI_RESULT ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value,
                                         int subDevice) override;
    KVAPI_RESULT WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value,
                                          int subDevice) override;
    KVAPI_RESULT WriteSubDvcRegister(int offset, uint32_t value, int subDevice) override;
    int GetFunctionCount() override;
    bool IsComplete() override;
    KVAPI_RESULT GetGenlockConfig(int port, KvaGenlockConfig& config) override;
    KVAPI_RESULT SetGenlockConfig(int port, const KvaGenlockConfig& config) override;
    KVAPI_RESULT MatrixExclusiveAccess(int command, int port) override;
    KVAPI_RESULT SetFrameMode(int mode) override;

    // --- to the first sub-HAL ------------------------------------------------------------------------
    KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& micro, int& build) override;
    KVAPI_RESULT GetFanSpeed(int fan, int& rpm) override;
    KVAPI_RESULT GetTemperature(int sensor, int& value) override;
    KVAPI_RESULT GetRefClkCnt(int64_t& ticks) override;
    KVAPI_RESULT GetRefClkCnt32(int& ticks) override;
    KVAPI_RESULT GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetSubDvcPortMapAll(int typeNumber, std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetFpgaStatus(int& status) override;
    KVAPI_RESULT SetClockControl(bool enable, int value, int kind) override;
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) override;
    KVAPI_RESULT Reboot(int value) override;
    KVAPI_RESULT GetRefClkCntAddress(const volatile uint32_t*& address) override;

    // --- by the card port in the first argument ------------------------------------------------------
    KVAPI_RESULT I2CLock(int port, int timeoutMs) override;
    KVAPI_RESULT I2CUnlock(int port) override;
    KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) override;
    KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) override;
    KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer, int readLength) override;
    KVAPI_RESULT GetRxLock(int port, bool& a, bool& b) override;

    // --- by the sub-device in the last argument (-1: sub-device 0) -----------------------------------
    KVAPI_RESULT I2CReadDevice(int address, uint8_t* buffer, int length, int port) override;
    KVAPI_RESULT I2CWriteDevice(int address, const uint8_t* data, int length, int port) override;
    KVAPI_RESULT I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer, int readLength, int port) override;
    KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) override;
    KVAPI_RESULT VpdRead(int section, const char* keyword, char* buffer, int& length, int port) override;
    KVAPI_RESULT VpdWrite(int section, const char* keyword, const char* data, int length, int flags, int port) override;
    KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) override;
    KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) override;

    // --- to the sub-HAL of the own port --------------------------------------------------------------
    KVAPI_RESULT SetClkSource(int source, int value) override;
    KVAPI_RESULT Read(void* buffer, int length, int* moved) override;
    KVAPI_RESULT ClearRxFlags(int mask) override;
    KVAPI_RESULT SetRxB4(int value) override;
    KVAPI_RESULT GetRxFlags(int& status, int& latched) override;
    KVAPI_RESULT RxLedControl(int state) override;
    KVAPI_RESULT ResetRx(int mode) override;
    KVAPI_RESULT GetStatus(int& a, int& b, int& c) override;
    KVAPI_RESULT GetTsRateBps(int& bitsPerSecond) override;
    KVAPI_RESULT GetRxReg52(int& value) override;
    KVAPI_RESULT DmaRead(int x, int y, int z, int size, void* buffer) override;
    KVAPI_RESULT DmaWrite(int x, int y) override;
    KVAPI_RESULT DmaStart(int x, int y, int z) override;
    KVAPI_RESULT DmaStop(int x, int y, int z) override;
    KVAPI_RESULT ClearTxFlags(int mask) override;
    KVAPI_RESULT GetFifoEmptyLevel(int& bytes) override;
    KVAPI_RESULT GetExtClkFreq(int& hertz) override;
    KVAPI_RESULT SetFailsafeAlive(int port) override;
    KVAPI_RESULT SetFailsafeAliveOwn() override;
    KVAPI_RESULT SetFailsafeConfig(int port, bool enable, int timeout) override;
    KVAPI_RESULT SetFailsafeConfigOwn(bool enable, int timeout) override;
    KVAPI_RESULT GetFailsafeInfo(int port, bool& enable, int& timeout, bool& alive) override;
    KVAPI_RESULT GetFailsafeInfoOwn(bool& enable, int& timeout, bool& alive) override;
    KVAPI_RESULT GetTxFlags(int& status, int& latched) override;
    KVAPI_RESULT GetTxReg44(int& value) override;
    KVAPI_RESULT SetTxReg44(int value) override;
    KVAPI_RESULT SetTxR4B17(int value) override;
    KVAPI_RESULT ResetTx(int mode) override;
    KVAPI_RESULT Write(const void* buffer, int length, int* moved) override;
    KVAPI_RESULT ReadRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadGpsRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteGpsRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadModRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadModRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteModRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteModRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadRfRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadRfRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteRfRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteRfRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadRxRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadRxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteRxRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteRxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT ReadTxRegister(int offset, uint32_t& value) override;
    KVAPI_RESULT ReadTxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteTxRegister(int offset, uint32_t value) override;
    KVAPI_RESULT WriteTxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    KVAPI_RESULT SetTxLoopback(int on) override;

    // --- not offered over several functions ----------------------------------------------------------
    KVAPI_RESULT Open(int instance, int port, int flags) override;
    KVAPI_RESULT GetModR32B0(bool& flag) override;
    KVAPI_RESULT SetModR32B0(bool flag) override;
    KVAPI_RESULT I2CLockDevice(int timeoutMs) override;
    KVAPI_RESULT I2CUnlockDevice() override;
    KVAPI_RESULT ReadRxLoopbackData(char* buffer, int count) override;

    // --- IKvaHal: to the first sub-HAL ---------------------------------------------------------------
    KVAPI_RESULT GetDeviceInfo(KvaDeviceInfo& info) override;
    KVAPI_RESULT GetFn3128Value(int& value) override;
    KVAPI_RESULT GetGenlockState(int& state, int& vidStd) override;
    KVAPI_RESULT GetGenReg0Low(int& value) override;
    KVAPI_RESULT SetGenReg0Low(int value) override;
    KVAPI_RESULT SetGenReg0Bit4(bool flag) override;
    KVAPI_RESULT SetGenReg4Bit0() override;
    KVAPI_RESULT SetGenReg12Mode(int mode) override;
    KVAPI_RESULT SetGenReg8() override;
    KVAPI_RESULT GetGenReg8Low(int& value) override;
    KVAPI_RESULT GetGenReg16Pair(int (&values)[2]) override;

    // --- IKvaHal: by the card port in the first argument ---------------------------------------------
    KVAPI_RESULT DriverRead3141(int a, uint8_t* out, int& length, int value) override;
    KVAPI_RESULT DetectVidStd(int port, int& vidStd, int& payloadId, int& value, int& linkStd) override;
    KVAPI_RESULT GetPortStatus(int port, KvaPortStatus& status) override;
    KVAPI_RESULT WaitFrameInterrupt(int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c, int64_t& value, int& d) override;
    KVAPI_RESULT GetLastFrame(int port, int64_t& frame, int timeoutMs) override;

    // --- IKvaHal: to the sub-HAL of the own port -----------------------------------------------------
    KVAPI_RESULT DriverCommand(const uint8_t* data, int length, uint8_t* out, int& outLength, int value) override;
    KVAPI_RESULT GetFn3141Values(int& a, int& b, int& c, int& d) override;
    KVAPI_RESULT SetRxField18(int value) override;
    KVAPI_RESULT SetRxField18Bool(int value) override;
    KVAPI_RESULT FrameCmd14(int value) override;
    KVAPI_RESULT GetRxBit27(int& value) override;
    KVAPI_RESULT GetRxField25(int& value) override;
    KVAPI_RESULT FrameCmd14Mode(int mode) override;
    KVAPI_RESULT GetFrameValue10(int& value) override;
    KVAPI_RESULT GetFrameValue11(int& value) override;
    KVAPI_RESULT GetFrameValue12(int& value) override;
    KVAPI_RESULT FrameCmd13(int value) override;
    KVAPI_RESULT GetRxBit0(int& value) override;
    KVAPI_RESULT SetRxBit0(int value) override;
    KVAPI_RESULT SetRxBit1(bool flag) override;
    KVAPI_RESULT SetRxBit2(bool flag) override;
    KVAPI_RESULT SetRxBit3(bool flag) override;
    KVAPI_RESULT GetRxField4(int& value) override;
    KVAPI_RESULT SetRxReg12Mode(int mode) override;
    KVAPI_RESULT GetRxBit10(int& value) override;
    KVAPI_RESULT GetRxBit9(int& value) override;
    KVAPI_RESULT GetRxReg124(int& value) override;
    KVAPI_RESULT GetRxField15(int& value) override;
    KVAPI_RESULT SetRxField15(int value) override;
    KVAPI_RESULT ClearRxReg4Bit0() override;
    KVAPI_RESULT ClearRxReg4Bit1() override;
    KVAPI_RESULT GetRxVidStdFlags(int& flags) override;
    KVAPI_RESULT SetRxVidStdFlags(int flags) override;
    KVAPI_RESULT SetRxBit26(bool flag) override;
    KVAPI_RESULT SetRxBit27(bool flag) override;
    KVAPI_RESULT GetRxClockHz(int& hertz) override;
    KVAPI_RESULT SetRxClockHz(int hertz) override;
    KVAPI_RESULT SetRxReg68(int channel, int value) override;
    KVAPI_RESULT SetRxReg72(int channel, int value) override;
    KVAPI_RESULT SetRxReg76(int channel, int value) override;
    KVAPI_RESULT SetRxReg80(int channel, int low, int high) override;
    KVAPI_RESULT SetRxReg100(int value, bool flag) override;
    KVAPI_RESULT SetRxReg104(int low, int high) override;
    KVAPI_RESULT SetRxReg108(int low, int high) override;
    KVAPI_RESULT SetRxReg112(int low, int high) override;
    KVAPI_RESULT SetRxReg116(int low, int high) override;
    KVAPI_RESULT ReadIndirect(int address, uint16_t& value) override;
    KVAPI_RESULT WriteIndirect(int address, uint16_t value) override;
    KVAPI_RESULT FrameCmd24(int a, int b, bool c, bool d, int e, int f, int g, bool h) override;
    KVAPI_RESULT FrameCmd4() override;
    KVAPI_RESULT GetFrameValue5(int64_t& value) override;
    KVAPI_RESULT FrameQuery21(int a, int b, int64_t& first, int64_t& second) override;
    KVAPI_RESULT FrameCmd20(int a, int b) override;
    KVAPI_RESULT DmaReadFrame(void* buffer, int& size, const FrameBufDmaPars& pars) override;
    KVAPI_RESULT DmaWriteFrame(const void* buffer, int& size, const FrameBufDmaPars& pars) override;
    KVAPI_RESULT GetFrameVidStd(int& vidStd, int& value) override;
    KVAPI_RESULT GetTransferSize(const FrameBufDmaPars& pars, int& size) override;
    KVAPI_RESULT Fn3136Cmd3() override;
    KVAPI_RESULT Fn3136Read(uint8_t* out, int a, int b, int& length) override;
    KVAPI_RESULT Fn3136Write(const uint8_t* data, int length, int flag) override;
    KVAPI_RESULT Fn3142Cmd1(int a, bool flag) override;
    KVAPI_RESULT Fn3142Cmd4(int a, int b, int c) override;
    KVAPI_RESULT Fn3142ExclusiveAccess(int a, int command) override;
    KVAPI_RESULT Fn3142Get3(int a, int& x, int& y, int& z) override;
    KVAPI_RESULT Fn3142Read(int a, uint8_t* out, int value, int length) override;
    KVAPI_RESULT Fn3142Write(int a, const uint8_t* data, int value, int length) override;

    // --- IKvaHal: not offered over several functions -------------------------------------------------
    KVAPI_RESULT ClearReg1280() override;
    KVAPI_RESULT GetFn3125Version(int& major, int& minor, int& micro, int& build) override;
    KVAPI_RESULT Fn3141Cmd3(int port) override;
    KVAPI_RESULT Fn3141Cmd3Own() override;
    KVAPI_RESULT GetDmaStatus(int& value) override;
    KVAPI_RESULT GetMatrixVidStd(int& vidStd) override;
    KVAPI_RESULT SetMatrixVidStd(int vidStd) override;
    KVAPI_RESULT GetMatrixState(int& state) override;
    KVAPI_RESULT SetMatrixState(int state) override;
    KVAPI_RESULT GetPortModes(int port, std::vector<int>& modes) override;
    KVAPI_RESULT SetPortModes(int port, const std::vector<int>& modes) override;
    KVAPI_RESULT GetPortList(int port, std::vector<KvaPortListEntry>& entries) override;
    KVAPI_RESULT Fn3139Read(int port, uint8_t* out, int bufferLength, int& length) override;
    KVAPI_RESULT SetTxModes(const std::vector<int>& ports, int type) override;

private:
    KvaHal* FirstHal(KVAPI_RESULT& r) const;
    KvaHal* OwnHal(KVAPI_RESULT& r) const;
    // Turns a card port into the owning function's port.
    KvaHal* PortHal(int& port, KVAPI_RESULT& r) const;
    // Turns a sub-device argument into -1 for the sub-HAL it names.
    KvaHal* SubHal(int& subDevice, KVAPI_RESULT& r) const;
    // The sub-HAL of an asynchronous request's port index (the sub-device).
    KvaHal* RecordHal(IXpAsyncIoCtl* request, KVAPI_RESULT missing, KVAPI_RESULT& r) const;
    bool IsOpen() const { return !m_Hals.empty(); }
    void Reset();

    std::vector<std::unique_ptr<KvaHal>> m_Hals;
    std::vector<PortMapEntry> m_PortMap;
    int m_CardTypeNumber = -1;
    int m_CardSecondId = -1;
    int m_OwnPort = -1;
};
