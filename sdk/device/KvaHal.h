#pragma once
// The HAL of a PCIe card served by the older PCIe driver: one driver instance (a card, or one PCIe
// function of a card) seen from one port, or from the card as a whole (port -1). Almost every
// operation is one driver request of the driver's device type; the registers are read and written
// through the mapping of the card's register page that Init asks the driver for.
//
// Replies are read only within the byte count the driver returned; a reply whose values would lead
// outside the caller's buffers (a string without its NUL, a negative count or length, a port outside
// 1..256) is a bad reply and copies nothing. A null buffer with a non-zero length, or a negative
// length, is refused before any request is sent.
//
// KvaHal takes no lock of its own: requests on one handle may run from several threads at once, and
// the driver's locks (the I2C bus lock, exclusive access) are held by the callers that need them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/IKvaHal.h"
#include "device/KvHal.h"
#include "device/KvaHalRecords.h"
#include "os/IXpDriver.h"

class KvaHal : public KvHal, public IKvaHal {
public:
    KvaHal();
    ~KvaHal() override;

    // --- lifetime -----------------------------------------------------------------------------------
    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override;
    KVAPI_RESULT Open(int instance, int port, int flags) override;
    KVAPI_RESULT Close() override;

    // --- events, versions, identity -------------------------------------------------------------------
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override;
    KVAPI_RESULT SubscribeEvents(int mask) override;
    KVAPI_RESULT UnsubscribeEvents() override;
    KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& micro, int& build) override;
    KVAPI_RESULT GetDevicePaths(std::vector<std::string>& paths) override;
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) override;
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override;

    // --- I2C ----------------------------------------------------------------------------------------------
    KVAPI_RESULT I2CLock(int port, int timeoutMs) override;
    KVAPI_RESULT I2CLockDevice(int timeoutMs) override;
    KVAPI_RESULT I2CUnlock(int port) override;
    KVAPI_RESULT I2CUnlockDevice() override;
    KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) override;
    KVAPI_RESULT I2CReadDevice(int address, uint8_t* buffer, int length, int port) override;
    KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) override;
    KVAPI_RESULT I2CWriteDevice(int address, const uint8_t* data, int length, int port) override;
    KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength,
                              int readAddress, uint8_t* buffer, int readLength) override;
    KVAPI_RESULT I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                                    uint8_t* buffer, int readLength, int port) override;

    // --- VPD --------------------------------------------------------------------------------------------
    KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) override;
    int GetVpdMaxKeywordLen() override { return 63; }
    int GetVpdMaxItemSize() override { return 0xFFFF; }
    KVAPI_RESULT VpdRead(int section, const char* keyword, char* buffer, int& length, int port) override;
    KVAPI_RESULT VpdWrite(int section, const char* keyword, const char* data, int length, int flags,
                          int port) override;
    KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) override;
    KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) override;

    // --- properties, tables, IO configuration ---------------------------------------------------------
    KVAPI_RESULT GetPropertyString(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                   int fwVersion, int fwVariant, char* text, int& length) override;
    KVAPI_RESULT GetPropertyValue(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                  int fwVersion, int fwVariant, int valueType, int64_t& value) override;
    KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value,
                          const char* name, int maxRows, PropertyTableRow* rows, int& numRows) override;
    KVAPI_RESULT GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetSubDvcPortMapAll(int typeNumber, std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count) override;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override;

    // --- access, clocks ---------------------------------------------------------------------------------
    KVAPI_RESULT ExclusiveAccess(int command, int port) override;
    KVAPI_RESULT GetExclusiveInfo(int& state, int& value) override;
    KVAPI_RESULT SetClkSource(int source, int value) override;
    KVAPI_RESULT SetClockControl(bool enable, int value, int kind) override;
    KVAPI_RESULT SetFn3145Values(int v0, int v1, int v2, int v3, int v4, int v5) override;
    KVAPI_RESULT Reboot(int value) override;
    KVAPI_RESULT SetDriverMode(bool flag) override;
    KVAPI_RESULT GetFifoEmptyLevel(int& bytes) override;

    // --- network ports ----------------------------------------------------------------------------------
    KVAPI_RESULT GetMacAddress(int port, MacAddress& mac) override;
    KVAPI_RESULT GetIpPhySpeed(int port, bool& enabled, int& speed) override;
    KVAPI_RESULT SetIpPhySpeed(int port, bool enable, int speed) override;
    KVAPI_RESULT GetIpPhyFlag(int port, bool& flag) override;
    KVAPI_RESULT SetIpPhyFlag(int port, bool flag) override;
    KVAPI_RESULT IpPhyGet6(int a, int value, int& result) override;
    KVAPI_RESULT IpPhySet7(int a, int b, int c) override;
    KVAPI_RESULT IpPhyGet8(int a, int code, int64_t& value) override;
    KVAPI_RESULT IpPhySetFlag9(bool flag) override;
    KVAPI_RESULT IpTxGetVal1(int& id) override;
    KVAPI_RESULT IpTxSetVal2(int id, int mask) override;
    KVAPI_RESULT IpTxCmd3(int id) override;
    KVAPI_RESULT IpTxGet4(int id, int& status, int& latched) override;
    KVAPI_RESULT IpTxCmd5(int id) override;
    KVAPI_RESULT IpTxSet6(int id, int type) override;
    KVAPI_RESULT IpTxWriteData(const uint8_t* data, int length) override;
    KVAPI_RESULT IpRxGet1(int& id) override;
    KVAPI_RESULT IpRxSet2(int id, int mask) override;
    KVAPI_RESULT IpRxCmd3(int id) override;
    KVAPI_RESULT IpRxGet4(int id, int& status, int& latched) override;
    KVAPI_RESULT IpRxCmd5(int id) override;
    KVAPI_RESULT IpRxSet6(int id, int type) override;
    KVAPI_RESULT IpRxGet7(int id, int& code, int& value) override;
    KVAPI_RESULT IpRxGet8(int id, int& value) override;
    KVAPI_RESULT IpRxSetFlags(int id, int flags) override;
    KVAPI_RESULT IpRxGetVals(int id, int v1, int v2, int v3, int v4, int v5) override;
    KVAPI_RESULT IpRxGetStatus(int id, IpPars& pars) override;

    // --- registers (the mapped page) --------------------------------------------------------------------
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

    // --- IKvaHal ----------------------------------------------------------------------------------------
    int GetFunctionCount() override { return 1; }
    bool IsComplete() override { return true; }
    KVAPI_RESULT GetDeviceInfo(KvaDeviceInfo& info) override;
    KVAPI_RESULT GetFn3128Value(int& value) override;
    KVAPI_RESULT GetFn3125Version(int& major, int& minor, int& micro, int& build) override;
    // Frame, matrix, genlock and receive-field operations come with the frame path.
    KVAPI_RESULT ClearReg1280() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenlockState(int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenlockConfig(int, KvaGenlockConfig&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenlockConfig(int, const KvaGenlockConfig&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DriverCommand(const uint8_t*, int, uint8_t*, int&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DriverRead3141(int, uint8_t*, int&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFn3141Values(int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3141Cmd3(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3141Cmd3Own() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DetectVidStd(int, int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDmaStatus(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT MatrixExclusiveAccess(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetMatrixVidStd(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetMatrixVidStd(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetMatrixState(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetMatrixState(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPortModes(int, std::vector<int>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetPortModes(int, const std::vector<int>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPortList(int, std::vector<KvaPortListEntry>&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetPortStatus(int, KvaPortStatus&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WaitFrameInterrupt(int, int64_t&, int, int64_t&, int64_t&, int64_t&, int&) override
    {
        return KVAPI_E_NOT_SUPPORTED;
    }
    KVAPI_RESULT GetLastFrame(int, int64_t&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxField18(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxField18Bool(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd14(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit27(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxField25(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd14Mode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue10(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue11(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue12(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd13(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenReg0Low(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg0Low(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg0Bit4(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg4Bit0() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg12Mode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetGenReg8() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenReg8Low(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetGenReg16Pair(int (&)[2]) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit0(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit0(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit1(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit2(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit3(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxField4(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg12Mode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit10(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxBit9(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxReg124(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxField15(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxField15(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ClearRxReg4Bit0() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ClearRxReg4Bit1() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxVidStdFlags(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxVidStdFlags(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit26(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxBit27(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetRxClockHz(int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxClockHz(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg68(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg72(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg76(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg80(int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg100(int, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg104(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg108(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg112(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxReg116(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT ReadIndirect(int, uint16_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WriteIndirect(int, uint16_t) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetFrameMode(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd24(int, int, bool, bool, int, int, int, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd4() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameValue5(int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameQuery21(int, int, int64_t&, int64_t&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT FrameCmd20(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DmaReadFrame(void*, int&, const FrameBufDmaPars&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT DmaWriteFrame(const void*, int&, const FrameBufDmaPars&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetFrameVidStd(int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetTransferSize(const FrameBufDmaPars&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3136Cmd3() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3136Read(uint8_t*, int, int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3136Write(const uint8_t*, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3139Read(int, uint8_t*, int, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Cmd1(int, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Cmd4(int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142ExclusiveAccess(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Get3(int, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Read(int, uint8_t*, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Fn3142Write(int, const uint8_t*, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetTxModes(const std::vector<int>&, int) override { return KVAPI_E_NOT_SUPPORTED; }

    // --- the operations of this family that follow the common interfaces -------------------------------
    // Function 3105 {a, b}: base receives the page's address (0 when the request fails).
    KVAPI_RESULT MapRegisters(int a, int b, volatile uint8_t*& base);
    KVAPI_RESULT UnmapRegisters(int a, int b);
    KVAPI_RESULT Init(int port, int flags);
    // The sub-device of a port in the port map of a type number; 0 for port -1 or no entry.
    int GetSubDevice(int typeNumber, int port);
    static int VpdSectionCode(int section) { return section & 7; }
    static int PhySpeedFromDrv(int code) { return code >= 0 && code <= 5 ? code + 1 : 0; }
    static int PhySpeedToDrv(int speed) { return speed >= 1 && speed <= 6 ? speed - 1 : 6; }
    static int CodeMap012(int code) { return code == 0 || code == 1 ? code : 2; }
    static int CodeMap1to20(int code) { return code >= 1 && code <= 20 ? code : 0; }
    static int MapTypeCode(int type);

    // What Init found.
    int GetPort() const { return m_Port; }
    int GetMatrixPortCount() const { return m_MatrixPortCount; }
    int GetDmaAlignment() const { return m_DmaAlignment; }
    bool HasMatrix() const { return m_HasMatrix; }
    bool HasIfAdc() const { return m_HasIfAdc; }
    bool DmaReadsToLastByte() const { return m_DmaToLastByte; }
    bool HasExtClk() const { return m_HasExtClk; }
    const std::vector<SubDvcPortMapEntry>& GetPortMap() const { return m_PortMap; }
    volatile uint8_t* GetMappedBase() const { return m_Base; }

    // One request of this driver, as every operation sends it; status receives the raw driver status.
    KVAPI_RESULT Request(uint32_t code, const void* in, int inSize, void* out, int* outSize,
                         uint32_t* status = nullptr);

private:
    KVAPI_RESULT RequestNoData(int function, const void* in, int inSize);
    KVAPI_RESULT ReadVersion(int function, int& major, int& minor, int& micro, int& build);
    KVAPI_RESULT ExclusiveRule(KVAPI_RESULT result, uint32_t status, bool exempt);
    KVAPI_RESULT Property(int function, const char* name, int port, int typeNumber, int subDevice, int w8,
                          int w12, int w16, uint8_t* reply, int& replySize);
    KVAPI_RESULT PropertyCard(const char* name, int port, int64_t& value);
    KVAPI_RESULT SubCmd(int function, uint32_t code, std::initializer_list<int32_t> words, void* out = nullptr,
                        int* outSize = nullptr);
    KVAPI_RESULT TwoWords(uint32_t code, std::initializer_list<int32_t> words, int32_t& a, int32_t& b);
    KVAPI_RESULT OneWord(uint32_t code, std::initializer_list<int32_t> words, int32_t& a);
    volatile uint32_t* Reg(volatile uint8_t* block, int offset) const;
    KVAPI_RESULT ReadBlock(volatile uint8_t* block, int offset, uint32_t& value);
    KVAPI_RESULT WriteBlock(volatile uint8_t* block, int offset, uint32_t value);
    KVAPI_RESULT ReadBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t& value);
    KVAPI_RESULT WriteBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t value);
    void ResetState();

    std::unique_ptr<IXpDriver> m_pDriver;
    int m_InfoWord28 = -1;
    int m_InfoWord24 = -1;
    int m_InfoWord32 = -1;
    int m_InfoWord20 = -1;
    int m_Port = -1;
    int m_MatrixPortCount = 0;
    std::vector<SubDvcPortMapEntry> m_PortMap;
    bool m_HasIfAdc = false;
    bool m_HasMatrix = false;
    bool m_DmaToLastByte = false;
    bool m_HasExtClk = false;
    bool m_HasRxLed = false;
    int m_FanCount = 0;
    int m_FanType = -1;
    uint16_t m_FanI2cAddr = 0;
    uint16_t m_FanAddr = 0;
    int m_TempSensCount = 0;
    int m_TempSensType = -1;
    uint16_t m_TempSensI2cAddr = 0;
    uint16_t m_DmaAlignment = 4;
    int m_AdcOffset = -1;
    int m_IqdOffset = -1;
    int m_RpmOffset = -1;
    int m_RxLedOffset = -1;
    int m_SrcOffset = -1;
    volatile uint8_t* m_Base = nullptr;
    volatile uint8_t* m_Gps = nullptr;
    volatile uint8_t* m_Mod = nullptr;
    volatile uint8_t* m_Rf = nullptr;
    volatile uint8_t* m_Rx = nullptr;
    volatile uint8_t* m_Spi = nullptr;
    volatile uint8_t* m_Tx = nullptr;
    volatile uint8_t* m_Dma = nullptr;
    uint8_t m_Flags = 0;
};
