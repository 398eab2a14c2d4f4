/*
 * Turns chip-level register access into the device operations that callers see, leaving the access
 * itself to derived classes. A public operation with a body is meant to go through the private
 * field helpers, which take a Block value, and from there to the pure virtual read and write
 * operations of that block. A family therefore supplies the pure virtual set and overrides further
 * operations only where its hardware differs. Flags, widths and identifiers start at "absent"
 * values and are filled while a port is opened, so the Has and Get accessors mean something only
 * after that. Time for clocks and polling comes from one replaceable pair of functions with a
 * shared context pointer.
 */
#pragma once
// The common base of every HAL. It implements IKvHal and IKvHalInt on top of the register-block
// operations each family provides: the host reference clock, the LEDs, the GPS block, the chip serial
// interface and modulator fields of the RF and MOD blocks, the generic receive and transmit port
// operations and the test loop-back. It owns a demodulation-service client and forwards the
// demodulator operations to it, and it holds the capabilities of the port that the capability step
// reads when a family HAL opens a port.
//
// Open and close, I2C, IO configuration, properties, VPD and the register blocks are the families'.
// Every other operation the base has no body for answers KVAPI_E_NOT_SUPPORTED. KvHal takes no lock:
// read-modify-write sequences are not atomic against other users of the same HAL, whose callers
// serialise through their own locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DrvIoConfig.h"
#include "device/DrvVidStd.h"
#include "device/IDemodSvcClient.h"
#include "device/IKvHal.h"
#include "device/IKvHalInt.h"

// Nanoseconds of a clock that never goes back; ctx is the installer's.
using KvHalClockFn = int64_t (*)(void* ctx);
// Sleeps for ms milliseconds.
using KvHalSleepFn = void (*)(void* ctx, int ms);

// The reference clock's rate.
inline constexpr int64_t kRefClkHz = 54000000;

// Nanoseconds -> 54 MHz ticks (x 27 / 500), exact and without overflow for every non-negative value.
constexpr int64_t NsToRefClkTicks(int64_t ns)
{
    // Splitting ns into 500 * q + r keeps the result exact: 27 * q is whole, so only the remainder
    // part is rounded down. For 1234 ns, q is 2 and r is 234, giving 54 + 6318 / 500 = 54 + 12 =
    // 66, the same as 33318 / 500. Multiplying by 27 first would overflow int64_t beyond about
    // 3.4e17 ns, roughly 10.8 years, whereas the remainder product is at most 499 * 27 = 13473.
    return (ns / 500) * 27 + (ns % 500) * 27 / 500;
}

// Abstract: a family can be instantiated only once it has a body for every operation marked = 0.
// The two interfaces are separate base subobjects, so a pointer to one must be turned into a
// pointer to the other by a C++ cast that knows the class, not by going through void*.
class KvHal : public IKvHal, public IKvHalInt {
public:
    // By the time this body runs the family part is already destroyed, so it cannot reach the
    // hardware: a virtual call from here would no longer arrive at the family's register
    // operations. A family has to finish its register work in its own destructor or in Close.
    ~KvHal() override;

    // The capability step, run by the family HALs when they open a port (and with -1 for the device).
    KVAPI_RESULT InitPortCaps(int port);

    // The host's reference clock in 54 MHz ticks, whatever a family does with GetRefClkCnt. Never fails.
    KVAPI_RESULT GetHostTime(int64_t& ticks);

    // Replaces the monotonic clock and the millisecond sleep of this HAL (null: the system's).
    void SetTimeSource(KvHalClockFn clock, KvHalSleepFn sleep, void* ctx);

    // The code conversions, for the families.
    int DrvVidStdToVidStd(int drvCode) const { return ::DrvVidStdToVidStd(drvCode); }
    // The leading :: selects the free function. Without it the name would resolve to this member,
    // which has the same parameters, and the call would recurse without end.
    int VidStdToDrvVidStd(int vidStd) const { return ::VidStdToDrvVidStd(vidStd); }
    // The record is filled by reference and the outcome is the return value, so check the result
    // before sending the record on.
    KVAPI_RESULT IoConfigToDrv(const IoConfigItem& item, DrvIoConfig& record) const
    {
        // Qualified for the same reason as the code conversions: the member hides the free
        // function of the same name.
        return ::IoConfigToDrv(item, record);
    }
    // The 2 in params[2] is not enforced, because an array parameter is really a pointer. A caller
    // has to pass an array of at least two elements, as a shorter one compiles without complaint.
    KVAPI_RESULT IoConfigFromDrv(int port, const char* group, const char* value, const char* subValue,
                                 const int64_t params[2], IoConfigItem& item) const
    {
        // The free function does the whole conversion; the wrapper adds no state of this HAL, so
        // two HALs given the same arguments get the same item.
        return ::IoConfigFromDrv(port, group, value, subValue, params, item);
    }

