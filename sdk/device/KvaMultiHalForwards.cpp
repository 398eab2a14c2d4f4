// The forwarding operations of KvaMultiHal that take one rule each, with their arguments unchanged
// or with the card port or the sub-device argument turned into the function's own.

#include "device/KvaMultiHal.h"

// rule: the sub-HAL lookup; it sets r when it finds none.
#define KVA_FORWARD(rule, Ret, Name, Params, Args)        \
    Ret KvaMultiHal::Name Params {                        \
        KVAPI_RESULT r = KVAPI_OK;                        \
        KvaHal* target = rule;                            \
        return target != nullptr ? target->Name Args : r; \
    }

// --- to the first sub-HAL

KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetDriverVersion, (int& major, int& minor, int& micro, int& build),
            (major, minor, micro, build))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetFanSpeed, (int fan, int& rpm), (fan, rpm))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetTemperature, (int sensor, int& value), (sensor, value))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetRefClkCnt, (int64_t& ticks), (ticks))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetRefClkCnt32, (int& ticks), (ticks))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetSubDvcPortMap,
            (int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map), (typeNumber, subDevice, map))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetSubDvcPortMapAll, (int typeNumber, std::vector<SubDvcPortMapEntry>& map),
            (typeNumber, map))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetOwnSubDvcPortMap, (std::vector<SubDvcPortMapEntry> & map), (map))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetFpgaStatus, (int& status), (status))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, SetClockControl, (bool enable, int value, int kind), (enable, value, kind))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, WaitAsyncMultiple, (std::vector<IXpAsyncIoCtl*> & requests, int* index),
            (requests, index))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, Reboot, (int value), (value))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetRefClkCntAddress, (const volatile uint32_t*& address), (address))

// --- by the card port in the first argument

KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, I2CLock, (int port, int timeoutMs), (port, timeoutMs))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, I2CUnlock, (int port), (port))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, I2CRead, (int port, int address, uint8_t* buffer, int length),
            (port, address, buffer, length))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, I2CWrite, (int port, int address, const uint8_t* data, int length),
            (port, address, data, length))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, I2CWriteRead,
            (int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer,
             int readLength),
            (port, writeAddress, data, writeLength, readAddress, buffer, readLength))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, GetRxLock, (int port, bool& a, bool& b), (port, a, b))

// --- by the sub-device in the last argument

KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, I2CReadDevice, (int address, uint8_t* buffer, int length, int port),
            (address, buffer, length, port))
KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, I2CWriteDevice, (int address, const uint8_t* data, int length, int port),
            (address, data, length, port))
KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, I2CWriteReadDevice,
            (int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer, int readLength,
             int port),
            (writeAddress, data, writeLength, readAddress, buffer, readLength, port))
KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, VpdDelete, (int section, const char* keyword, int port),
            (section, keyword, port))
KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, VpdRead,
            (int section, const char* keyword, char* buffer, int& length, int port),
            (section, keyword, buffer, length, port))
KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, VpdWrite,
            (int section, const char* keyword, const char* data, int length, int flags, int port),
            (section, keyword, data, length, flags, port))
KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, VpdReadRaw, (int section, char* buffer, int start, int& length, int port),
            (section, buffer, start, length, port))
KVA_FORWARD(SubHal(port, r), KVAPI_RESULT, VpdWriteRaw,
            (int section, const char* data, int start, int length, int port), (section, data, start, length, port))

// --- to the sub-HAL of the own port

KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetClkSource, (int source, int value), (source, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Read, (void* buffer, int length, int* moved), (buffer, length, moved))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ClearRxFlags, (int mask), (mask))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxB4, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxFlags, (int& status, int& latched), (status, latched))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, RxLedControl, (int state), (state))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ResetRx, (int mode), (mode))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetStatus, (int& a, int& b, int& c), (a, b, c))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetTsRateBps, (int& bitsPerSecond), (bitsPerSecond))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxReg52, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, DmaRead, (int x, int y, int z, int size, void* buffer), (x, y, z, size, buffer))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, DmaWrite, (int x, int y), (x, y))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, DmaStart, (int x, int y, int z), (x, y, z))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, DmaStop, (int x, int y, int z), (x, y, z))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ClearTxFlags, (int mask), (mask))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFifoEmptyLevel, (int& bytes), (bytes))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetExtClkFreq, (int& hertz), (hertz))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetFailsafeAlive, (int port), (port))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetFailsafeAliveOwn, (), ())
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetFailsafeConfig, (int port, bool enable, int timeout), (port, enable, timeout))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetFailsafeConfigOwn, (bool enable, int timeout), (enable, timeout))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFailsafeInfo, (int port, bool& enable, int& timeout, bool& alive),
            (port, enable, timeout, alive))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFailsafeInfoOwn, (bool& enable, int& timeout, bool& alive),
            (enable, timeout, alive))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetTxFlags, (int& status, int& latched), (status, latched))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetTxReg44, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetTxReg44, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetTxR4B17, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ResetTx, (int mode), (mode))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Write, (const void* buffer, int length, int* moved), (buffer, length, moved))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadRegister, (int offset, uint32_t& value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadRegisterField, (int offset, uint32_t mask, int shift, uint32_t& value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteRegister, (int offset, uint32_t value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteRegisterField, (int offset, uint32_t mask, int shift, uint32_t value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadGpsRegister, (int offset, uint32_t& value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadGpsRegisterField, (int offset, uint32_t mask, int shift, uint32_t& value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteGpsRegister, (int offset, uint32_t value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteGpsRegisterField, (int offset, uint32_t mask, int shift, uint32_t value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadModRegister, (int offset, uint32_t& value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadModRegisterField, (int offset, uint32_t mask, int shift, uint32_t& value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteModRegister, (int offset, uint32_t value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteModRegisterField, (int offset, uint32_t mask, int shift, uint32_t value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadRfRegister, (int offset, uint32_t& value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadRfRegisterField, (int offset, uint32_t mask, int shift, uint32_t& value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteRfRegister, (int offset, uint32_t value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteRfRegisterField, (int offset, uint32_t mask, int shift, uint32_t value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadRxRegister, (int offset, uint32_t& value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadRxRegisterField, (int offset, uint32_t mask, int shift, uint32_t& value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteRxRegister, (int offset, uint32_t value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteRxRegisterField, (int offset, uint32_t mask, int shift, uint32_t value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadTxRegister, (int offset, uint32_t& value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadTxRegisterField, (int offset, uint32_t mask, int shift, uint32_t& value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteTxRegister, (int offset, uint32_t value), (offset, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteTxRegisterField, (int offset, uint32_t mask, int shift, uint32_t value),
            (offset, mask, shift, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetTxLoopback, (int on), (on))

// --- IKvaHal: to the first sub-HAL

KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetDeviceInfo, (KvaDeviceInfo & info), (info))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetFn3128Value, (int& value), (value))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetGenlockState, (int& state, int& vidStd), (state, vidStd))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetGenReg0Low, (int& value), (value))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, SetGenReg0Low, (int value), (value))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, SetGenReg0Bit4, (bool flag), (flag))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, SetGenReg4Bit0, (), ())
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, SetGenReg12Mode, (int mode), (mode))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, SetGenReg8, (), ())
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetGenReg8Low, (int& value), (value))
KVA_FORWARD(FirstHal(r), KVAPI_RESULT, GetGenReg16Pair, (int (&values)[2]), (values))

// --- IKvaHal: by the card port in the first argument

KVA_FORWARD(PortHal(a, r), KVAPI_RESULT, DriverRead3141, (int a, uint8_t* out, int& length, int value),
            (a, out, length, value))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, DetectVidStd,
            (int port, int& vidStd, int& payloadId, int& value, int& linkStd),
            (port, vidStd, payloadId, value, linkStd))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, GetPortStatus, (int port, KvaPortStatus& status), (port, status))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, WaitFrameInterrupt,
            (int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c, int64_t& value, int& d),
            (port, a, timeoutMs, b, c, value, d))
KVA_FORWARD(PortHal(port, r), KVAPI_RESULT, GetLastFrame, (int port, int64_t& frame, int timeoutMs),
            (port, frame, timeoutMs))

// --- IKvaHal: to the sub-HAL of the own port

KVA_FORWARD(OwnHal(r), KVAPI_RESULT, DriverCommand,
            (const uint8_t* data, int length, uint8_t* out, int& outLength, int value),
            (data, length, out, outLength, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFn3141Values, (int& a, int& b, int& c, int& d), (a, b, c, d))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxField18, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxField18Bool, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, FrameCmd14, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxBit27, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxField25, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, FrameCmd14Mode, (int mode), (mode))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFrameValue10, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFrameValue11, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFrameValue12, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, FrameCmd13, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxBit0, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxBit0, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxBit1, (bool flag), (flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxBit2, (bool flag), (flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxBit3, (bool flag), (flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxField4, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg12Mode, (int mode), (mode))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxBit10, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxBit9, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxReg124, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxField15, (int& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxField15, (int value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ClearRxReg4Bit0, (), ())
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ClearRxReg4Bit1, (), ())
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxVidStdFlags, (int& flags), (flags))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxVidStdFlags, (int flags), (flags))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxBit26, (bool flag), (flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxBit27, (bool flag), (flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetRxClockHz, (int& hertz), (hertz))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxClockHz, (int hertz), (hertz))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg68, (int channel, int value), (channel, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg72, (int channel, int value), (channel, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg76, (int channel, int value), (channel, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg80, (int channel, int low, int high), (channel, low, high))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg100, (int value, bool flag), (value, flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg104, (int low, int high), (low, high))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg108, (int low, int high), (low, high))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg112, (int low, int high), (low, high))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, SetRxReg116, (int low, int high), (low, high))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, ReadIndirect, (int address, uint16_t& value), (address, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, WriteIndirect, (int address, uint16_t value), (address, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, FrameCmd24, (int a, int b, bool c, bool d, int e, int f, int g, bool h),
            (a, b, c, d, e, f, g, h))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, FrameCmd4, (), ())
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFrameValue5, (int64_t& value), (value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, FrameQuery21, (int a, int b, int64_t& first, int64_t& second),
            (a, b, first, second))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, FrameCmd20, (int a, int b), (a, b))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, DmaReadFrame, (void* buffer, int& size, const FrameBufDmaPars& pars),
            (buffer, size, pars))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, DmaWriteFrame, (const void* buffer, int& size, const FrameBufDmaPars& pars),
            (buffer, size, pars))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetFrameVidStd, (int& vidStd, int& value), (vidStd, value))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, GetTransferSize, (const FrameBufDmaPars& pars, int& size), (pars, size))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3136Cmd3, (), ())
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3136Read, (uint8_t * out, int a, int b, int& length), (out, a, b, length))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3136Write, (const uint8_t* data, int length, int flag), (data, length, flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3142Cmd1, (int a, bool flag), (a, flag))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3142Cmd4, (int a, int b, int c), (a, b, c))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3142ExclusiveAccess, (int a, int command), (a, command))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3142Get3, (int a, int& x, int& y, int& z), (a, x, y, z))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3142Read, (int a, uint8_t* out, int value, int length), (a, out, value, length))
KVA_FORWARD(OwnHal(r), KVAPI_RESULT, Fn3142Write, (int a, const uint8_t* data, int value, int length),
            (a, data, value, length))

