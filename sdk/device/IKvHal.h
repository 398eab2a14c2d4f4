#pragma once
// The hardware-abstraction interface of every device or port that is driven through a kernel driver
// or a device service: what device objects, channels, Matrix engines and modulators call. Every
// family HAL implements it together with IKvHalInt (KvHal is their common base).
//
// The order of the operations is the contract that the families share; callers always call by name.
// Ports are 0-based, -1 means the device as a whole. Register blocks are reached through groups of
// four operations: read register, read field ((register & mask) >> shift), write register and write
// field (read, clear the mask bits, OR in value << shift without masking the value, write back).
// Offsets are byte offsets within the block. An operation that a HAL does not support answers
// KVAPI_E_NOT_SUPPORTED; a result of 0x1000 or more from the driver, a register access or a service is
// passed up unchanged.
//
// VPD reads follow one rule in every family: VpdRead writes at most the caller's length into the
// buffer; a length of 0 only reports the item's length and copies nothing; after any failure
// (KVAPI_E_NOT_FOUND included) buffer and length are as they were.

#include <cstdint>
#include <string>
#include <vector>

#include <kvapi/IInterface.h>
#include <kvapi/IoConfigItem.h>
#include <kvapi/KvapiResult.h>
#include <kvapi/MacAddress.h>

#include "core/IpPars.h"
#include "device/HalRecords.h"
#include "os/IXpAsyncIoCtl.h"

