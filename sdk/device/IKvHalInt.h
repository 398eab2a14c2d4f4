#pragma once
// The internal interface of every HAL (its second base): raw VPD, the register blocks of a port and of
// a sub-device, I2C, table reads and test operations. Operations that share a name with IKvHal are the
// same operation: one body serves both interfaces.

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "device/HalRecords.h"

class IKvHalInt : public IInterface {
public:
    // Raw VPD area: section 0 and port -1 only.
    virtual KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) = 0;
    virtual KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) = 0;
    virtual KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) = 0;
    virtual KVAPI_RESULT VpdRead(int section, const char* keyword, char* buffer, int& length, int port) = 0;
    virtual KVAPI_RESULT VpdWrite(int section, const char* keyword, const char* data, int length, int flags,
                                  int port) = 0;
    virtual KVAPI_RESULT WriteRegisterList(const RegisterWrite* pairs, int count) = 0;
    // General-block access of one sub-device of a multi-function card (its last argument).
    virtual KVAPI_RESULT ReadSubDvcRegister(int offset, uint32_t& value, int subDevice) = 0;
    virtual KVAPI_RESULT ReadRegister(int offset, uint32_t& value) = 0;
    virtual KVAPI_RESULT ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value,
                                                 int subDevice) = 0;
    virtual KVAPI_RESULT ReadRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value,
                                                  int subDevice) = 0;
    virtual KVAPI_RESULT WriteRegisterField(int offset, uint32_t mask, int shift, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteSubDvcRegister(int offset, uint32_t value, int subDevice) = 0;
    virtual KVAPI_RESULT WriteRegister(int offset, uint32_t value) = 0;
    virtual KVAPI_RESULT DebugRegisterCmd(const uint8_t* command, int length, uint8_t* reply, int& replyLength) = 0;
    // The port's receive block.
    virtual KVAPI_RESULT ReadRxRegister(int offset, uint32_t& value) = 0;
    virtual KVAPI_RESULT ReadRxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteRxRegister(int offset, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteRxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) = 0;
    // The port's transmit block.
    virtual KVAPI_RESULT ReadTxRegister(int offset, uint32_t& value) = 0;
    virtual KVAPI_RESULT ReadTxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteTxRegister(int offset, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteTxRegisterField(int offset, uint32_t mask, int shift, uint32_t value) = 0;
    virtual KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion,
                                  int value, const char* name, int maxRows, PropertyTableRow* rows,
                                  int& numRows) = 0;
    virtual KVAPI_RESULT I2CLock(int port, int timeoutMs) = 0;
    virtual KVAPI_RESULT I2CLockDevice(int timeoutMs) = 0;
    virtual KVAPI_RESULT I2CUnlock(int port) = 0;
    virtual KVAPI_RESULT I2CUnlockDevice() = 0;
    virtual KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) = 0;
    virtual KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) = 0;
    virtual KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength,
                                      int readAddress, uint8_t* buffer, int readLength) = 0;
    // A control block of the register space (PCIe HAL).
    virtual KVAPI_RESULT CtrlBlockSetup(int offset, int flags, int count) = 0;
    virtual KVAPI_RESULT CtrlBlockGetMask(int16_t& mask) = 0;
    virtual KVAPI_RESULT CtrlBlockStart() = 0;
    virtual KVAPI_RESULT CtrlBlockSetReg4Bit9() = 0;
    virtual KVAPI_RESULT CtrlBlockWaitBusy(int timeoutMs) = 0;
    virtual KVAPI_RESULT IpTxWriteData(const uint8_t* data, int length) = 0;
    virtual KVAPI_RESULT IpPhySetFlag9(bool flag) = 0;
    // Network HAL: the device's debug lock.
    virtual KVAPI_RESULT DebugLockQuery() = 0;
    virtual KVAPI_RESULT DebugLockRequest() = 0;
    virtual KVAPI_RESULT ExecuteTest(int command, int argument, int flags, int& code) = 0;
    virtual KVAPI_RESULT GetApplication(int& application) = 0;
    virtual KVAPI_RESULT IpPhyGet8(int a, int code, int64_t& value) = 0;
    virtual KVAPI_RESULT IpPhyGet6(int a, int value, int& result) = 0;
    virtual KVAPI_RESULT SetApplication(int application, int flags) = 0;
    virtual KVAPI_RESULT IpPhySet7(int a, int b, int c) = 0;
    virtual KVAPI_RESULT Reboot(int value) = 0;
    // Where the reference-clock counter is mapped.
    virtual KVAPI_RESULT GetRefClkCntAddress(const volatile uint32_t*& address) = 0;
    virtual KVAPI_RESULT SetDriverMode(bool flag) = 0;
    virtual KVAPI_RESULT UploadFirmware(const uint8_t* data, int length, int flags, int& progress) = 0;
    // Called by nothing; kept so the order stays the families' order.
    virtual KVAPI_RESULT Reserved51() = 0;
    virtual KVAPI_RESULT Reserved52() = 0;
    virtual KVAPI_RESULT Reserved53() = 0;
    // Test loop-back: RX register 28 bit 8 and TX register 28 bit 8.
    virtual KVAPI_RESULT SetRxLoopback(int on) = 0;
    virtual KVAPI_RESULT SetTxLoopback(int on) = 0;
    virtual KVAPI_RESULT WriteLoopbackData(const char* data, int length) = 0;
    // Reads count looped-back bytes from TX register 32.
    virtual KVAPI_RESULT ReadLoopbackData(char* buffer, int count) = 0;
    // The receive-block twin of ReadLoopbackData (RX registers 28 and 32), for the input channels.
    virtual KVAPI_RESULT ReadRxLoopbackData(char* buffer, int count) = 0;
};
