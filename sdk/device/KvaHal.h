/*
 * Turns the calls of two HAL interfaces into driver requests and accesses to memory-mapped
 * registers. Init comes first: it records the port, the card's identity, the port map, the
 * capability flags and the mapped base in fields, and later operations work from them. Requests
 * pass through small helpers that take 32-bit words and end in Request. Register accesses go from
 * a block pointer and an offset through ReadBlock and WriteBlock, with the two hooks watching the
 * values. The static functions convert codes and parameters and touch no object state, so they can
 * be used without an open card.
 */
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

#include "device/FrameBufDmaPars.h"
#include "device/IKvaHal.h"
#include "device/KvHal.h"
#include "device/KvaHalRecords.h"
#include "os/IXpDriver.h"

// One object stands for one driver handle. The unique_ptr member rules out copying and the
// declared destructor suppresses the implicit move, so share a KvaHal by pointer or reference, not
// by value.
class KvaHal : public KvHal, public IKvaHal {
public:
    // The fields start from the initialisers at the end of the class: port -1, null block
    // pointers, offsets of -1. These mean "not found yet", and the getters return them as they
    // stand until Init has run.
    KvaHal();
    // Over a given driver handle (tests script the driver with it).
    explicit KvaHal(std::unique_ptr<IXpDriver> driver);
    // Unmapping the register page is itself a driver request, so it has to happen while m_pDriver
    // is still alive. The mapping is held only as raw pointers, which release nothing when the
    // fields are destroyed.
    ~KvaHal() override;

    // --- lifetime -----------------------------------------------------------------------------------
    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override;
    // Init receives the port and the flags but not the instance, and it sends requests, so the
    // driver handle must already be open on the right instance when Init runs.
    KVAPI_RESULT Open(int instance, int port, int flags) override;
    // Addresses taken earlier from GetMappedBase or GetRefClkCntAddress point into the mapped page
    // and must not be used once the mapping is gone.
    KVAPI_RESULT Close() override;