    // What the capability step found, and what the family set at open.
    bool HasTimeStamp64() const { return m_TimeStamp64; }
    // Until the capability step has run this is the initial false, so a query made too early looks
    // exactly like a missing feature. The same holds for the other flags that step fills.
    bool HasSdiTime() const { return m_SdiTime; }
    bool HasRaw10b() const { return m_Raw10b; }
    bool HasTxOnTime() const { return m_TxOnTime; }
    // Comes from the family and not from the capability step, so it is right only if the family
    // sets the member when it opens.
    bool HasGpsBlock() const { return m_HasGpsBlock; }
    bool HasTxNull() const { return m_TxNull; }
    // Compare the width with a number and do not use it as a condition: the "no loop-back" value
    // is -1, which converts to true.
    int LoopbackWidthTx() const { return m_LoopbackWidthTx; }
    int LoopbackWidthRx() const { return m_LoopbackWidthRx; }
    // Stays 0 where nobody sets it. Code that splits transfers by this value must treat 0 apart,
    // since a chunk size of 0 would never advance and dividing by it is undefined.
    int TransferSizeLimit() const { return m_TransferSizeLimit; }
    // Returns -1 until the family has opened the device, so do not use it as a lookup key or table
    // index before then.
    int GetTypeNumber() const { return m_TypeNumber; }
    int GetSecondId() const { return m_SecondId; }

