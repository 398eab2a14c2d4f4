#pragma once
// The internal interface of a device object (its second base): register, I2C, table and raw VPD
// access, mostly forwarded to the HAL. Every operation answers KVAPI_E_NOT_SUPPORTED on a device with
// neither a HAL nor a core proxy.

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "device/HalRecords.h"

class IDeviceInt : public IInterface {
public:
    // Called by nothing; kept so the order stays the families' order.
    virtual KVAPI_RESULT Reserved1() = 0;
    virtual KVAPI_RESULT DebugLockQuery() = 0;
    virtual KVAPI_RESULT DebugLockRequest() = 0;
    virtual KVAPI_RESULT IpPhyGet8(int a, int code, int64_t& value) = 0;
    virtual KVAPI_RESULT IpPhyGet6(int a, int value, int& result) = 0;
    virtual KVAPI_RESULT GetTable(int port, const char* name, int maxRows, PropertyTableRow* rows, int& count) = 0;
    virtual KVAPI_RESULT I2CLock(int port, int timeoutMs) = 0;
    // Port -1: the device's bus.
    virtual KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) = 0;
    virtual KVAPI_RESULT I2CUnlock(int port) = 0;
    virtual KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) = 0;
    virtual KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength,
                                      int readAddress, uint8_t* buffer, int readLength) = 0;
    virtual KVAPI_RESULT Reboot(int value) = 0;
    virtual KVAPI_RESULT DebugRegisterCmd(const uint8_t* command, int length, uint8_t* reply, int& replyLength) = 0;
    // count registers 4 bytes apart from first; port -1: the device, else that sub-device.
    virtual KVAPI_RESULT ReadRegisters(int first, int count, uint32_t* values, int port) = 0;
    virtual KVAPI_RESULT ReadSubDvcRegister(int offset, uint32_t& value, int subDevice) = 0;
    virtual KVAPI_RESULT ReadRegister(int address, uint32_t& value) = 0;
    // The registers at addresses, as (address, value) pairs.
    virtual KVAPI_RESULT ReadRegisterList(const uint32_t* addresses, int count, RegisterWrite* pairs, int port) = 0;
    virtual KVAPI_RESULT ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value,
                                                 int subDevice) = 0;
    virtual KVAPI_RESULT ReadRegisterField(int address, uint32_t mask, int shift, uint32_t& value) = 0;
    virtual KVAPI_RESULT WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value,
                                                  int subDevice) = 0;
    virtual KVAPI_RESULT WriteRegisterField(int address, uint32_t mask, int shift, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteSubDvcRegister(int offset, uint32_t value, int subDevice) = 0;
    virtual KVAPI_RESULT WriteRegister(int address, uint32_t value) = 0;
    virtual KVAPI_RESULT WriteRegisterList(const RegisterWrite* pairs, int count, int port) = 0;
    virtual KVAPI_RESULT IpPhySet7(int a, int b, int c) = 0;
    virtual KVAPI_RESULT VpdDeleteRo(const char* keyword, int port) = 0;
    virtual KVAPI_RESULT VpdFormat(int typeNumber, bool withExtension, int port) = 0;
    virtual KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) = 0;
    virtual KVAPI_RESULT VpdWriteId(const char* text, bool flag, int port) = 0;
    virtual KVAPI_RESULT VpdWriteRo(const char* keyword, const char* data, int length, bool flag, int port) = 0;
    virtual KVAPI_RESULT VpdWriteRo(const char* keyword, const char* text, bool flag, int port) = 0;
    virtual KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) = 0;
    virtual KVAPI_RESULT VpdReadSection(int section, const char* keyword, char* buffer, int& size) = 0;
    virtual KVAPI_RESULT VpdWriteSection(int section, const char* keyword, const char* data, int length,
                                         int mode) = 0;
};