    // --- events, versions, identity -------------------------------------------------------------------
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override;
    // Takes the same kind of request object that GetEventRequest was given. Call it once that
    // request has completed and before the object is used for another one, or the reply it reads
    // is not the event's.
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override;
    KVAPI_RESULT SubscribeEvents(int mask) override;
    KVAPI_RESULT UnsubscribeEvents() override;
    KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& micro, int& build) override;
    KVAPI_RESULT GetDevicePaths(std::vector<std::string>& paths) override;
    // The request stays in flight after the call returns and is known only by its raw pointer. The
    // object has to live, unmoved, until WaitAsync has seen it finish, also after an AbortAsync.
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override;
    // index tells the caller which entry of the vector ended the wait, so keep the order of the
    // vector unchanged until the index has been used.
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) override;
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override;

    // --- I2C ----------------------------------------------------------------------------------------------
    KVAPI_RESULT I2CLock(int port, int timeoutMs) override;
    // The lock without a port argument; it pairs with I2CUnlockDevice as I2CLock pairs with
    // I2CUnlock. No guard object releases it, so a caller that returns early on an error still has
    // to unlock.
    KVAPI_RESULT I2CLockDevice(int timeoutMs) override;
    KVAPI_RESULT I2CUnlock(int port) override;
    KVAPI_RESULT I2CUnlockDevice() override;
    KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) override;
    // The port comes last here but first in I2CRead. Port, address and length are all int, so a
    // call with the arguments in the other method's order can still compile and address the wrong
    // device.
    KVAPI_RESULT I2CReadDevice(int address, uint8_t* buffer, int length, int port) override;
    KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) override;
    KVAPI_RESULT I2CWriteDevice(int address, const uint8_t* data, int length, int port) override;
    KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength,
                              int readAddress, uint8_t* buffer, int readLength) override;
    KVAPI_RESULT I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                                    uint8_t* buffer, int readLength, int port) override;

    // --- VPD --------------------------------------------------------------------------------------------
    KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) override;
    // This limit and the next are constants answered without a driver request, so they can be
    // asked before the card is opened.
    int GetVpdMaxKeywordLen() override { return 63; }
    // 0xFFFF is 65535, the largest length that fits in 16 bits.
    int GetVpdMaxItemSize() override { return 0xFFFF; }
    // length is passed by reference, whereas VpdWrite takes it by value: a read has to report a
    // size back to the caller. Set it before the call, as there is no other parameter that states
    // the size of the buffer.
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
    // maxRows is the room in rows and numRows the count handed back. They are separate, so the
    // caller's limit survives the call; read only the first numRows entries, and only after
    // success.
    KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value,
                          const char* name, int maxRows, PropertyTableRow* rows, int& numRows) override;
    KVAPI_RESULT GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetSubDvcPortMapAll(int typeNumber, std::vector<SubDvcPortMapEntry>& map) override;
    // Takes no type number or port, so what it asks about comes from the object itself. The same
    // holds for the methods below whose names end in Own.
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
    // The driver numbers the speeds one lower than this interface does, and PhySpeedToDrv and
    // PhySpeedFromDrv convert between the two. Speed 3 here is code 2 at the driver.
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
    KVAPI_RESULT IpTxSetPars(int id, const IpPars& pars, const uint8_t* mac1, const uint8_t* mac2) override;
    KVAPI_RESULT IpRxSetPars(int id, const IpPars& pars) override;
    KVAPI_RESULT IpRxGetInfo(int id, KvIpRxStat& statistics) override;
    KVAPI_RESULT DmaRead(int x, int y, int z, int size, void* buffer) override;
    KVAPI_RESULT DmaWrite(int x, int y) override;
    KVAPI_RESULT DmaStart(int x, int y, int z) override;
    KVAPI_RESULT DmaStop(int x, int y, int z) override;

    // --- registers (the mapped page) --------------------------------------------------------------------
    KVAPI_RESULT ReadRegister(int offset, uint32_t& value) override;
    // mask and shift together describe one field inside a 32-bit register; keep the pair used for
    // reading a field identical to the pair used for writing it.
    KVAPI_RESULT ReadRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override;
    KVAPI_RESULT WriteRegister(int offset, uint32_t value) override;
    // A field is only part of a 32-bit register, and registers are accessed as whole words. Since
    // this class takes no lock, callers must keep two field writes to one register from
    // overlapping, or one update can undo the other.
    KVAPI_RESULT WriteRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override;
    // From here on each group of methods works on its own block, and the offset counts from that
    // block's base. Offset 4 in ReadRxRegister and offset 4 in ReadTxRegister are therefore two
    // different registers.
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
    KVAPI_RESULT ClearReg1280() override;
    KVAPI_RESULT GetGenlockState(int& state, int& vidStd) override;
    KVAPI_RESULT GetGenlockConfig(int port, KvaGenlockConfig& config) override;
    KVAPI_RESULT SetGenlockConfig(int port, const KvaGenlockConfig& config) override;
    KVAPI_RESULT DriverCommand(const uint8_t* data, int length, uint8_t* out, int& outLength, int value) override;
    KVAPI_RESULT DriverRead3141(int a, uint8_t* out, int& length, int value) override;
    KVAPI_RESULT GetFn3141Values(int& a, int& b, int& c, int& d) override;
    KVAPI_RESULT Fn3141Cmd3(int port) override;
    KVAPI_RESULT Fn3141Cmd3Own() override;
    // linkStd 0-3.
    KVAPI_RESULT DetectVidStd(int port, int& vidStd, int& payloadId, int& value, int& linkStd) override;
    // DMA register 52: the bytes the last receive DMA moved.
    KVAPI_RESULT GetDmaStatus(int& value) override;
    KVAPI_RESULT MatrixExclusiveAccess(int command, int port) override;
    KVAPI_RESULT GetMatrixVidStd(int& vidStd) override;
    KVAPI_RESULT SetMatrixVidStd(int vidStd) override;
    KVAPI_RESULT GetMatrixState(int& state) override;
    KVAPI_RESULT SetMatrixState(int state) override;
    KVAPI_RESULT GetPortModes(int port, std::vector<int>& modes) override;
    KVAPI_RESULT SetPortModes(int port, const std::vector<int>& modes) override;
    KVAPI_RESULT GetPortList(int port, std::vector<KvaPortListEntry>& entries) override;
    KVAPI_RESULT GetPortStatus(int port, KvaPortStatus& status) override;
    // Blocks the calling thread for up to timeoutMs. The timeout sits between output references,
    // so check the argument order with care; use the outputs only when the call succeeded.
    KVAPI_RESULT WaitFrameInterrupt(int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c,
                                            int64_t& value, int& d) override;
    KVAPI_RESULT GetLastFrame(int port, int64_t& frame, int timeoutMs) override;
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
    KVAPI_RESULT GetGenReg0Low(int& value) override;
    KVAPI_RESULT SetGenReg0Low(int value) override;
    KVAPI_RESULT SetGenReg0Bit4(bool flag) override;
    KVAPI_RESULT SetGenReg4Bit0() override;
    KVAPI_RESULT SetGenReg12Mode(int mode) override;
    KVAPI_RESULT SetGenReg8() override;
    KVAPI_RESULT GetGenReg8Low(int& value) override;
    // The reference to an array of two makes the compiler reject any other size, so no length
    // argument or length check is needed. The other methods with this parameter form work the same
    // way.
    KVAPI_RESULT GetGenReg16Pair(int (&values)[2]) override;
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
    // RX register 4 bit 0 of this port only: the Matrix engine's frame skip.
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
    // The value is 16 bits wide here, unlike the 32-bit values of the direct register methods; a
    // wider number passed to WriteIndirect loses its upper bits in the conversion.
    KVAPI_RESULT ReadIndirect(int address, uint16_t& value) override;
    KVAPI_RESULT WriteIndirect(int address, uint16_t value) override;
    // The frame operations of the frame engine's hardware channel. Its names for them: FrameCmd24
    // StartFrameOp (a, b the start frame, c always false, d several ports, e the port offset, f and g
    // the payload identifiers, h the extra value), FrameCmd4 StopFrameOp, GetFrameValue5
    // GetCurrentFrame, FrameQuery21 GetFrameTimestamps (a, b the low and high halves of a buffer
    // index), FrameCmd20 SetNextFrame, DmaReadFrame DmaRead, DmaWriteFrame DmaWrite (not the 3112
    // pair of IKvHal), GetFrameVidStd GetFrameBufferInfo.
    KVAPI_RESULT SetFrameMode(int mode) override;
    KVAPI_RESULT FrameCmd24(int a, int b, bool c, bool d, int e, int f, int g, bool h) override;
    KVAPI_RESULT FrameCmd4() override;
    KVAPI_RESULT GetFrameValue5(int64_t& value) override;
    // A 64-bit index such as 0x100000005 is passed as a = 5 and b = 1. A low half with bit 31 set
    // arrives as a negative int, so it must be treated as unsigned when the halves are joined, or
    // its sign bits would overwrite the high half.
    KVAPI_RESULT FrameQuery21(int a, int b, int64_t& first, int64_t& second) override;
    KVAPI_RESULT FrameCmd20(int a, int b) override;
    // Frame DMA with the caller's buffer as the driver's direct-transfer buffer; size in and out.
    KVAPI_RESULT DmaReadFrame(void* buffer, int& size, const FrameBufDmaPars& pars) override;
    KVAPI_RESULT DmaWriteFrame(const void* buffer, int& size, const FrameBufDmaPars& pars) override;
    // value: the number of frame buffers.
    KVAPI_RESULT GetFrameVidStd(int& vidStd, int& value) override;
    // Takes the same parameter record as DmaReadFrame and DmaWriteFrame, so a buffer can be sized
    // for a transfer before it starts. Ask again when a field of the record changes.
    KVAPI_RESULT GetTransferSize(const FrameBufDmaPars& pars, int& size) override;
    KVAPI_RESULT Fn3136Cmd3() override;
    KVAPI_RESULT Fn3136Read(uint8_t* out, int a, int b, int& length) override;
    KVAPI_RESULT Fn3136Write(const uint8_t* data, int length, int flag) override;
    // bufferLength is the room in out and length the result, kept apart here; Fn3136Read has a
    // single length by reference instead.
    KVAPI_RESULT Fn3139Read(int port, uint8_t* out, int bufferLength, int& length) override;
    KVAPI_RESULT Fn3142Cmd1(int a, bool flag) override;
    KVAPI_RESULT Fn3142Cmd4(int a, int b, int c) override;
    // The command is the second argument here but the first in ExclusiveAccess and
    // MatrixExclusiveAccess. Both arguments are int, so the compiler does not notice a swap.
    KVAPI_RESULT Fn3142ExclusiveAccess(int a, int command) override;
    KVAPI_RESULT Fn3142Get3(int a, int& x, int& y, int& z) override;
    // value comes before length in this method and in Fn3142Write. Both are int, and swapping them
    // would change how many bytes are copied.
    KVAPI_RESULT Fn3142Read(int a, uint8_t* out, int value, int length) override;
    KVAPI_RESULT Fn3142Write(int a, const uint8_t* data, int value, int length) override;
    // type 1, 2, 3 for every port of the list at once.
    KVAPI_RESULT SetTxModes(const std::vector<int>& ports, int type) override;

    // --- IKvHal operations with a body in this family ----------------------------------------------
    KVAPI_RESULT GetFanSpeed(int fan, int& rpm) override;
    KVAPI_RESULT GetTemperature(int sensor, int& value) override;
    KVAPI_RESULT GetRefClkCnt(int64_t& ticks) override;
    // An int holds only 32 bits of the count, so it wraps. Take differences modulo 2^32: from
    // 0xFFFFFFF0 to 0x00000010 is 0x20, that is 32 ticks. Use GetRefClkCnt for long intervals.
    KVAPI_RESULT GetRefClkCnt32(int& ticks) override;
    // Hands out the address itself, so the caller can read the counter without a call per reading.
    // Such reads bypass the read hook, and the address is good only as long as the register page
    // stays mapped.
    KVAPI_RESULT GetRefClkCntAddress(const volatile uint32_t*& address) override;
    KVAPI_RESULT GetFpgaStatus(int& status) override;
    // The byte count is fixed per address: four bytes for addresses 0 and 4, three for address 1.
    // With four bytes, 0x11223344 goes out as 0x11, 0x22, 0x33, 0x44, and a small value still
    // sends its leading zero bytes.
    KVAPI_RESULT IfAdcSpiWrite0(uint32_t value) override { return SpiWrite(0, value, 4); }
    KVAPI_RESULT IfAdcSpiWrite1(uint32_t value) override { return SpiWrite(1, value, 3); }
    KVAPI_RESULT IfAdcSpiReset() override;
    KVAPI_RESULT IfAdcSpiWrite4(uint32_t value) override { return SpiWrite(4, value, 4); }
    // moved reports the bytes actually transferred, which can be fewer than length when a transfer
    // ends early.
    KVAPI_RESULT Read(void* buffer, int length, int* moved) override;
    KVAPI_RESULT Write(const void* buffer, int length, int* moved) override;
    KVAPI_RESULT ResetRx(int mode) override;
    KVAPI_RESULT ResetTx(int mode) override;
    KVAPI_RESULT SetModPower(bool on) override;
    KVAPI_RESULT CtrlBlockSetup(int offset, int flags, int count) override;
    KVAPI_RESULT CtrlBlockGetMask(int16_t& mask) override;
    KVAPI_RESULT CtrlBlockStart() override;
    KVAPI_RESULT CtrlBlockSetReg4Bit9() override;
    KVAPI_RESULT CtrlBlockWaitBusy(int timeoutMs) override;

    // --- register fields of the IF-ADC, IQ demodulator, RPM and SRC blocks -------------------------
    KVAPI_RESULT SetIfAdcEnable(bool enable) override;
    KVAPI_RESULT SetIfAdcBit4(bool flag) override;
    KVAPI_RESULT GetIfAdcState(int& state) override;
    KVAPI_RESULT SetIfAdcField12(int value) override;
    KVAPI_RESULT SetIfAdcReg32(int value) override;
    KVAPI_RESULT SetIfAdcBit12(bool flag) override;
    KVAPI_RESULT SetIfAdcReg40(int value) override;
    KVAPI_RESULT SetIfAdcReg20(int value) override;
    KVAPI_RESULT SetIfAdcBit8(int value) override;
    KVAPI_RESULT SetIfAdcReg16(int value) override;
    KVAPI_RESULT IfAdcI2cWrite(int a, int b) override;
    KVAPI_RESULT SetIfAdcReg12Low(int value) override;
    KVAPI_RESULT SetIfAdcReg24(int value) override;
    KVAPI_RESULT SetIqdEnable(bool enable) override;
    KVAPI_RESULT SetIqdReg4(int value) override;
    KVAPI_RESULT LoadIqdCoefficients(const int* values, int count) override;
    KVAPI_RESULT SetIqdReg8(int value) override;
    KVAPI_RESULT SetRpmField24(int value) override;
    KVAPI_RESULT SetRpmField16(int value) override;
    KVAPI_RESULT SetRpmEnable(bool enable) override;
    KVAPI_RESULT GetRpmField0(int& value) override;
    KVAPI_RESULT GetRpmField16(int& value) override;
    KVAPI_RESULT SetRpmField20(int value) override;
    KVAPI_RESULT SetSrcEnable(bool enable) override;
    KVAPI_RESULT SetSrcReg16(int value) override;

    // --- driver function 3149 (modulator status) --------------------------------------------------
    KVAPI_RESULT Fn3149Sub1(Fn3149Record& record) override;
    KVAPI_RESULT Fn3149Sub2(int index, int (&pair)[2]) override;
    KVAPI_RESULT Fn3149Sub3(int a) override;
    KVAPI_RESULT Fn3149Sub8(int a, int b) override;
    KVAPI_RESULT Fn3149Sub9(int& a, int& b) override;
    KVAPI_RESULT Fn3149Sub4(bool flag) override;
    KVAPI_RESULT Fn3149Sub5(bool flag) override;
    KVAPI_RESULT Fn3149Sub12() override;
    KVAPI_RESULT Fn3149Sub10(int a, int b, int c) override;
    KVAPI_RESULT Fn3149Sub11(int& a, int& b, int& c) override;
    KVAPI_RESULT Fn3149Sub6(bool flag) override;
    KVAPI_RESULT Fn3149Sub7(bool flag) override;
    // The pointer carries no length and none is passed, so the caller alone guarantees the room;
    // the parameter name gives 128 bytes. Fn3149Sub14 relies on the same size for its input.
    KVAPI_RESULT Fn3149Sub13(int a, uint8_t* buffer128) override;
    KVAPI_RESULT Fn3149Sub14(int a, const uint8_t* data128, int b) override;

    // --- modulator MOD and RF blocks ----------------------------------------------------------------
    KVAPI_RESULT ModIndirectRead(int& value) override;
    KVAPI_RESULT ModIndirectWrite(int value) override;
    KVAPI_RESULT GetRfR60Hi(int& a, int& b) override;
    KVAPI_RESULT SetRfR60Hi(int a, int b) override;
    KVAPI_RESULT ReadModR80Table(int select, int* values, int count) override;
    KVAPI_RESULT WriteModR80Table(int select, const int* values, int count) override;
    KVAPI_RESULT ReadModR72Pairs(ModPair* pairs, int count) override;
    KVAPI_RESULT WriteModR72Pairs(const ModPair* pairs, int count) override;
    KVAPI_RESULT GetModR40Low(int& value) override;
    KVAPI_RESULT SetModR40Low(int value) override;
    KVAPI_RESULT GetModR88R92(int (&values)[2]) override;
    KVAPI_RESULT SetModR88R92(int a, int b) override;
    KVAPI_RESULT GetRfR108R112(bool& flag, int& a, int& b, int& c, int& d) override;
    KVAPI_RESULT SetRfR108R112(bool flag, int a, int b, int c, int d) override;
    KVAPI_RESULT GetModR36B31(int& value) override;
    KVAPI_RESULT SetModR36B31(int value) override;
    KVAPI_RESULT GetModR44F4F12(int& a, int& b) override;
    KVAPI_RESULT SetModR44F4F12(int a, int b) override;
    KVAPI_RESULT GetRfR64B4(bool& flag) override;
    KVAPI_RESULT SetRfR64B4(bool flag) override;
    KVAPI_RESULT GetRfR64B1(int& mhz) override;
    KVAPI_RESULT SetRfR64B1(int mhz) override;
    KVAPI_RESULT GetRfR64F2(int& value) override;
    KVAPI_RESULT SetRfR64F2(int value) override;
    KVAPI_RESULT GetRfR56B17(bool& flag) override;
    KVAPI_RESULT GetRfR56B17b(bool& flag) override;
    KVAPI_RESULT GetRfR60F28(int& value) override;
    KVAPI_RESULT GetRfR60B28(int& value) override;
    KVAPI_RESULT GetRfR60B28b(int& value) override;
    KVAPI_RESULT GetRfR56Low(int& a, int& b) override;
    KVAPI_RESULT SetRfR56Low(int a, int b) override;
    KVAPI_RESULT GetRfR56All(int& a, int& b, int& c) override;
    KVAPI_RESULT SetRfR56All(int a, int b, int c) override;
    KVAPI_RESULT SetRfR56Fields3(int a, int b, int c) override;
    KVAPI_RESULT GetRfR56Fields3(int& a, int& b, int& c) override;
    KVAPI_RESULT SetRfR56B25Inv(bool flag) override;
    KVAPI_RESULT ClearModR92() override;
    KVAPI_RESULT GetModR92(int& value) override;
    KVAPI_RESULT GetModR104R116(int& a, int& b, int& c, int& d) override;
    KVAPI_RESULT SetModR104R116(int a, int b, int c, int d) override;
    KVAPI_RESULT GetModR84F26(bool& flag, int& value) override;
    KVAPI_RESULT SetModR84F26(bool flag, int value) override;
    KVAPI_RESULT GetRfR60Low(int& a, int& b, int& c) override;
    KVAPI_RESULT SetRfR60Low(int a, int b, int c) override;
    KVAPI_RESULT SetModR40B24(bool flag) override;

    // --- receive, transmit and clock operations (functions 3116 and 3117 and the port blocks) ---------
    KVAPI_RESULT SetRefClkFreq(int hertz) override;
    KVAPI_RESULT ClearRxFlags(int mask) override;
    KVAPI_RESULT RxReg20Value(int& value) override;
    KVAPI_RESULT SetRxB4(int value) override;
    KVAPI_RESULT GetRxFlags(int& status, int& latched) override;
    KVAPI_RESULT GetRxLock(int port, bool& a, bool& b) override;
    KVAPI_RESULT RxLedControl(int state) override;
    KVAPI_RESULT GetStatus(int& a, int& b, int& c) override;
    // An int of bits per second ends at 2147483647, so rates from about 2.147 Gbit/s upward cannot
    // be represented.
    KVAPI_RESULT GetTsRateBps(int& bitsPerSecond) override;
    KVAPI_RESULT GetRxReg52(int& value) override;
    KVAPI_RESULT ClearTxFlags(int mask) override;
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
    KVAPI_RESULT GetTxPortSelect(bool& flag, int& value) override;
    KVAPI_RESULT SetTxPortSelect(bool flag, int value) override;
    KVAPI_RESULT SetTxLoopback(int on) override;
    KVAPI_RESULT WriteLoopbackData(const char* data, int length) override;

    // Bound of the modulator's and the IF-ADC's command-register waits: they spin for the first polls,
    // then sleep 1 ms per poll up to this many milliseconds before KVAPI_E_TIMEOUT.
    static constexpr int kCmdWaitBoundMs = 100;

    // The 64-bit identifier shared by the PCIe functions of one card; 0 when the instance gives none.
    int64_t GetCardId();

    // --- the operations of this family that follow the common interfaces -------------------------------
    KVAPI_RESULT GetGenRegPair24(int (&values)[2]);
    KVAPI_RESULT SetGenRegPair24(int a, int b);
    // Polls TX register 84 bit 0: at most 500 retries 1 ms apart.
    KVAPI_RESULT WaitTxReady();
    // Keeps bits 1 to 3 and drops the rest: 0x1F becomes 0x0E, and bit 0 never reaches the result.
    static int RxFlagsMask(int flags) { return flags & 0xE; }
    // Keeps bits 1, 2, 3 and 5, one more than the receive mask: 0x3F becomes 0x2E, with bits 0 and
    // 4 removed.
    static int TxFlagsMask(int flags) { return flags & 0x2E; }
    // 0 stands both for code 0 and for codes outside 1 to 3, so a caller cannot tell an unknown
    // code from a driver answer of 0.
    static int LinkStdFromDrv(int code) { return code >= 1 && code <= 3 ? code : 0; }
    // Four codes fold into two: 1 and 3 give 1, 2 and 4 give 2, and other codes give 0. The step
    // cannot be reversed.
    static int MapIpMode(int code) { return code == 1 || code == 3 ? 1 : code == 2 || code == 4 ? 2 : 0; }
    // Only bits 0, 4 and 5 of flags count. Bits 4 and 5 move down to bits 2 and 3, bit 0 stays,
    // and 1 is added, so the result is never 0. For 0x31, 3 shifted left by 2 is 12, or 1 is 13,
    // plus 1 is 14; for 0 the result is 1.
    static int MapIpFlags(int flags) { return ((((flags >> 4) << 2) & 0xF) | (flags & 1)) + 1; }
    // No range check: a code the caller does not know comes through unchanged.
    static int CodeIdentity(int value) { return value; }
    // Forwards to CodeMap012, so a change there reaches the callers of both.
    static int CodeMap012b(int code) { return CodeMap012(code); }
    // Anything but 0 and 1 becomes -1, which cannot be confused with a real code; compare with
    // CodeMap012, which turns unknown codes into the ordinary value 2.
    static int CodeMap01(int code) { return code == 0 || code == 1 ? code : -1; }
    // Repeats the expression of RxFlagsMask instead of calling it, as TxFlagsMask2 does with
    // TxFlagsMask. A changed mask has to be edited in both places.
    static int RxFlagsMask2(int flags) { return flags & 0xE; }
    static int MapPacketSizeCode(int type, int kind, bool flag);
    static int TxFlagsMask2(int flags) { return flags & 0x2E; }
    // Accepts 0, 1 and 2 and returns -1 for the rest, negative codes included.
    static int CodeMap0to2(int code) { return code >= 0 && code <= 2 ? code : -1; }
    static int CodeMap0to2b(int code) { return CodeMap0to2(code); }
    // An SPI-block serial write of count (1-4) bytes, most significant first.
    KVAPI_RESULT SpiWrite(int address, uint32_t value, int count);
    // Static, so parameters can be converted and refused before a driver request is sent. Check
    // the result before using form.
    static KVAPI_RESULT ConvertDmaPars(const FrameBufDmaPars& pars, KvaDmaForm& form);
    // count bytes from the RX FIFO by PIO, once the FIFO holds them.
    KVAPI_RESULT ReadRxFifoPio(void* dst, int count);
    // The number of bytes moved is reported separately from size, so use moved to decide how much
    // of dst holds new data.
    KVAPI_RESULT ReadDma(void* dst, int size, int* moved);
    // The largest chunk a chunked transfer learned the driver accepts (0: none learned).
    int GetLearnedDmaChunk() const { return m_DmaChunk; }
    // Bound of the waits the hardware leaves open (FIFO fill, SPI busy bit).
    static constexpr int kPollBoundMs = 1000;

    // Function 3105 {a, b}: base receives the page's address (0 when the request fails).
    KVAPI_RESULT MapRegisters(int a, int b, volatile uint8_t*& base);
    // Takes the same two words as MapRegisters and no address, so the pair names the mapping. Pass
    // the values the page was mapped with, and drop the pointers into the page.
    KVAPI_RESULT UnmapRegisters(int a, int b);
    KVAPI_RESULT Init(int port, int flags);
    // The sub-device of a port in the port map of a type number; 0 for port -1 or no entry.
    int GetSubDevice(int typeNumber, int port);
    // Keeps the low three bits, so higher section numbers wrap instead of failing: 9 becomes 1,
    // and 8 becomes 0.
    static int VpdSectionCode(int section) { return section & 7; }
    // Shifts driver codes 0 to 5 up to 1 to 6, which leaves 0 free to mean an unknown speed.
    static int PhySpeedFromDrv(int code) { return code >= 0 && code <= 5 ? code + 1 : 0; }
    // The inverse of PhySpeedFromDrv for 1 to 6. Any other speed becomes 6, a code PhySpeedFromDrv
    // turns into 0, so an unknown speed survives the round trip: 0 to 6 and back to 0.
    static int PhySpeedToDrv(int speed) { return speed >= 1 && speed <= 6 ? speed - 1 : 6; }
    // Every code except 0 and 1 becomes 2, negative ones too, so 2 does not prove that the driver
    // sent a 2.
    static int CodeMap012(int code) { return code == 0 || code == 1 ? code : 2; }
    // Codes 1 to 20 pass unchanged and the rest become 0: 20 stays 20, 21 gives 0.
    static int CodeMap1to20(int code) { return code >= 1 && code <= 20 ? code : 0; }
    static int MapTypeCode(int type);

    // What Init found.
    int GetPort() const { return m_Port; }
    // The device information's sub-device word (the PCIe function's number on its card) and identity.
    int GetInfoSubDevice() const { return m_InfoWord20; }
    int GetInfoHwRevision() const { return m_InfoWord24; }
    int GetInfoFwVersion() const { return m_InfoWord28; }
    int GetInfoFwVariant() const { return m_InfoWord32; }
    int GetMatrixPortCount() const { return m_MatrixPortCount; }
    // Returns 4 until another alignment has been found.
    int GetDmaAlignment() const { return m_DmaAlignment; }
    bool HasMatrix() const { return m_HasMatrix; }
    bool HasIfAdc() const { return m_HasIfAdc; }
    bool DmaReadsToLastByte() const { return m_DmaToLastByte; }
    bool HasExtClk() const { return m_HasExtClk; }
    // Returns a reference to the member, not a copy. Copy the vector if it has to outlive this
    // object or a new Init.
    const std::vector<SubDvcPortMapEntry>& GetPortMap() const { return m_PortMap; }
    // Null while nothing is mapped. Accesses made directly through this pointer are not seen by
    // the hooks.
    volatile uint8_t* GetMappedBase() const { return m_Base; }

    // Called after every register write of this HAL (tests observe write sequences with it).
    using RegWriteHook = void (*)(void* ctx, const volatile uint8_t* reg, uint32_t value);
    // The hook and its context are two plain stores, so set them while no other thread accesses
    // registers; otherwise a hook could run with the previous context. ctx is not owned and has to
    // outlive its use. A null hook is the initial state.
    void SetRegWriteHook(RegWriteHook hook, void* ctx)
    {
        m_WriteHook = hook;
        m_WriteHookCtx = ctx;
    }

    // Called on every register read of this HAL with the value read; it may replace it (tests answer
    // successive reads of one register with successive values through it).
    using RegReadHook = void (*)(void* ctx, const volatile uint8_t* reg, uint32_t& value);
    // The same rule applies as for the write hook. Because the value is passed by reference, a
    // replaced value is what the rest of the HAL works with, including loops that poll a bit.
    void SetRegReadHook(RegReadHook hook, void* ctx)
    {
        m_ReadHook = hook;
        m_ReadHookCtx = ctx;
    }

    // One request of this driver, as every operation sends it; status receives the raw driver status.
    KVAPI_RESULT Request(uint32_t code, const void* in, int inSize, void* out, int* outSize,
                         uint32_t* status = nullptr);