    // --- the families' operations (one declaration serves both interfaces) -------------------------
    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override = 0;
    // Opens this object itself, whereas OpenInstance hands a HAL back through its pointer
    // argument. Both end in two plain ints, port and flags, which the compiler will not notice
    // being swapped.
    KVAPI_RESULT Open(int instance, int port, int flags) override = 0;
    KVAPI_RESULT Close() override = 0;
    // A lock and its unlock must come from the same pair: I2CLock with I2CUnlock on the same port,
    // I2CLockDevice with I2CUnlockDevice. Release on the error paths too, as nothing in this class
    // releases a lock when a scope ends.
    KVAPI_RESULT I2CLock(int port, int timeoutMs) override = 0;
    KVAPI_RESULT I2CLockDevice(int timeoutMs) override = 0;
    KVAPI_RESULT I2CUnlock(int port) override = 0;
    KVAPI_RESULT I2CUnlockDevice() override = 0;
    KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) override = 0;
    // The port is the last argument in the Device variants and the first in the plain ones. Moving
    // a call from one to the other means reordering its arguments, not just renaming it.
    KVAPI_RESULT I2CReadDevice(int address, uint8_t* buffer, int length, int port) override = 0;
    KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) override = 0;
    KVAPI_RESULT I2CWriteDevice(int address, const uint8_t* data, int length, int port) override = 0;
    // Write and read carry separate addresses and lengths, so the two halves of the transfer need
    // not be the same size. Keep them in one call: a separate I2CWrite and I2CRead would let
    // another user of the bus in between unless the caller holds the lock.
    KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer, int readLength) override = 0;
    KVAPI_RESULT I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer, int readLength, int port) override = 0;
    KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count) override = 0;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override = 0;
    // Six ints in a row, from port to fwVariant, select the property. A swapped pair compiles
    // silently and simply looks up something else, so check the order at each call.
    KVAPI_RESULT GetPropertyString(const char* name, int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int fwVariant, char* text, int& length) override = 0;
    KVAPI_RESULT GetPropertyValue(const char* name, int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int fwVariant, int valueType, int64_t& value) override = 0;
    KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) override = 0;
    int GetVpdMaxKeywordLen() override = 0;
    int GetVpdMaxItemSize() override = 0;
    // length is a reference here but a plain value in VpdWrite. A read can therefore change the
    // caller's variable, so set it again before reusing it for another keyword.
    KVAPI_RESULT VpdRead(int section, const char* keyword, char* buffer, int& length, int port) override = 0;
    KVAPI_RESULT VpdWrite(int section, const char* keyword, const char* data, int length, int flags, int port) override = 0;
    KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value, const char* name, int maxRows, PropertyTableRow* rows, int& numRows) override = 0;
    // This group and the Gps, Mod, Rf, Rx and Tx groups have the same four shapes: whole register
    // read, field read, whole register write, field write. The private Block enumeration has one
    // value for each group, so a new block needs both a value there and four operations here.
    KVAPI_RESULT ReadRegister(int offset, uint32_t& value) override = 0;
    KVAPI_RESULT ReadRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override = 0;
    KVAPI_RESULT WriteRegister(int offset, uint32_t value) override = 0;
    // The field write takes mask and shift before the value, and mask and value are both uint32_t.
    // Swapping them compiles and writes the wrong bits.
    KVAPI_RESULT WriteRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override = 0;
    KVAPI_RESULT ReadGpsRegister(int offset, uint32_t& value) override = 0;
    KVAPI_RESULT ReadGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override = 0;
    KVAPI_RESULT WriteGpsRegister(int offset, uint32_t value) override = 0;
    KVAPI_RESULT WriteGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override = 0;
    KVAPI_RESULT ReadModRegister(int offset, uint32_t& value) override = 0;
    KVAPI_RESULT ReadModRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override = 0;
    KVAPI_RESULT WriteModRegister(int offset, uint32_t value) override = 0;
    KVAPI_RESULT WriteModRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override = 0;
    KVAPI_RESULT ReadRfRegister(int offset, uint32_t& value) override = 0;
    KVAPI_RESULT ReadRfRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override = 0;
    KVAPI_RESULT WriteRfRegister(int offset, uint32_t value) override = 0;
    KVAPI_RESULT WriteRfRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override = 0;
    // start sits between buffer and length here, unlike in VpdRead, and no keyword is given: the
    // raw pair addresses a section by position.
    KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) override = 0;
    KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) override = 0;
    KVAPI_RESULT ReadRxRegister(int offset, uint32_t& value) override = 0;
    KVAPI_RESULT ReadRxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override = 0;
    KVAPI_RESULT WriteRxRegister(int offset, uint32_t value) override = 0;
    KVAPI_RESULT WriteRxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override = 0;
    KVAPI_RESULT ReadTxRegister(int offset, uint32_t& value) override = 0;
    KVAPI_RESULT ReadTxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) override = 0;
    KVAPI_RESULT WriteTxRegister(int offset, uint32_t value) override = 0;
    KVAPI_RESULT WriteTxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) override = 0;

    // --- operations with a body here ---------------------------------------------------------------
    KVAPI_RESULT GetDriverVersion(int& major, int& minor, int& micro, int& build) override;
    // Virtual, so a family may answer from its own counter. Code that needs host time whatever the
    // family should call GetHostTime, and the two results should not be mixed in one subtraction.
    KVAPI_RESULT GetRefClkCnt(int64_t& ticks) override;
    // A 32-bit count at 54 MHz wraps after 2^32 / 54000000, about 79.5 seconds, and as a signed
    // int it changes sign after about 39.8 seconds. Compare two readings by subtracting them as
    // uint32_t, and use the 64-bit count for longer spans.
    KVAPI_RESULT GetRefClkCnt32(int& ticks) override;
    KVAPI_RESULT LedControl(int state) override;
    // final stops a family from giving this slot a behaviour of its own; an attempt to override it
    // fails to compile. Reserved51 to Reserved53 are closed in the same way.
    KVAPI_RESULT Reserved34() override final;
    KVAPI_RESULT DemodSvcCmd34(int value) override;
    KVAPI_RESULT SetAntPower(int on) override;
    // The step comes before the start and end frequencies, and all three are int64_t, so a call in
    // the order start, end, step compiles and scans the wrong range. The 64-bit type matters:
    // 2150000000 Hz is already above the int maximum of 2147483647. user is an untyped pointer
    // whose target must stay valid as long as the callback can run.
    KVAPI_RESULT BlindScan(KvBlindScanCallback callback, void* user, const KvDemodPars* pars, int64_t stepHz, int64_t startHz, int64_t endHz) override;
    KVAPI_RESULT DemodSvcCmd51() override;
    KVAPI_RESULT GetConstellationPoints(int count, KvConstPoint* points, int streamId) override;
    KVAPI_RESULT GetDemodControl(KvDemodPars* pars) override;
    KVAPI_RESULT GetDemodControlRaw(int& modType, int& x0, int& x1, int& x2) override;
    KVAPI_RESULT SetDemodControl(const KvDemodPars* pars) override;
    KVAPI_RESULT SetDemodControlRaw(int modType, int x0, int x1, int x2) override;
    KVAPI_RESULT SetEqualiser(int setting) override;
    KVAPI_RESULT SetErrorStatMode(int a, int b) override;
    // The sink is a raw pointer, so registering it does not keep it alive. The owner must keep it
    // valid while it is registered and deal with the registration before destroying it.
    KVAPI_RESULT SetDemodCallback(IDemodEventSink* sink, int64_t context) override;
    KVAPI_RESULT GetStatistics(int count, KvStatistic* statistics) override;
    // Unlike GetStatistics, which works on an array the caller provides, this one changes the
    // caller's pointer. Do not preallocate an array for it, as the pointer to that array would be
    // overwritten and lost.
    KVAPI_RESULT GetSupportedStatistics(int& count, KvStatistic*& statistics) override;
    KVAPI_RESULT OpenDemodSession(int64_t serial, int port, int typeNumber) override;
    KVAPI_RESULT LnbSendBurst(int burst) override;
    // The reply goes into the caller's buffer and its length into replyLength, apart from the
    // length of the message sent. Keep the two lengths in separate variables.
    KVAPI_RESULT LnbSendDiseqcMsg(const uint8_t* message, int length, uint8_t* reply, int& replyLength) override;
    KVAPI_RESULT LnbEnable(int enable) override;
    KVAPI_RESULT LnbEnableTone(int enable) override;
    KVAPI_RESULT LnbSetVoltage(int voltage) override;
    KVAPI_RESULT DemodSvcGetInfo(int& major, int& minor, int& third, int& fourth) override;
    // Has an extra int, scanType, in front of the step. It converts silently to and from int64_t,
    // so a forgotten or shifted argument among the four may go unnoticed until the call is one
    // argument short.
    KVAPI_RESULT SpectrumScan(KvSpectrumScanCallback callback, void* user, int scanType, int64_t stepHz, int64_t startHz, int64_t endHz) override;
    KVAPI_RESULT DemodSvcCmd53() override;
    // Commands 41 and 42 form the DVB-T2 pair, 39 and 40 the DVB-C2 pair. In both, the non-const
    // reference is the reading side and the const reference the writing side, which shows the
    // direction that the numbers do not.
    KVAPI_RESULT DemodSvcCmd41(DvbT2Sel& selection) override;
    KVAPI_RESULT DemodSvcCmd39(DvbC2Sel& selection) override;
    KVAPI_RESULT DemodSvcCmd42(const DvbT2Sel& selection) override;
    KVAPI_RESULT DemodSvcCmd40(const DvbC2Sel& selection) override;
    KVAPI_RESULT DemodSvcEnable(int enable) override;
    // Commands 11 and 12 have identical signatures and both take a modifiable reference, so the
    // compiler cannot catch one used for the other, and either may change the settings passed in.
    // Pass a copy if the old values are still needed.
    KVAPI_RESULT DemodSvcCmd11(DemodIqSettings& settings) override;
    KVAPI_RESULT DemodSvcCmd12(DemodIqSettings& settings) override;
    KVAPI_RESULT GetTunerFrequency(int64_t& frequencyHz, int tuner) override;
    KVAPI_RESULT SetTunerFrequency(int64_t frequencyHz, int tuner) override;
    KVAPI_RESULT TuneFreq(int64_t frequencyHz, const KvDemodPars* pars) override;
    // The four ints are the raw form of what TuneFreq takes as a KvDemodPars structure, in the
    // same order as in SetDemodControlRaw.
    KVAPI_RESULT Tune(int64_t frequencyHz, int modType, int x0, int x1, int x2) override;
    KVAPI_RESULT DemodSvcCmd47(int value) override;
    // The GPS operations rest on the GPS register block, which a family need not have, so ask
    // HasGpsBlock first.
    KVAPI_RESULT GetGpsSyncState(int& state) override;
    KVAPI_RESULT ResetGpsErrors() override;
    KVAPI_RESULT GetGpsErrors(int& errors) override;
    KVAPI_RESULT Get1ppsPresent(int& present) override;
    KVAPI_RESULT GetGpsMode(int& mode) override;
    KVAPI_RESULT SetGpsMode(int mode) override;
    // The time is split over two signed ints. When joining them, convert low to uint32_t first;
    // otherwise a low word with its top bit set is sign-extended and corrupts the high half.
    KVAPI_RESULT GetGpsTime(int& low, int& high) override;
    KVAPI_RESULT GetGpsTimeSec(int& value) override;
    KVAPI_RESULT SerialRegRead(int address, uint8_t& value) override;
    KVAPI_RESULT SerialIfReset() override;
    KVAPI_RESULT SerialIfWaitIdle() override;
    // The value is an int although the matching read delivers a uint8_t, so the type does not stop
    // a caller from passing something above 255.
    KVAPI_RESULT SerialRegWrite(int address, int value) override;
    // The length comes before the data here, the reverse of I2CWrite.
    KVAPI_RESULT SerialRegWriteN(int address, int length, const uint8_t* data) override;
    KVAPI_RESULT GetModReg48(int& value) override;
    KVAPI_RESULT SetModReg48(int value) override;
    KVAPI_RESULT GetModR40F8(int& value) override;
    KVAPI_RESULT SetModR40F8(int value) override;
    KVAPI_RESULT GetRfR48B0(int& value) override;
    KVAPI_RESULT SetRfR48B0(int value) override;
    KVAPI_RESULT GetRfR48B2(int& value) override;
    KVAPI_RESULT SetRfR48B2(int value) override;
    // Takes no argument, so the caller cannot choose a value, although GetRfR48B5 reports a flag
    // that can be true or false.
    KVAPI_RESULT SetRfR48B5() override;
    KVAPI_RESULT GetRfR48B5(bool& flag) override;
    KVAPI_RESULT GetModR16B17(bool& flag) override;
    KVAPI_RESULT SetModR16B17(bool flag) override;
    KVAPI_RESULT GetModR40B9(int& value) override;
    KVAPI_RESULT SetModR40B9(int value) override;
    KVAPI_RESULT GetModR40Sel(int& value) override;
    KVAPI_RESULT SetModR40Sel(int value) override;
    KVAPI_RESULT GetModType(int& type) override;
    KVAPI_RESULT SetModType(int type) override;
    // Two adjacent bools set in one call; swapping them compiles, so keep the order of the name: a
    // for B26, b for B27.
    KVAPI_RESULT SetModR40B26B27(bool a, bool b) override;
    KVAPI_RESULT GetModReg52(int& value) override;
    KVAPI_RESULT SetModReg52(int value) override;
    KVAPI_RESULT GetModR40F16(int& value) override;
    KVAPI_RESULT SetModR40F16(int value) override;
    KVAPI_RESULT GetRfR60F12(int& value) override;
    KVAPI_RESULT SetRfR60F12(int value) override;
    KVAPI_RESULT GetModR44Low(int& value) override;
    KVAPI_RESULT SetModR44Low(int value) override;
    KVAPI_RESULT GetModR32B0(bool& flag) override;
    KVAPI_RESULT SetModR32B0(bool flag) override;
    KVAPI_RESULT GetModR84F0(int& value) override;
    KVAPI_RESULT SetModR84F0(int value) override;
    KVAPI_RESULT GetModR40F12(int& value) override;
    KVAPI_RESULT SetModR40F12(int value) override;
    // A separate virtual from GetRfR60F12 despite the similar name. A family that overrides one
    // leaves the other with the base body, so check whether both need the change.
    KVAPI_RESULT GetRfR60F12b(int& value) override;
    KVAPI_RESULT SetRfR60F12b(int value) override;
    KVAPI_RESULT SetModR40B25(bool flag) override;
    KVAPI_RESULT GetModR40F28(int& value) override;
    KVAPI_RESULT SetModR40F28(int value) override;
    KVAPI_RESULT StartStream(int port, bool start) override;
    KVAPI_RESULT GetRxStatus(int& a, int& b, int& c) override;
    KVAPI_RESULT SetRxControl(int control) override;
    KVAPI_RESULT GetRxControl(int& control) override;
    KVAPI_RESULT GetRxFifoLoad(int& bytes) override;
    // The size cache and the FifoSize helper exist for sizes that are asked for repeatedly,
    // whereas the load from GetRxFifoLoad changes while data flows and has to be read anew.
    KVAPI_RESULT GetRxMaxFifoSize(int& bytes) override;
    KVAPI_RESULT RxLedControl(int state) override;
    KVAPI_RESULT GetRxSdiMode(int& flags) override;
    KVAPI_RESULT SetRxSdiMode(int flags) override;
    KVAPI_RESULT GetRxMode(int& mode) override;
    KVAPI_RESULT SetRxMode(int mode) override;
    KVAPI_RESULT PolarityControl(int polarity) override;
    KVAPI_RESULT SetRxB25(bool flag) override;
    KVAPI_RESULT GetModR96F4(int& value) override;
    KVAPI_RESULT SetModR96F4(int value) override;
    KVAPI_RESULT GetModR96B0(bool& flag) override;
    KVAPI_RESULT SetModR96B0(bool flag) override;
    KVAPI_RESULT ResetModR100(int which) override;
    KVAPI_RESULT GetModR100Flags(int& a, int& b) override;
    KVAPI_RESULT GetModReg120(int& value) override;
    KVAPI_RESULT GetTxControl(int& control) override;
    KVAPI_RESULT SetTxControl(int control) override;
    KVAPI_RESULT GetTxFifoLoad(int& bytes) override;
    KVAPI_RESULT GetTxFifoSize(int& bytes) override;
    KVAPI_RESULT GetTxFifoSizeMax(int& bytes) override;
    KVAPI_RESULT SetTxFifoSize(int bytes) override;
    KVAPI_RESULT TxLedControl(int state) override;
    // b comes out as an int but goes back into SetTxSdiMode as a bool. A save and restore
    // therefore reduces it to zero or nonzero: a reading of 2 is handed back as true. GetTxMode
    // and SetTxMode differ in the same way.
    KVAPI_RESULT GetTxSdiMode(int& flags, int& b) override;
    KVAPI_RESULT SetTxSdiMode(int flags, bool b) override;
    KVAPI_RESULT GetTxMode(int& mode, int& b) override;
    KVAPI_RESULT SetTxMode(int mode, bool b) override;
    KVAPI_RESULT GetTxReg12(int& value) override;
    KVAPI_RESULT SetTxReg12(int value) override;
    KVAPI_RESULT SetTxPolarity(int polarity) override;
    KVAPI_RESULT Reserved51() override final;
    KVAPI_RESULT Reserved52() override final;
    KVAPI_RESULT Reserved53() override final;
    KVAPI_RESULT SetRxLoopback(int on) override;
    // The reading side of the loop-back has a body in the base, but WriteLoopbackData and
    // SetTxLoopback do not. A family that offers a full loop-back must override those two as well
    // as set the widths.
    KVAPI_RESULT ReadLoopbackData(char* buffer, int count) override;
    KVAPI_RESULT ReadRxLoopbackData(char* buffer, int count) override;

    // --- operations the base does not support -------------------------------------------------------
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override;
    // The operations from here on are default answers for a family to override one by one. On a
    // failure result, do not use the reference outputs: nothing in these signatures promises that
    // they were written.
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override;
    KVAPI_RESULT SubscribeEvents(int mask) override;
    KVAPI_RESULT UnsubscribeEvents() override;
    KVAPI_RESULT GetDevicePaths(std::vector<std::string>& paths) override;
    KVAPI_RESULT GetFanSpeed(int fan, int& rpm) override;
    KVAPI_RESULT GetTemperature(int sensor, int& value) override;
    KVAPI_RESULT SetDeviceMode(int mode) override;
    KVAPI_RESULT GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetSubDvcPortMapAll(int typeNumber, std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>& map) override;
    KVAPI_RESULT SetModStreaming(bool on, int value) override;
    KVAPI_RESULT GetFpgaStatus(int& status) override;
    KVAPI_RESULT SetClockControl(bool enable, int value, int kind) override;
    KVAPI_RESULT IfAdcSpiWrite0(uint32_t value) override;
    KVAPI_RESULT IfAdcSpiWrite1(uint32_t value) override;
    KVAPI_RESULT IfAdcSpiReset() override;
    KVAPI_RESULT IfAdcSpiWrite4(uint32_t value) override;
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
    // capacity is the number of elements the caller has allocated in transmitters, and count
    // reports back separately. An override must not write past capacity even if it finds more.
    KVAPI_RESULT BlindScanLegacy(int capacity, int& count, KvTransmitter* transmitters, int64_t stepHz, int64_t startHz, int64_t endHz) override;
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
    KVAPI_RESULT ExclusiveAccess(int command, int port) override;
    KVAPI_RESULT Fn3149Sub1(Fn3149Record& record) override;
    // A reference to an array of exactly two ints: the compiler rejects any other size and also a
    // plain pointer. GetModR88R92 uses the same form.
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
    // The 128 in the name is the only hint of the buffer size, as the parameter is a plain
    // pointer. The compiler accepts a shorter buffer.
    KVAPI_RESULT Fn3149Sub13(int a, uint8_t* buffer128) override;
    KVAPI_RESULT Fn3149Sub14(int a, const uint8_t* data128, int b) override;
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
    KVAPI_RESULT ModReserved173() override;
    KVAPI_RESULT ModReserved174() override;
    KVAPI_RESULT SetModPower(bool on) override;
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
    KVAPI_RESULT ModReserved199() override;
    KVAPI_RESULT ModReserved200() override;
    KVAPI_RESULT ModReserved201() override;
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
    KVAPI_RESULT SetFn3145Values(int v0, int v1, int v2, int v3, int v4, int v5) override;
    KVAPI_RESULT GetIpPhyFlag(int port, bool& flag) override;
    KVAPI_RESULT SetIpPhyFlag(int port, bool flag) override;
    KVAPI_RESULT GetIpPhySpeed(int port, bool& enabled, int& speed) override;
    KVAPI_RESULT SetIpPhySpeed(int port, bool enable, int speed) override;
    KVAPI_RESULT GetMacAddress(int port, MacAddress& mac) override;
    KVAPI_RESULT IpTxGetVal1(int& id) override;
    KVAPI_RESULT IpTxSetVal2(int id, int mask) override;
    KVAPI_RESULT IpTxCmd3(int id) override;
    KVAPI_RESULT IpTxGet4(int id, int& status, int& latched) override;
    KVAPI_RESULT IpTxSetPars(int id, const IpPars& pars, const uint8_t* mac1, const uint8_t* mac2) override;
    KVAPI_RESULT IpTxCmd5(int id) override;
    KVAPI_RESULT IpTxSet6(int id, int type) override;
    KVAPI_RESULT IpRxGet1(int& id) override;
    KVAPI_RESULT IpRxSet2(int id, int mask) override;
    KVAPI_RESULT IpRxCmd3(int id) override;
    KVAPI_RESULT IpRxGet4(int id, int& status, int& latched) override;
    KVAPI_RESULT IpRxGetStatus(int id, IpPars& pars) override;
    KVAPI_RESULT IpRxGetInfo(int id, KvIpRxStat& statistics) override;
    KVAPI_RESULT IpRxSetPars(int id, const IpPars& pars) override;
    KVAPI_RESULT IpRxSetFlags(int id, int flags) override;
    KVAPI_RESULT IpRxGet7(int id, int& code, int& value) override;
    KVAPI_RESULT IpRxGet8(int id, int& value) override;
    KVAPI_RESULT IpRxCmd5(int id) override;
    KVAPI_RESULT IpRxSet6(int id, int type) override;
    KVAPI_RESULT IpRxGetVals(int id, int v1, int v2, int v3, int v4, int v5) override;
    KVAPI_RESULT SetClkSource(int source, int value) override;
    // moved is a pointer and not a reference, so the signature allows a null argument. An override
    // has to handle that before storing through it; the same applies to Write and to the index of
    // WaitAsyncMultiple.
    KVAPI_RESULT Read(void* buffer, int length, int* moved) override;
    KVAPI_RESULT SetRefClkFreq(int hertz) override;
    KVAPI_RESULT ClearRxFlags(int mask) override;
    KVAPI_RESULT RxReg20Value(int& value) override;
    KVAPI_RESULT SetRxB4(int value) override;
    KVAPI_RESULT GetRxFlags(int& status, int& latched) override;
    KVAPI_RESULT GetRxLock(int port, bool& a, bool& b) override;
    KVAPI_RESULT ResetRx(int mode) override;
    KVAPI_RESULT GetStatus(int& a, int& b, int& c) override;
    KVAPI_RESULT GetTsRateBps(int& bitsPerSecond) override;
    KVAPI_RESULT GetRxReg52(int& value) override;
    KVAPI_RESULT DmaRead(int x, int y, int z, int size, void* buffer) override;
    KVAPI_RESULT DmaWrite(int x, int y) override;
    KVAPI_RESULT DmaStart(int x, int y, int z) override;
    KVAPI_RESULT DmaStop(int x, int y, int z) override;
    KVAPI_RESULT GetExclusiveInfo(int& state, int& value) override;
    KVAPI_RESULT ClearTxFlags(int mask) override;
    KVAPI_RESULT GetFifoEmptyLevel(int& bytes) override;
    KVAPI_RESULT GetExtClkFreq(int& hertz) override;
    KVAPI_RESULT SetFailsafeAlive(int port) override;
    // The Own variants take no port because they act for the HAL's own one; the variants with a
    // port argument name it explicitly. A family that overrides one form must override the other
    // too, or callers of the second still get the base answer.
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
    KVAPI_RESULT ResetTx(int mode) override;
    KVAPI_RESULT Write(const void* buffer, int length, int* moved) override;
    KVAPI_RESULT WriteRegisterList(const RegisterWrite* pairs, int count) override;
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) override;
    // The vector is passed by modifiable reference, so an override may reorder or shrink it. Do
    // not rely on old positions after the call unless you kept a copy.
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index) override;
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) override;
    KVAPI_RESULT ReadSubDvcRegister(int offset, uint32_t& value, int subDevice) override;
    KVAPI_RESULT ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value, int subDevice) override;
    KVAPI_RESULT WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value, int subDevice) override;
    KVAPI_RESULT WriteSubDvcRegister(int offset, uint32_t value, int subDevice) override;
    KVAPI_RESULT DebugRegisterCmd(const uint8_t* command, int length, uint8_t* reply, int& replyLength) override;
    KVAPI_RESULT CtrlBlockSetup(int offset, int flags, int count) override;
    // The mask is signed. If bit 15 is set, widening it directly gives a negative number: 0x8000
    // becomes 0xFFFF8000. Convert it to uint16_t before testing bits in a wider type.
    KVAPI_RESULT CtrlBlockGetMask(int16_t& mask) override;
    KVAPI_RESULT CtrlBlockStart() override;
    KVAPI_RESULT CtrlBlockSetReg4Bit9() override;
    KVAPI_RESULT CtrlBlockWaitBusy(int timeoutMs) override;
    KVAPI_RESULT IpTxWriteData(const uint8_t* data, int length) override;
    KVAPI_RESULT IpPhySetFlag9(bool flag) override;
    KVAPI_RESULT DebugLockQuery() override;
    KVAPI_RESULT DebugLockRequest() override;
    KVAPI_RESULT ExecuteTest(int command, int argument, int flags, int& code) override;
    KVAPI_RESULT GetApplication(int& application) override;
    KVAPI_RESULT IpPhyGet8(int a, int code, int64_t& value) override;
    KVAPI_RESULT IpPhyGet6(int a, int value, int& result) override;
    KVAPI_RESULT SetApplication(int application, int flags) override;
    KVAPI_RESULT IpPhySet7(int a, int b, int c) override;
    KVAPI_RESULT Reboot(int value) override;
    // Hands out the address of a 32-bit counter for direct reading. volatile makes the compiler
    // perform each read instead of reusing an earlier one, and const prevents writes through this
    // pointer. Differences need unsigned arithmetic because the count wraps.
    KVAPI_RESULT GetRefClkCntAddress(const volatile uint32_t*& address) override;
    KVAPI_RESULT SetDriverMode(bool flag) override;
    // progress is a plain int and not an atomic. Reading it from another thread while the upload
    // writes to it would be a data race.
    KVAPI_RESULT UploadFirmware(const uint8_t* data, int length, int flags, int& progress) override;
    KVAPI_RESULT SetTxLoopback(int on) override;
    KVAPI_RESULT WriteLoopbackData(const char* data, int length) override;