// --- not offered over several functions

KVAPI_RESULT KvaMultiHal::Open(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
// The refusal comes before any sub-HAL lookup, so the answer is the same whether the card is open
// or not. A forwarded operation differs here: on a closed object its lookup sets
// KVAPI_E_NOT_INITIALIZED. The flag reference is left unwritten, so the caller still holds
// whatever it passed in and must test the result before using it.
KVAPI_RESULT KvaMultiHal::GetModR32B0(bool&) { return KVAPI_E_NOT_SUPPORTED; }
// The flag is dropped and no register is touched. The refusal covers this operation alone:
// ReadModRegister, WriteModRegister and their field variants are still forwarded through OwnHal,
// so an error here does not mean that the whole group of Mod registers is out of reach.
KVAPI_RESULT KvaMultiHal::SetModR32B0(bool) { return KVAPI_E_NOT_SUPPORTED; }
// The signature carries neither a card port nor a sub-device, so there is nothing for PortHal or
// SubHal to pick a function by. The timeout is ignored and the call returns at once without
// waiting. A caller must not go on as if it held the bus; I2CLock, which takes a card port, is the
// variant that reaches a particular function.
KVAPI_RESULT KvaMultiHal::I2CLockDevice(int) { return KVAPI_E_NOT_SUPPORTED; }
// I2CLockDevice never succeeds on this class, so there is no matching lock to give back. A lock
// obtained with I2CLock is not released by this call either: it needs I2CUnlock with the same card
// port, so that PortHal resolves to the same function and the same port of that function.
KVAPI_RESULT KvaMultiHal::I2CUnlockDevice() { return KVAPI_E_NOT_SUPPORTED; }
// Neither the buffer nor the count is looked at, so a null buffer or a count of zero gets the same
// answer as a usable pair, and the buffer keeps its old contents. SetTxLoopback is still forwarded
// to the sub-HAL of the own port, so success there says nothing about being able to read data back
// here.
KVAPI_RESULT KvaMultiHal::ReadRxLoopbackData(char*, int) { return KVAPI_E_NOT_SUPPORTED; }

// --- IKvaHal: not offered over several functions

KVAPI_RESULT KvaMultiHal::ClearReg1280() { return KVAPI_E_NOT_SUPPORTED; }
// The four output references stay as the caller set them, so uninitialised variables remain
// uninitialised after the call. GetDriverVersion has the same four outputs but is answered by the
// first sub-HAL; the two are not interchangeable when one of them fails.
KVAPI_RESULT KvaMultiHal::GetFn3125Version(int&, int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
// The port is not passed through PortHal, so a card port in the map and one outside it get the
// same result. The error therefore tells nothing about whether the port exists. DriverRead3141, by
// contrast, does translate its first argument and can fail on the port itself.
KVAPI_RESULT KvaMultiHal::Fn3141Cmd3(int) { return KVAPI_E_NOT_SUPPORTED; }
// OwnHal is not asked, so the own port has no influence on the answer. This differs from
// SetFailsafeAliveOwn and the other operations without a port argument in the own-port group,
// which do depend on it.
KVAPI_RESULT KvaMultiHal::Fn3141Cmd3Own() { return KVAPI_E_NOT_SUPPORTED; }
// DMA transfers themselves are available, since DmaStart, DmaStop, DmaReadFrame and DmaWriteFrame
// go to the sub-HAL of the own port; this query is not. The value is left unchanged, so a loop
// that polls it must end on the error result: waiting for the value to change would never finish.
KVAPI_RESULT KvaMultiHal::GetDmaStatus(int&) { return KVAPI_E_NOT_SUPPORTED; }
// The output is not set to a neutral value, so the caller cannot tell from vidStd alone that
// nothing was read. GetFrameVidStd and DetectVidStd are separate operations that are forwarded, to
// the own port and to a given card port respectively.
KVAPI_RESULT KvaMultiHal::GetMatrixVidStd(int&) { return KVAPI_E_NOT_SUPPORTED; }
// The argument is not checked before the refusal, so every value gives the same error. The result
// must not be read as a verdict on whether a particular vidStd is acceptable.
KVAPI_RESULT KvaMultiHal::SetMatrixVidStd(int) { return KVAPI_E_NOT_SUPPORTED; }
// The state reference is not written. Code that reads the state, changes it and writes it back has
// to stop at this first step, or it would work on the value it happened to hold before the call.
KVAPI_RESULT KvaMultiHal::GetMatrixState(int&) { return KVAPI_E_NOT_SUPPORTED; }
// The request is turned down before it reaches any function, so a failure cannot leave some
// functions of the card with the new state and others with the old one. Nothing has to be rolled
// back by the caller.
KVAPI_RESULT KvaMultiHal::SetMatrixState(int) { return KVAPI_E_NOT_SUPPORTED; }
// The vector is neither cleared nor filled. If it held 3 modes before the call, it still holds
// those 3 afterwards, so a caller reusing one vector over several ports must check the result
// before taking the contents as belonging to this port.
KVAPI_RESULT KvaMultiHal::GetPortModes(int, std::vector<int>&) { return KVAPI_E_NOT_SUPPORTED; }
// The port is not looked up in the port map and the list is not read, so an empty list and a
// filled one are refused alike. The caller's vector is a const reference and stays as it was.
KVAPI_RESULT KvaMultiHal::SetPortModes(int, const std::vector<int>&) { return KVAPI_E_NOT_SUPPORTED; }
// Entries already in the vector survive the call, so an error is not the same as an empty list.
// What this class does offer about its ports is GetCardPortMap, which returns for each card port
// the function and that function's own port.
KVAPI_RESULT KvaMultiHal::GetPortList(int, std::vector<KvaPortListEntry>&) { return KVAPI_E_NOT_SUPPORTED; }
// The length output is not reset to 0. A caller that set length to 16 still sees 16 after the call
// although no byte was written to out, so the length is meaningful only after a successful result.
KVAPI_RESULT KvaMultiHal::Fn3139Read(int, uint8_t*, int, int&) { return KVAPI_E_NOT_SUPPORTED; }
// The list may name card ports of different functions, while each forwarding rule above picks
// exactly one sub-HAL and translates at most one port. If card port 0 mapped to (0, 0) and card
// port 2 to (1, 0), the list {0, 2} would have to be split between two sub-HALs. No such split
// takes place: the list is refused as a whole, so no port in it is changed, and an empty list is
// refused too.
KVAPI_RESULT KvaMultiHal::SetTxModes(const std::vector<int>&, int) { return KVAPI_E_NOT_SUPPORTED; }

#undef KVA_FORWARD