class IKvHal : public IInterface {
public:
    // --- lifecycle and device (1-41) ---------------------------------------------------------------
    // A new HAL of the same family on another handle of the same driver instance, opened for port;
    // flags non-zero: a handle for asynchronous requests.
    virtual KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) = 0;
    virtual KVAPI_RESULT Open(int instance, int port, int flags) = 0;
    virtual KVAPI_RESULT Close() = 0;
    // Fills the request code and the 12-byte reply buffer of the driver's event wait.
    virtual KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) = 0;
    // mask -1: every event.
    virtual KVAPI_RESULT SubscribeEvents(int mask) = 0;
    virtual KVAPI_RESULT UnsubscribeEvents() = 0;
    // All four -1 on failure.
    virtual KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& micro, int& build) = 0;
    virtual KVAPI_RESULT GetDevicePaths(std::vector<std::string>& paths) = 0;
    virtual KVAPI_RESULT GetFanSpeed(int fan, int& rpm) = 0;
    virtual KVAPI_RESULT GetTemperature(int sensor, int& value) = 0;
    // The 54 MHz reference clock.
    virtual KVAPI_RESULT GetRefClkCnt(int64_t& ticks) = 0;
    // The low 32 bits of GetRefClkCnt.
    virtual KVAPI_RESULT GetRefClkCnt32(int& ticks) = 0;
    // I2C, at most 512 bytes each way. The ...Device forms need port -1 in their last argument.
    virtual KVAPI_RESULT I2CLock(int port, int timeoutMs) = 0;
    virtual KVAPI_RESULT I2CLockDevice(int timeoutMs) = 0;
    virtual KVAPI_RESULT I2CUnlock(int port) = 0;
    virtual KVAPI_RESULT I2CUnlockDevice() = 0;
    virtual KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) = 0;
    virtual KVAPI_RESULT I2CReadDevice(int address, uint8_t* buffer, int length, int port) = 0;
    virtual KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) = 0;
    virtual KVAPI_RESULT I2CWriteDevice(int address, const uint8_t* data, int length, int port) = 0;
    virtual KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength,
                                      int readAddress, uint8_t* buffer, int readLength) = 0;
    virtual KVAPI_RESULT I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength,
                                            int readAddress, uint8_t* buffer, int readLength, int port) = 0;
    virtual KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count) = 0;
    virtual KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) = 0;
    // The device LED: 0 off, 1 green, 2 red, 3 yellow, 5 hardware control.
    virtual KVAPI_RESULT LedControl(int state) = 0;
    virtual KVAPI_RESULT SetDeviceMode(int mode) = 0;
    // Names shorter than 50 bytes. length: capacity in, the text's length out.
    virtual KVAPI_RESULT GetPropertyString(const char* name, int port, int typeNumber, int subDevice,
                                           int hwRevision, int fwVersion, int fwVariant, char* text,
                                           int& length) = 0;
    // valueType: 0 flag, 1 int32, and the other codes of the device's property getters.
    virtual KVAPI_RESULT GetPropertyValue(const char* name, int port, int typeNumber, int subDevice,
                                          int hwRevision, int fwVersion, int fwVariant, int valueType,
                                          int64_t& value) = 0;
    virtual KVAPI_RESULT GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map) = 0;
    virtual KVAPI_RESULT GetSubDvcPortMapAll(int typeNumber, std::vector<SubDvcPortMapEntry>& map) = 0;
    virtual KVAPI_RESULT GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>& map) = 0;
    virtual KVAPI_RESULT SetModStreaming(bool on, int value) = 0;
    // Called by nothing; kept so the order stays the families' order.
    virtual KVAPI_RESULT Reserved34() = 0;
    virtual KVAPI_RESULT GetFpgaStatus(int& status) = 0;
    virtual KVAPI_RESULT SetClockControl(bool enable, int value, int kind) = 0;
    virtual KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) = 0;
    // The largest item of a standard (two-character) keyword and of any other keyword.
    virtual int GetVpdMaxKeywordLen() = 0;
    virtual int GetVpdMaxItemSize() = 0;
    virtual KVAPI_RESULT VpdRead(int section, const char* keyword, char* buffer, int& length, int port) = 0;
    virtual KVAPI_RESULT VpdWrite(int section, const char* keyword, const char* data, int length, int flags,
                                  int port) = 0;

    // --- IF-ADC (42-58) ------------------------------------------------------------------------------
    virtual KVAPI_RESULT IfAdcSpiWrite0(uint32_t value) = 0;
    virtual KVAPI_RESULT IfAdcSpiWrite1(uint32_t value) = 0;
    virtual KVAPI_RESULT IfAdcSpiReset() = 0;
    virtual KVAPI_RESULT IfAdcSpiWrite4(uint32_t value) = 0;
    virtual KVAPI_RESULT SetIfAdcEnable(bool enable) = 0;
    virtual KVAPI_RESULT SetIfAdcBit4(bool flag) = 0;
    virtual KVAPI_RESULT GetIfAdcState(int& state) = 0;
    virtual KVAPI_RESULT SetIfAdcField12(int value) = 0;
    virtual KVAPI_RESULT SetIfAdcReg32(int value) = 0;
    virtual KVAPI_RESULT SetIfAdcBit12(bool flag) = 0;
    virtual KVAPI_RESULT SetIfAdcReg40(int value) = 0;
    virtual KVAPI_RESULT SetIfAdcReg20(int value) = 0;
    virtual KVAPI_RESULT SetIfAdcBit8(int value) = 0;
    virtual KVAPI_RESULT SetIfAdcReg16(int value) = 0;
    virtual KVAPI_RESULT IfAdcI2cWrite(int a, int b) = 0;
    virtual KVAPI_RESULT SetIfAdcReg12Low(int value) = 0;
    virtual KVAPI_RESULT SetIfAdcReg24(int value) = 0;

    // --- demodulator (59-74); each goes to the demodulation service unless stated ---------------------
    virtual KVAPI_RESULT DemodSvcCmd34(int value) = 0;
    // RX register 4 bit 6 := (on == 1); a register write, no service call.
    virtual KVAPI_RESULT SetAntPower(int on) = 0;
    virtual KVAPI_RESULT BlindScan(KvBlindScanCallback callback, void* user, const KvDemodPars* pars,
                                   int64_t stepHz, int64_t startHz, int64_t endHz) = 0;
    virtual KVAPI_RESULT BlindScanLegacy(int capacity, int& count, KvTransmitter* transmitters, int64_t stepHz,
                                         int64_t startHz, int64_t endHz) = 0;
    virtual KVAPI_RESULT DemodSvcCmd51() = 0;
    virtual KVAPI_RESULT GetConstellationPoints(int count, KvConstPoint* points, int streamId) = 0;
    virtual KVAPI_RESULT GetDemodControl(KvDemodPars* pars) = 0;
    virtual KVAPI_RESULT GetDemodControlRaw(int& modType, int& x0, int& x1, int& x2) = 0;
    virtual KVAPI_RESULT SetDemodControl(const KvDemodPars* pars) = 0;
    virtual KVAPI_RESULT SetDemodControlRaw(int modType, int x0, int x1, int x2) = 0;
    virtual KVAPI_RESULT SetEqualiser(int setting) = 0;
    virtual KVAPI_RESULT SetErrorStatMode(int a, int b) = 0;
    virtual KVAPI_RESULT SetDemodCallback(IDemodEventSink* sink, int64_t context) = 0;
    virtual KVAPI_RESULT GetStatistics(int count, KvStatistic* statistics) = 0;
    // statistics may be null: then the service's list is allocated for the caller.
    virtual KVAPI_RESULT GetSupportedStatistics(int& count, KvStatistic*& statistics) = 0;
    // Opens the service session for (serial, 0-based port, type number) and checks the service version.
    virtual KVAPI_RESULT OpenDemodSession(int64_t serial, int port, int typeNumber) = 0;

    // --- IQ demodulator (75-78) ------------------------------------------------------------------------
    virtual KVAPI_RESULT SetIqdEnable(bool enable) = 0;
    virtual KVAPI_RESULT SetIqdReg4(int value) = 0;
    virtual KVAPI_RESULT LoadIqdCoefficients(const int* values, int count) = 0;
    virtual KVAPI_RESULT SetIqdReg8(int value) = 0;

    // --- LNB (79-83) -------------------------------------------------------------------------------------
    virtual KVAPI_RESULT LnbSendBurst(int burst) = 0;
    virtual KVAPI_RESULT LnbSendDiseqcMsg(const uint8_t* message, int length, uint8_t* reply, int& replyLength) = 0;
    virtual KVAPI_RESULT LnbEnable(int enable) = 0;
    virtual KVAPI_RESULT LnbEnableTone(int enable) = 0;
    virtual KVAPI_RESULT LnbSetVoltage(int voltage) = 0;

    // --- RPM and SRC (84-91) -----------------------------------------------------------------------------
    virtual KVAPI_RESULT SetRpmField24(int value) = 0;
    virtual KVAPI_RESULT SetRpmField16(int value) = 0;
    virtual KVAPI_RESULT SetRpmEnable(bool enable) = 0;
    virtual KVAPI_RESULT GetRpmField0(int& value) = 0;
    virtual KVAPI_RESULT GetRpmField16(int& value) = 0;
    virtual KVAPI_RESULT SetRpmField20(int value) = 0;
    virtual KVAPI_RESULT SetSrcEnable(bool enable) = 0;
    virtual KVAPI_RESULT SetSrcReg16(int value) = 0;

    // --- demodulator (92-106) ----------------------------------------------------------------------------
    // The service's four version numbers.
    virtual KVAPI_RESULT DemodSvcGetInfo(int& major, int& minor, int& third, int& fourth) = 0;
    virtual KVAPI_RESULT SpectrumScan(KvSpectrumScanCallback callback, void* user, int scanType, int64_t stepHz,
                                      int64_t startHz, int64_t endHz) = 0;
    virtual KVAPI_RESULT DemodSvcCmd53() = 0;
    virtual KVAPI_RESULT DemodSvcCmd41(DvbT2Sel& selection) = 0;
    virtual KVAPI_RESULT DemodSvcCmd39(DvbC2Sel& selection) = 0;
    virtual KVAPI_RESULT DemodSvcCmd42(const DvbT2Sel& selection) = 0;
    virtual KVAPI_RESULT DemodSvcCmd40(const DvbC2Sel& selection) = 0;
    virtual KVAPI_RESULT DemodSvcEnable(int enable) = 0;
    virtual KVAPI_RESULT DemodSvcCmd11(DemodIqSettings& settings) = 0;
    virtual KVAPI_RESULT DemodSvcCmd12(DemodIqSettings& settings) = 0;
    virtual KVAPI_RESULT GetTunerFrequency(int64_t& frequencyHz, int tuner) = 0;
    virtual KVAPI_RESULT SetTunerFrequency(int64_t frequencyHz, int tuner) = 0;
    virtual KVAPI_RESULT TuneFreq(int64_t frequencyHz, const KvDemodPars* pars) = 0;
    virtual KVAPI_RESULT Tune(int64_t frequencyHz, int modType, int x0, int x1, int x2) = 0;
    virtual KVAPI_RESULT DemodSvcCmd47(int value) = 0;

    // --- access and tables (107-108) --------------------------------------------------------------------
    // command 1 take, 2 give back, 3 probe (the probe uses port).
    virtual KVAPI_RESULT ExclusiveAccess(int command, int port) = 0;
    // 16-byte rows; more rows than maxRows: KVAPI_E_BUF_TOO_SMALL with the row count.
    virtual KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion,
                                  int value, const char* name, int maxRows, PropertyTableRow* rows,
                                  int& numRows) = 0;

    // --- GPS block (109-116) -----------------------------------------------------------------------------
    virtual KVAPI_RESULT GetGpsSyncState(int& state) = 0;
    virtual KVAPI_RESULT ResetGpsErrors() = 0;
    virtual KVAPI_RESULT GetGpsErrors(int& errors) = 0;
    virtual KVAPI_RESULT Get1ppsPresent(int& present) = 0;
    virtual KVAPI_RESULT GetGpsMode(int& mode) = 0;
    virtual KVAPI_RESULT SetGpsMode(int mode) = 0;
    // low: nanoseconds within the current second (GPS register 8); high: seconds (register 12).
    virtual KVAPI_RESULT GetGpsTime(int& low, int& high) = 0;
    // GPS register 8: the nanoseconds within the current second.
    virtual KVAPI_RESULT GetGpsTimeSec(int& value) = 0;

    // --- driver function 3149 (117-130) ------------------------------------------------------------------
    virtual KVAPI_RESULT Fn3149Sub1(Fn3149Record& record) = 0;
    virtual KVAPI_RESULT Fn3149Sub2(int index, int (&pair)[2]) = 0;
    virtual KVAPI_RESULT Fn3149Sub3(int a) = 0;
    virtual KVAPI_RESULT Fn3149Sub8(int a, int b) = 0;
    virtual KVAPI_RESULT Fn3149Sub9(int& a, int& b) = 0;
    virtual KVAPI_RESULT Fn3149Sub4(bool flag) = 0;
    virtual KVAPI_RESULT Fn3149Sub5(bool flag) = 0;
    virtual KVAPI_RESULT Fn3149Sub12() = 0;
    virtual KVAPI_RESULT Fn3149Sub10(int a, int b, int c) = 0;
    virtual KVAPI_RESULT Fn3149Sub11(int& a, int& b, int& c) = 0;
    virtual KVAPI_RESULT Fn3149Sub6(bool flag) = 0;
    virtual KVAPI_RESULT Fn3149Sub7(bool flag) = 0;
    virtual KVAPI_RESULT Fn3149Sub13(int a, uint8_t* buffer128) = 0;
    virtual KVAPI_RESULT Fn3149Sub14(int a, const uint8_t* data128, int b) = 0;

    // --- modulator (131-224): names give block, register and field --------------------------------------
    virtual KVAPI_RESULT SerialRegRead(int address, uint8_t& value) = 0;
    virtual KVAPI_RESULT SerialIfReset() = 0;
    virtual KVAPI_RESULT SerialIfWaitIdle() = 0;
    virtual KVAPI_RESULT SerialRegWrite(int address, int value) = 0;
    virtual KVAPI_RESULT SerialRegWriteN(int address, int length, const uint8_t* data) = 0;
    virtual KVAPI_RESULT GetModReg48(int& value) = 0;
    virtual KVAPI_RESULT SetModReg48(int value) = 0;
    virtual KVAPI_RESULT GetModR40F8(int& value) = 0;
    virtual KVAPI_RESULT SetModR40F8(int value) = 0;
    virtual KVAPI_RESULT GetRfR48B0(int& value) = 0;
    virtual KVAPI_RESULT SetRfR48B0(int value) = 0;
    virtual KVAPI_RESULT GetRfR48B2(int& value) = 0;
    virtual KVAPI_RESULT SetRfR48B2(int value) = 0;
    virtual KVAPI_RESULT SetRfR48B5() = 0;
    virtual KVAPI_RESULT GetRfR48B5(bool& flag) = 0;
    virtual KVAPI_RESULT GetModR16B17(bool& flag) = 0;
    virtual KVAPI_RESULT SetModR16B17(bool flag) = 0;
    virtual KVAPI_RESULT ModIndirectRead(int& value) = 0;
    virtual KVAPI_RESULT ModIndirectWrite(int value) = 0;
    virtual KVAPI_RESULT GetRfR60Hi(int& a, int& b) = 0;
    virtual KVAPI_RESULT SetRfR60Hi(int a, int b) = 0;
    virtual KVAPI_RESULT ReadModR80Table(int select, int* values, int count) = 0;
    virtual KVAPI_RESULT WriteModR80Table(int select, const int* values, int count) = 0;
    virtual KVAPI_RESULT GetModR40B9(int& value) = 0;
    virtual KVAPI_RESULT SetModR40B9(int value) = 0;
    virtual KVAPI_RESULT GetModR40Sel(int& value) = 0;
    virtual KVAPI_RESULT SetModR40Sel(int value) = 0;
    virtual KVAPI_RESULT ReadModR72Pairs(ModPair* pairs, int count) = 0;
    virtual KVAPI_RESULT WriteModR72Pairs(const ModPair* pairs, int count) = 0;
    virtual KVAPI_RESULT GetModType(int& type) = 0;
    virtual KVAPI_RESULT SetModType(int type) = 0;
    virtual KVAPI_RESULT GetModR40Low(int& value) = 0;
    virtual KVAPI_RESULT SetModR40Low(int value) = 0;
    virtual KVAPI_RESULT SetModR40B26B27(bool a, bool b) = 0;
    virtual KVAPI_RESULT GetModR88R92(int (&values)[2]) = 0;
    virtual KVAPI_RESULT SetModR88R92(int a, int b) = 0;
    virtual KVAPI_RESULT GetRfR108R112(bool& flag, int& a, int& b, int& c, int& d) = 0;
    virtual KVAPI_RESULT SetRfR108R112(bool flag, int a, int b, int c, int d) = 0;
    virtual KVAPI_RESULT GetModR36B31(int& value) = 0;
    virtual KVAPI_RESULT SetModR36B31(int value) = 0;
    virtual KVAPI_RESULT GetModR44F4F12(int& a, int& b) = 0;
    virtual KVAPI_RESULT SetModR44F4F12(int a, int b) = 0;
    virtual KVAPI_RESULT ModReserved173() = 0;
    virtual KVAPI_RESULT ModReserved174() = 0;
    virtual KVAPI_RESULT GetModReg52(int& value) = 0;
    virtual KVAPI_RESULT SetModReg52(int value) = 0;
    virtual KVAPI_RESULT GetModR40F16(int& value) = 0;
    virtual KVAPI_RESULT SetModR40F16(int value) = 0;
    virtual KVAPI_RESULT GetRfR60F12(int& value) = 0;
    virtual KVAPI_RESULT SetRfR60F12(int value) = 0;
    virtual KVAPI_RESULT GetModR44Low(int& value) = 0;
    virtual KVAPI_RESULT SetModR44Low(int value) = 0;
    virtual KVAPI_RESULT GetModR32B0(bool& flag) = 0;
    virtual KVAPI_RESULT SetModR32B0(bool flag) = 0;
    virtual KVAPI_RESULT GetModR84F0(int& value) = 0;
    virtual KVAPI_RESULT SetModR84F0(int value) = 0;
    virtual KVAPI_RESULT SetModPower(bool on) = 0;
    virtual KVAPI_RESULT GetRfR64B4(bool& flag) = 0;
    virtual KVAPI_RESULT SetRfR64B4(bool flag) = 0;
    virtual KVAPI_RESULT GetRfR64B1(int& mhz) = 0;
    virtual KVAPI_RESULT SetRfR64B1(int mhz) = 0;
    virtual KVAPI_RESULT GetRfR64F2(int& value) = 0;
    virtual KVAPI_RESULT SetRfR64F2(int value) = 0;
    virtual KVAPI_RESULT GetRfR56B17(bool& flag) = 0;
    virtual KVAPI_RESULT GetRfR56B17b(bool& flag) = 0;
    virtual KVAPI_RESULT GetRfR60F28(int& value) = 0;
    virtual KVAPI_RESULT GetRfR60B28(int& value) = 0;
    virtual KVAPI_RESULT GetRfR60B28b(int& value) = 0;
    virtual KVAPI_RESULT ModReserved199() = 0;
    virtual KVAPI_RESULT ModReserved200() = 0;
    virtual KVAPI_RESULT ModReserved201() = 0;
    virtual KVAPI_RESULT GetRfR56Low(int& a, int& b) = 0;
    virtual KVAPI_RESULT SetRfR56Low(int a, int b) = 0;
    virtual KVAPI_RESULT GetRfR56All(int& a, int& b, int& c) = 0;
    virtual KVAPI_RESULT SetRfR56All(int a, int b, int c) = 0;
    virtual KVAPI_RESULT SetRfR56Fields3(int a, int b, int c) = 0;
    virtual KVAPI_RESULT GetRfR56Fields3(int& a, int& b, int& c) = 0;
    virtual KVAPI_RESULT SetRfR56B25Inv(bool flag) = 0;
    virtual KVAPI_RESULT GetModR40F12(int& value) = 0;
    virtual KVAPI_RESULT SetModR40F12(int value) = 0;
    virtual KVAPI_RESULT ClearModR92() = 0;
    virtual KVAPI_RESULT GetModR92(int& value) = 0;
    virtual KVAPI_RESULT GetRfR60F12b(int& value) = 0;
    virtual KVAPI_RESULT SetRfR60F12b(int value) = 0;
    virtual KVAPI_RESULT SetModR40B25(bool flag) = 0;
    virtual KVAPI_RESULT GetModR104R116(int& a, int& b, int& c, int& d) = 0;
    virtual KVAPI_RESULT SetModR104R116(int a, int b, int c, int d) = 0;
    virtual KVAPI_RESULT GetModR40F28(int& value) = 0;
    virtual KVAPI_RESULT SetModR40F28(int value) = 0;
    virtual KVAPI_RESULT GetModR84F26(bool& flag, int& value) = 0;
    virtual KVAPI_RESULT SetModR84F26(bool flag, int value) = 0;
    virtual KVAPI_RESULT GetRfR60Low(int& a, int& b, int& c) = 0;
    virtual KVAPI_RESULT SetRfR60Low(int a, int b, int c) = 0;
    virtual KVAPI_RESULT SetModR40B24(bool flag) = 0;

    // --- network and IP (225-251) ------------------------------------------------------------------------
    virtual KVAPI_RESULT SetFn3145Values(int v0, int v1, int v2, int v3, int v4, int v5) = 0;
    virtual KVAPI_RESULT GetIpPhyFlag(int port, bool& flag) = 0;
    virtual KVAPI_RESULT SetIpPhyFlag(int port, bool flag) = 0;
    // speed 1-6; 0 = no link.
    virtual KVAPI_RESULT GetIpPhySpeed(int port, bool& enabled, int& speed) = 0;
    virtual KVAPI_RESULT SetIpPhySpeed(int port, bool enable, int speed) = 0;
    virtual KVAPI_RESULT GetMacAddress(int port, MacAddress& mac) = 0;
    virtual KVAPI_RESULT IpTxGetVal1(int& id) = 0;
    virtual KVAPI_RESULT IpTxSetVal2(int id, int mask) = 0;
    virtual KVAPI_RESULT IpTxCmd3(int id) = 0;
    virtual KVAPI_RESULT IpTxGet4(int id, int& status, int& latched) = 0;
    virtual KVAPI_RESULT IpTxSetPars(int id, const IpPars& pars, const uint8_t* mac1, const uint8_t* mac2) = 0;
    virtual KVAPI_RESULT IpTxCmd5(int id) = 0;
    virtual KVAPI_RESULT IpTxSet6(int id, int type) = 0;
    virtual KVAPI_RESULT IpRxGet1(int& id) = 0;
    virtual KVAPI_RESULT IpRxSet2(int id, int mask) = 0;
    virtual KVAPI_RESULT IpRxCmd3(int id) = 0;
    virtual KVAPI_RESULT IpRxGet4(int id, int& status, int& latched) = 0;
    virtual KVAPI_RESULT IpRxGetStatus(int id, IpPars& pars) = 0;
    virtual KVAPI_RESULT IpRxGetInfo(int id, KvIpRxStat& statistics) = 0;
    virtual KVAPI_RESULT IpRxSetPars(int id, const IpPars& pars) = 0;
    virtual KVAPI_RESULT IpRxSetFlags(int id, int flags) = 0;
    virtual KVAPI_RESULT IpRxGet7(int id, int& code, int& value) = 0;
    virtual KVAPI_RESULT IpRxGet8(int id, int& value) = 0;
    virtual KVAPI_RESULT IpRxCmd5(int id) = 0;
    virtual KVAPI_RESULT IpRxSet6(int id, int type) = 0;
    // Sends six words and reads nothing back.
    virtual KVAPI_RESULT IpRxGetVals(int id, int v1, int v2, int v3, int v4, int v5) = 0;
    // KVAPI_OK without effect in every HAL but the network HAL.
    virtual KVAPI_RESULT StartStream(int port, bool start) = 0;

    // --- clocks and input ports (252-282) ----------------------------------------------------------------
    virtual KVAPI_RESULT SetClkSource(int source, int value) = 0;
    // Receive FIFO read; moved may be null.
    virtual KVAPI_RESULT Read(void* buffer, int length, int* moved) = 0;
    virtual KVAPI_RESULT SetRefClkFreq(int hertz) = 0;
    // RX register 8 bits 15, 16, 17 (asi lock, rate ok, inverted).
    virtual KVAPI_RESULT GetRxStatus(int& a, int& b, int& c) = 0;
    virtual KVAPI_RESULT ClearRxFlags(int mask) = 0;
    virtual KVAPI_RESULT RxReg20Value(int& value) = 0;
    virtual KVAPI_RESULT SetRxB4(int value) = 0;
    // 0 idle, 1 receive.
    virtual KVAPI_RESULT SetRxControl(int control) = 0;
    virtual KVAPI_RESULT GetRxControl(int& control) = 0;
    virtual KVAPI_RESULT GetRxFifoLoad(int& bytes) = 0;
    virtual KVAPI_RESULT GetRxMaxFifoSize(int& bytes) = 0;
    // flag 2 = overflow.
    virtual KVAPI_RESULT GetRxFlags(int& status, int& latched) = 0;
    virtual KVAPI_RESULT GetRxLock(int port, bool& a, bool& b) = 0;
    virtual KVAPI_RESULT RxLedControl(int state) = 0;
    virtual KVAPI_RESULT GetRxSdiMode(int& flags) = 0;
    virtual KVAPI_RESULT SetRxSdiMode(int flags) = 0;
    virtual KVAPI_RESULT GetRxMode(int& mode) = 0;
    virtual KVAPI_RESULT SetRxMode(int mode) = 0;
    // 0, 2 or 3.
    virtual KVAPI_RESULT PolarityControl(int polarity) = 0;
    // 0 resets the FIFO, 1 the whole receive path.
    virtual KVAPI_RESULT ResetRx(int mode) = 0;
    virtual KVAPI_RESULT SetRxB25(bool flag) = 0;
    // Packet size, violations, clock detect.
    virtual KVAPI_RESULT GetStatus(int& a, int& b, int& c) = 0;
    virtual KVAPI_RESULT GetTsRateBps(int& bitsPerSecond) = 0;
    virtual KVAPI_RESULT GetRxReg52(int& value) = 0;
    virtual KVAPI_RESULT GetModR96F4(int& value) = 0;
    virtual KVAPI_RESULT SetModR96F4(int value) = 0;
    virtual KVAPI_RESULT GetModR96B0(bool& flag) = 0;
    virtual KVAPI_RESULT SetModR96B0(bool flag) = 0;
    virtual KVAPI_RESULT ResetModR100(int which) = 0;
    virtual KVAPI_RESULT GetModR100Flags(int& a, int& b) = 0;
    virtual KVAPI_RESULT GetModReg120(int& value) = 0;

    // --- DMA and output ports (283-319) ------------------------------------------------------------------
    // Shared or streaming buffers: the buffer stays the driver's until the matching DmaWrite.
    virtual KVAPI_RESULT DmaRead(int x, int y, int z, int size, void* buffer) = 0;
    virtual KVAPI_RESULT DmaWrite(int x, int y) = 0;
    virtual KVAPI_RESULT DmaStart(int x, int y, int z) = 0;
    virtual KVAPI_RESULT DmaStop(int x, int y, int z) = 0;
    virtual KVAPI_RESULT GetExclusiveInfo(int& state, int& value) = 0;
    virtual KVAPI_RESULT ClearTxFlags(int mask) = 0;
    // 1 idle, 2 hold, 3 send.
    virtual KVAPI_RESULT GetTxControl(int& control) = 0;
    virtual KVAPI_RESULT SetTxControl(int control) = 0;
    virtual KVAPI_RESULT GetFifoEmptyLevel(int& bytes) = 0;
    virtual KVAPI_RESULT GetExtClkFreq(int& hertz) = 0;
    virtual KVAPI_RESULT SetFailsafeAlive(int port) = 0;
    virtual KVAPI_RESULT SetFailsafeAliveOwn() = 0;
    virtual KVAPI_RESULT SetFailsafeConfig(int port, bool enable, int timeout) = 0;
    virtual KVAPI_RESULT SetFailsafeConfigOwn(bool enable, int timeout) = 0;
    virtual KVAPI_RESULT GetFailsafeInfo(int port, bool& enable, int& timeout, bool& alive) = 0;
    virtual KVAPI_RESULT GetFailsafeInfoOwn(bool& enable, int& timeout, bool& alive) = 0;
    virtual KVAPI_RESULT GetTxFifoLoad(int& bytes) = 0;
    // The capacity code of TX register 8.
    virtual KVAPI_RESULT GetTxFifoSize(int& bytes) = 0;
    // TX register 20: the size SetTxFifoSize wrote, despite the name.
    virtual KVAPI_RESULT GetTxFifoSizeMax(int& bytes) = 0;
    virtual KVAPI_RESULT SetTxFifoSize(int bytes) = 0;
    virtual KVAPI_RESULT GetTxFlags(int& status, int& latched) = 0;
    // The LED of an output port.
    virtual KVAPI_RESULT TxLedControl(int state) = 0;
    virtual KVAPI_RESULT GetTxSdiMode(int& flags, int& b) = 0;
    virtual KVAPI_RESULT SetTxSdiMode(int flags, bool b) = 0;
    virtual KVAPI_RESULT GetTxMode(int& mode, int& b) = 0;
    virtual KVAPI_RESULT SetTxMode(int mode, bool b) = 0;
    virtual KVAPI_RESULT GetTxReg12(int& value) = 0;
    virtual KVAPI_RESULT GetTxReg44(int& value) = 0;
    virtual KVAPI_RESULT SetTxReg12(int value) = 0;
    virtual KVAPI_RESULT SetTxReg44(int value) = 0;
    virtual KVAPI_RESULT SetTxPolarity(int polarity) = 0;
    virtual KVAPI_RESULT SetTxR4B17(int value) = 0;
    virtual KVAPI_RESULT GetTxPortSelect(bool& flag, int& value) = 0;
    virtual KVAPI_RESULT SetTxPortSelect(bool flag, int value) = 0;
    virtual KVAPI_RESULT ResetTx(int mode) = 0;
    // Transmit FIFO write; moved may be null.
    virtual KVAPI_RESULT Write(const void* buffer, int length, int* moved) = 0;
    virtual KVAPI_RESULT WriteRegisterList(const RegisterWrite* pairs, int count) = 0;

    // --- general register block, asynchronous requests, GPS, MOD and RF blocks (320-339) -----------
    virtual KVAPI_RESULT ReadRegister(int offset, uint32_t& value) = 0;
    virtual KVAPI_RESULT ReadRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteRegister(int offset, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteRegisterField(int offset, uint32_t mask, int shift, uint32_t value) = 0;
    // The request's port index names the sub-device on a multi-function card.
    virtual KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) = 0;
    virtual KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) = 0;
    virtual KVAPI_RESULT ReadGpsRegister(int offset, uint32_t& value) = 0;
    virtual KVAPI_RESULT ReadGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteGpsRegister(int offset, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t value) = 0;
    virtual KVAPI_RESULT ReadModRegister(int offset, uint32_t& value) = 0;
    virtual KVAPI_RESULT ReadModRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteModRegister(int offset, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteModRegisterField(int offset, uint32_t mask, int shift, uint32_t value) = 0;
    virtual KVAPI_RESULT ReadRfRegister(int offset, uint32_t& value) = 0;
    virtual KVAPI_RESULT ReadRfRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteRfRegister(int offset, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteRfRegisterField(int offset, uint32_t mask, int shift, uint32_t value) = 0;
};