protected:
    // Protected, so only a derived class can create the object. The family part does not exist yet
    // while this runs, so register access and the capability step have to wait until the family
    // opens.
    KvHal();
    // A copy would need a second owner for the demodulation client, which unique_ptr forbids, and
    // two objects would act on one device with separate cached state.
    KvHal(const KvHal&) = delete;
    KvHal& operator=(const KvHal&) = delete;

    // Lends the pointer without giving up ownership: do not delete it or keep it beyond the life
    // of this HAL. The method is const, but the client it returns can be modified.
    IDemodSvcClient* DemodClient() const { return m_pDemodClient.get(); }

    // The 1 ms sleep of the polling loops, through the installed time source.
    void SleepMs(int ms);

    // Destroyed after the family's own members, since base members go last. If the client can
    // still call into an object the family owns, the family must detach that object before its
    // destructor ends.
    std::unique_ptr<IDemodSvcClient> m_pDemodClient;
    // The flags start as false, so a capability that was not established reads as absent. They are
    // plain members without synchronisation: set them before other threads use the HAL.
    bool m_TimeStamp64 = false;
    bool m_SdiTime = false;
    bool m_Raw10b = false;
    bool m_HasGpsBlock = false;     // set by the family when it has a GPS register block
    bool m_TxOnTime = false;
    int m_LoopbackWidthTx = -1;     // 1: 32-bit words; -1: no loop-back
    int m_LoopbackWidthRx = -1;
    // Like the flags above, false until set, so a caller falls back to behaviour without this
    // feature.
    bool m_TxNull = false;
    int m_TransferSizeLimit = 0;    // the USB HAL keeps its bulk chunk size here
    // Starts at -1, which no byte count can be, so that a real size of 0 stays distinguishable
    // from "not known yet". The atomic keeps a single load or store whole in a class without a
    // lock, but a check followed by a store is still two steps.
    std::atomic<int> m_RxFifoSizeCache{-1};
    // Separate from the receive cache because the two directions can have different sizes. A
    // family that makes the transmit size adjustable must consider that a remembered value can
    // become outdated.
    std::atomic<int> m_TxFifoSizeCache{-1};
    int m_TypeNumber = -1;          // set by the family at open
    int m_SecondId = -1;            // set by the family at open, next to the type number

