#pragma once
// The interface only PCIe HALs of the older driver offer (their third base): frame-buffer and matrix
// operations of cards with frame memory, the PCIe-specific fields of the receive block and the general
// registers, and driver requests without a counterpart on other families. Device classes and the
// Matrix engine reach it by dynamic_cast from the HAL they hold; a HAL without it is not a PCIe HAL.

#include <cstdint>
#include <vector>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "device/HalRecords.h"

class IKvaHal : public IInterface {
public:
    // Sub-HAL entries of a multi-function card (gaps included); 1 for a single function.
    virtual int GetFunctionCount() = 0;
    virtual bool IsComplete() = 0;
    virtual KVAPI_RESULT ClearReg1280() = 0;
    virtual KVAPI_RESULT GetDeviceInfo(KvaDeviceInfo& info) = 0;
    virtual KVAPI_RESULT GetFn3128Value(int& value) = 0;
    virtual KVAPI_RESULT GetGenlockState(int& state, int& vidStd) = 0;
    // The KvaNw version (driver function 3125), not the Kva driver version.
    virtual KVAPI_RESULT GetFn3125Version(int& major, int& minor, int& micro, int& build) = 0;
    virtual KVAPI_RESULT GetGenlockConfig(int port, KvaGenlockConfig& config) = 0;
    virtual KVAPI_RESULT SetGenlockConfig(int port, const KvaGenlockConfig& config) = 0;
    virtual KVAPI_RESULT DriverCommand(const uint8_t* data, int length, uint8_t* out, int& outLength, int value) = 0;
    virtual KVAPI_RESULT DriverRead3141(int a, uint8_t* out, int& length, int value) = 0;
    virtual KVAPI_RESULT GetFn3141Values(int& a, int& b, int& c, int& d) = 0;
    virtual KVAPI_RESULT Fn3141Cmd3(int port) = 0;
    virtual KVAPI_RESULT Fn3141Cmd3Own() = 0;
    // linkStd 0-3.
    virtual KVAPI_RESULT DetectVidStd(int port, int& vidStd, int& payloadId, int& value, int& linkStd) = 0;
    // DMA register 52: the bytes the last receive DMA moved.
    virtual KVAPI_RESULT GetDmaStatus(int& value) = 0;
    virtual KVAPI_RESULT MatrixExclusiveAccess(int command, int port) = 0;
    virtual KVAPI_RESULT GetMatrixVidStd(int& vidStd) = 0;
    virtual KVAPI_RESULT SetMatrixVidStd(int vidStd) = 0;
    virtual KVAPI_RESULT GetMatrixState(int& state) = 0;
    virtual KVAPI_RESULT SetMatrixState(int state) = 0;
    virtual KVAPI_RESULT GetPortModes(int port, std::vector<int>& modes) = 0;
    virtual KVAPI_RESULT SetPortModes(int port, const std::vector<int>& modes) = 0;
    virtual KVAPI_RESULT GetPortList(int port, std::vector<KvaPortListEntry>& entries) = 0;
    virtual KVAPI_RESULT GetPortStatus(int port, KvaPortStatus& status) = 0;
    virtual KVAPI_RESULT WaitFrameInterrupt(int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c,
                                            int64_t& value, int& d) = 0;
    virtual KVAPI_RESULT GetLastFrame(int port, int64_t& frame, int timeoutMs) = 0;
    virtual KVAPI_RESULT SetRxField18(int value) = 0;
    virtual KVAPI_RESULT SetRxField18Bool(int value) = 0;
    virtual KVAPI_RESULT FrameCmd14(int value) = 0;
    virtual KVAPI_RESULT GetRxBit27(int& value) = 0;
    virtual KVAPI_RESULT GetRxField25(int& value) = 0;
    virtual KVAPI_RESULT FrameCmd14Mode(int mode) = 0;
    virtual KVAPI_RESULT GetFrameValue10(int& value) = 0;
    virtual KVAPI_RESULT GetFrameValue11(int& value) = 0;
    virtual KVAPI_RESULT GetFrameValue12(int& value) = 0;
    virtual KVAPI_RESULT FrameCmd13(int value) = 0;
    virtual KVAPI_RESULT GetGenReg0Low(int& value) = 0;
    virtual KVAPI_RESULT SetGenReg0Low(int value) = 0;
    virtual KVAPI_RESULT SetGenReg0Bit4(bool flag) = 0;
    virtual KVAPI_RESULT SetGenReg4Bit0() = 0;
    virtual KVAPI_RESULT SetGenReg12Mode(int mode) = 0;
    virtual KVAPI_RESULT SetGenReg8() = 0;
    virtual KVAPI_RESULT GetGenReg8Low(int& value) = 0;
    virtual KVAPI_RESULT GetGenReg16Pair(int (&values)[2]) = 0;
    virtual KVAPI_RESULT GetRxBit0(int& value) = 0;
    virtual KVAPI_RESULT SetRxBit0(int value) = 0;
    virtual KVAPI_RESULT SetRxBit1(bool flag) = 0;
    virtual KVAPI_RESULT SetRxBit2(bool flag) = 0;
    virtual KVAPI_RESULT SetRxBit3(bool flag) = 0;
    virtual KVAPI_RESULT GetRxField4(int& value) = 0;
    virtual KVAPI_RESULT SetRxReg12Mode(int mode) = 0;
    virtual KVAPI_RESULT GetRxBit10(int& value) = 0;
    virtual KVAPI_RESULT GetRxBit9(int& value) = 0;
    virtual KVAPI_RESULT GetRxReg124(int& value) = 0;
    virtual KVAPI_RESULT GetRxField15(int& value) = 0;
    virtual KVAPI_RESULT SetRxField15(int value) = 0;
    // RX register 4 bit 0 of this port only: the Matrix engine's frame skip.
    virtual KVAPI_RESULT ClearRxReg4Bit0() = 0;
    virtual KVAPI_RESULT ClearRxReg4Bit1() = 0;
    virtual KVAPI_RESULT GetRxVidStdFlags(int& flags) = 0;
    virtual KVAPI_RESULT SetRxVidStdFlags(int flags) = 0;
    virtual KVAPI_RESULT SetRxBit26(bool flag) = 0;
    virtual KVAPI_RESULT SetRxBit27(bool flag) = 0;
    virtual KVAPI_RESULT GetRxClockHz(int& hertz) = 0;
    virtual KVAPI_RESULT SetRxClockHz(int hertz) = 0;
    virtual KVAPI_RESULT SetRxReg68(int channel, int value) = 0;
    virtual KVAPI_RESULT SetRxReg72(int channel, int value) = 0;
    virtual KVAPI_RESULT SetRxReg76(int channel, int value) = 0;
    virtual KVAPI_RESULT SetRxReg80(int channel, int low, int high) = 0;
    virtual KVAPI_RESULT SetRxReg100(int value, bool flag) = 0;
    virtual KVAPI_RESULT SetRxReg104(int low, int high) = 0;
    virtual KVAPI_RESULT SetRxReg108(int low, int high) = 0;
    virtual KVAPI_RESULT SetRxReg112(int low, int high) = 0;
    virtual KVAPI_RESULT SetRxReg116(int low, int high) = 0;
    virtual KVAPI_RESULT ReadIndirect(int address, uint16_t& value) = 0;
    virtual KVAPI_RESULT WriteIndirect(int address, uint16_t value) = 0;
    virtual KVAPI_RESULT SetFrameMode(int mode) = 0;
    virtual KVAPI_RESULT FrameCmd24(int a, int b, bool c, bool d, int e, int f, int g, bool h) = 0;
    virtual KVAPI_RESULT FrameCmd4() = 0;
    virtual KVAPI_RESULT GetFrameValue5(int64_t& value) = 0;
    virtual KVAPI_RESULT FrameQuery21(int a, int b, int64_t& first, int64_t& second) = 0;
    virtual KVAPI_RESULT FrameCmd20(int a, int b) = 0;
    // Frame DMA with the caller's buffer as the driver's direct-transfer buffer; size in and out.
    virtual KVAPI_RESULT DmaReadFrame(void* buffer, int& size, const FrameBufDmaPars& pars) = 0;
    virtual KVAPI_RESULT DmaWriteFrame(const void* buffer, int& size, const FrameBufDmaPars& pars) = 0;
    // value: the number of frame buffers.
    virtual KVAPI_RESULT GetFrameVidStd(int& vidStd, int& value) = 0;
    virtual KVAPI_RESULT GetTransferSize(const FrameBufDmaPars& pars, int& size) = 0;
    virtual KVAPI_RESULT Fn3136Cmd3() = 0;
    virtual KVAPI_RESULT Fn3136Read(uint8_t* out, int a, int b, int& length) = 0;
    virtual KVAPI_RESULT Fn3136Write(const uint8_t* data, int length, int flag) = 0;
    virtual KVAPI_RESULT Fn3139Read(int port, uint8_t* out, int bufferLength, int& length) = 0;
    virtual KVAPI_RESULT Fn3142Cmd1(int a, bool flag) = 0;
    virtual KVAPI_RESULT Fn3142Cmd4(int a, int b, int c) = 0;
    virtual KVAPI_RESULT Fn3142ExclusiveAccess(int a, int command) = 0;
    virtual KVAPI_RESULT Fn3142Get3(int a, int& x, int& y, int& z) = 0;
    virtual KVAPI_RESULT Fn3142Read(int a, uint8_t* out, int value, int length) = 0;
    virtual KVAPI_RESULT Fn3142Write(int a, const uint8_t* data, int value, int length) = 0;
    // type 1, 2, 3 for every port of the list at once.
    virtual KVAPI_RESULT SetTxModes(const std::vector<int>& ports, int type) = 0;
};