private:
    // Takes a function number where Request takes a complete control code, and offers no output
    // buffer: use it only for functions whose result status is the entire answer.
    KVAPI_RESULT RequestNoData(int function, const void* in, int inSize);
    KVAPI_RESULT ReadVersion(int function, int& major, int& minor, int& micro, int& build);
    // Needs the raw driver status beside the converted result, which Request supplies through its
    // last parameter. exempt lets a caller opt out of the rule.
    KVAPI_RESULT ExclusiveRule(KVAPI_RESULT result, uint32_t status, bool exempt);
    // replySize has to hold the room in reply on entry, because no other parameter gives it, and
    // the size of the answer on return. Both string and value properties can be decoded from the
    // same raw reply.
    KVAPI_RESULT Property(int function, const char* name, int port, int typeNumber, int subDevice, int w8,
                          int w12, int w16, uint8_t* reply, int& replySize);
    KVAPI_RESULT PropertyCard(const char* name, int port, int64_t& value);
    // The words are 32 bits each, so a list such as {3, port} is 8 bytes. The array behind an
    // initializer_list lives only until the end of the calling expression, so an asynchronous
    // request must not keep a pointer to it.
    KVAPI_RESULT SubCmd(int function, uint32_t code, std::initializer_list<int32_t> words, void* out = nullptr,
                        int* outSize = nullptr);
    // For replies that consist of two 32-bit words; OneWord does the same for a single word. A
    // reply shorter than expected must not be unpacked into the outputs.
    KVAPI_RESULT TwoWords(uint32_t code, std::initializer_list<int32_t> words, int32_t& a, int32_t& b);
    KVAPI_RESULT OneWord(uint32_t code, std::initializer_list<int32_t> words, int32_t& a);
    // Turns a byte pointer to a block into a 32-bit register pointer, so the offset has to be a
    // multiple of 4. The result is volatile: each access in the source must really reach the card,
    // as a register can change between two reads.
    volatile uint32_t* Reg(volatile uint8_t* block, int offset) const;
    KVAPI_RESULT ReadBlock(volatile uint8_t* block, int offset, uint32_t& value);
    KVAPI_RESULT WriteBlock(volatile uint8_t* block, int offset, uint32_t value);
    KVAPI_RESULT ReadBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t& value);
    // volatile does not make a read followed by a write atomic, so the caller's serialisation is
    // what protects the neighbouring fields of the register.
    KVAPI_RESULT WriteBlockField(volatile uint8_t* block, int offset, uint32_t mask, int shift, uint32_t value);
    // A field added to the class that describes the card should be considered here too, so that a
    // reopened object does not carry values over from the previous card.
    void ResetState();
    // Splits one transfer into several requests and remembers in m_DmaChunk the size the driver
    // accepted, so later transfers can start from it. moved adds up the pieces, which matters when
    // a later piece fails.
    KVAPI_RESULT Chunked(int function, uint8_t* data, int size, int* moved);
    // One path for both directions, chosen by sub. The buffer is therefore not const here,
    // although DmaWriteFrame promises its caller a const one; in that direction the buffer must
    // only be read.
    KVAPI_RESULT FrameDma(int sub, void* buffer, int& size, const FrameBufDmaPars& pars);
    // The wait has to be bounded: a PCIe card that has dropped off the bus reads as all ones, so a
    // busy bit would never clear.
    KVAPI_RESULT SpiWaitIdle();
    KVAPI_RESULT ReadRxCoded(int offset, uint32_t mask, int shift, uint32_t bad, int& value);
    KVAPI_RESULT FrameWord(int sub, int& value);
    KVAPI_RESULT FrameReq(std::initializer_list<int32_t> words, void* out = nullptr, int* outSize = nullptr);
    // block is an int here, not a pointer as in ReadBlock, in line with the int block offsets
    // stored below. An offset of -1 means the block was not found and must not be used to form an
    // address.
    KVAPI_RESULT OffsetRead(int block, int offset, uint32_t mask, int shift, uint32_t& value);
    KVAPI_RESULT OffsetWrite(int block, int offset, uint32_t mask, int shift, uint32_t value);
    // set chooses the level to wait for, so one loop serves both a ready bit that rises and a busy
    // bit that falls.
    KVAPI_RESULT WaitBit(volatile uint8_t* block, int offset, uint32_t bit, bool set);
    // A field read into an int; value is written only when the read succeeded.
    KVAPI_RESULT GetIntField(volatile uint8_t* block, int offset, uint32_t mask, int shift, int& value);
    // outSize is passed by value, so the caller states the reply size it expects and gets no byte
    // count back, unlike SubCmd and Request.
    KVAPI_RESULT Fn3149(std::initializer_list<int32_t> words, void* out = nullptr, int outSize = 0);
    // Shared by the receive and transmit flag queries; mask removes the bits that do not belong to
    // the direction asked for.
    KVAPI_RESULT PortFlags(int function, int& status, int& latched, int mask);
    KVAPI_RESULT FailsafeInfo(int port, bool& enable, int& timeout, bool& alive);

    // Owned by this object. It must outlast the mapping and the requests still in flight.
    std::unique_ptr<IXpDriver> m_pDriver;
    // The four identity words start at -1 because 0 can be a real revision or sub-device. They are
    // returned by GetInfoFwVersion, GetInfoHwRevision, GetInfoFwVariant and GetInfoSubDevice in
    // this order.
    int m_InfoWord28 = -1;
    int m_InfoWord24 = -1;
    int m_InfoWord32 = -1;
    int m_InfoWord20 = -1;
    // Starts at -1, the value that also stands for the card as a whole, so it does not show by
    // itself whether the object has been opened.
    int m_Port = -1;
    int m_MatrixPortCount = 0;
    std::vector<SubDvcPortMapEntry> m_PortMap;
    bool m_HasIfAdc = false;
    bool m_HasMatrix = false;
    bool m_DmaToLastByte = false;
    bool m_HasExtClk = false;
    bool m_HasRxLed = false;
    // A count of 0 leaves no valid fan index, so the type and the addresses below mean nothing
    // until the count is set. The temperature sensor fields follow the same pattern.
    int m_FanCount = 0;
    int m_FanType = -1;
    uint16_t m_FanI2cAddr = 0;
    uint16_t m_FanAddr = 0;
    int m_TempSensCount = 0;
    int m_TempSensType = -1;
    uint16_t m_TempSensI2cAddr = 0;
    // Starts at 4, not 0: rounding a size to a multiple of 0 would divide by zero.
    uint16_t m_DmaAlignment = 4;
    // Block offsets start at -1 because 0 is a possible offset. Test for a negative value before
    // using one.
    int m_AdcOffset = -1;
    int m_IqdOffset = -1;
    int m_RpmOffset = -1;
    int m_RxLedOffset = -1;
    int m_SrcOffset = -1;
    // The block pointers belong to one mapping and are not owned. Clear them together when the
    // page is unmapped, as a single stale pointer would let a later register access fault.
    volatile uint8_t* m_Base = nullptr;
    volatile uint8_t* m_Gps = nullptr;
    volatile uint8_t* m_Mod = nullptr;
    volatile uint8_t* m_Rf = nullptr;
    volatile uint8_t* m_Rx = nullptr;
    volatile uint8_t* m_Spi = nullptr;
    volatile uint8_t* m_Tx = nullptr;
    volatile uint8_t* m_Dma = nullptr;
    volatile uint8_t* m_Ctrl = nullptr;
    uint8_t m_Flags = 0;
    // Kept in the object so that the limit found by one transfer is known to the next; 0 means no
    // limit has been learned.
    int m_DmaChunk = 0;
    RegReadHook m_ReadHook = nullptr;
    void* m_ReadHookCtx = nullptr;
    RegWriteHook m_WriteHook = nullptr;
    void* m_WriteHookCtx = nullptr;
};