private:
    // Names the register set a helper works on, so one helper body can serve all six instead of
    // being written once for each.
    enum class Block { General, Gps, Mod, Rf, Rx, Tx };

    // Takes the block at run time, so callers pass a Block value and not a function. A new
    // enumerator must be handled here and in WriteReg, ReadField and WriteField.
    KVAPI_RESULT ReadReg(Block block, int offset, uint32_t& value);
    KVAPI_RESULT WriteReg(Block block, int offset, uint32_t value);
    KVAPI_RESULT ReadField(Block block, int offset, uint32_t mask, int shift, uint32_t& value);
    KVAPI_RESULT WriteField(Block block, int offset, uint32_t mask, int shift, uint32_t value);
    // The register side is uint32_t and the result an int, so a full-width field with its top bit
    // set comes out negative. Narrower fields are not affected.
    KVAPI_RESULT GetFieldInt(Block block, int offset, uint32_t mask, int shift, int& value);
    KVAPI_RESULT GetFieldBool(Block block, int offset, uint32_t mask, int shift, bool& value);
    KVAPI_RESULT SetFieldFolded(Block block, int offset, uint32_t mask, int shift, uint32_t value);
    // Fields whose values run from 0 to maxValue; anything else is KVAPI_E_INTERNAL.
    KVAPI_RESULT GetFieldUpTo(Block block, int offset, uint32_t mask, int shift, int maxValue, int& value);
    // value is signed, so both ends need checking: -1 turned into uint32_t is 0xFFFFFFFF and would
    // set every bit of the field. With maxValue 2, the values 0, 1 and 2 pass, while 3 is refused
    // even though a two-bit field could hold it.
    KVAPI_RESULT SetFieldUpTo(Block block, int offset, uint32_t mask, int shift, int maxValue, int value);
    // Block, offset and first bit are arguments, so LEDs controlled from different registers can
    // follow the same rule for state.
    KVAPI_RESULT LedRule(Block block, int offset, int firstBit, int state);
    // Has no Block argument: it works on the RF block only. It also takes no timeout, so a caller
    // cannot shorten or lengthen the wait.
    KVAPI_RESULT WaitRfBit(int offset, uint32_t bit);
    // The cache is passed in so that one body serves both directions. Block and cache must match,
    // Rx with m_RxFifoSizeCache and Tx with m_TxFifoSizeCache; a mixed pair would leave one
    // direction's size remembered for the other.
    KVAPI_RESULT FifoSize(Block block, std::atomic<int>& cache, int& bytes);
    // buffer is a char pointer with no guaranteed alignment, so 32-bit words should be copied into
    // it byte by byte or with memcpy and not stored through a uint32_t pointer.
    KVAPI_RESULT LoopbackRead(Block block, int width, char* buffer, int count);

    // Null selects the system clock. An installed clock must not go backwards, because intervals
    // are computed from it.
    KvHalClockFn m_Clock = nullptr;
    KvHalSleepFn m_Sleep = nullptr;
    // Handed to both the clock and the sleep function, so the two must agree on what it points to.
    // The HAL does not own it: whoever installs it keeps it alive until it is replaced or the HAL
    // is gone.
    void* m_TimeCtx = nullptr;
};
