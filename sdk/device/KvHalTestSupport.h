#pragma once
// A KvHal over a register space in memory, for tests of the base bodies and of what builds on them.
// Its general, GPS, MOD, RF, RX and TX blocks are arrays of 32-bit registers; every access is logged,
// a hook can change what a read sees or make it fail, properties come from a table, and its VPD keeps
// the contract every family keeps.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/KvHal.h"

enum class RegBlock { General, Gps, Mod, Rf, Rx, Tx };
inline constexpr int kNumRegBlocks = 6;

struct RegAccess {
    RegBlock m_Block;
    bool m_Write;
    int m_Offset;
    bool operator==(const RegAccess&) const = default;
};

// A clock and a sleep that only move when told to: tests step time instead of sleeping.
struct SteppedTime {
    int64_t m_NowNs = 0;
    int m_Sleeps = 0;
    int m_SleptMs = 0;

    static int64_t Clock(void* ctx) { return static_cast<SteppedTime*>(ctx)->m_NowNs; }
    static void Sleep(void* ctx, int ms)
    {
        auto* self = static_cast<SteppedTime*>(ctx);
        ++self->m_Sleeps;
        self->m_SleptMs += ms;
        self->m_NowNs += int64_t{ms} * 1000000;
    }
};

class RegisterSpaceHal : public KvHal {
public:
    static constexpr int kNumRegs = 64; // 256 bytes per block

    RegisterSpaceHal();

    uint32_t& Reg(RegBlock block, int offset) { return m_Regs[static_cast<int>(block)][offset / 4]; }
    std::vector<RegAccess>& Log() { return m_Log; }
    int Reads(RegBlock block, int offset) const;
    int Writes(RegBlock block, int offset) const;

    // Called before every read with the value about to be returned; a failure it answers is the read's.
    std::function<KVAPI_RESULT(RegBlock, int offset, uint32_t& value)> m_OnRead;

    // Properties: name -> (result, value); a name not in the table answers KVAPI_E_NOT_FOUND.
    struct Property {
        KVAPI_RESULT m_Result = KVAPI_OK;
        int64_t m_Value = 0;
    };
    std::map<std::string, Property> m_Properties;
    std::vector<std::string> m_PropertyReads;

    // VPD items by keyword.
    std::map<std::string, std::string> m_Vpd;

    // The members the family and the capability step set.
    void SetGpsBlock(bool present) { m_HasGpsBlock = present; }
    void SetTypeNumber(int typeNumber) { m_TypeNumber = typeNumber; }
    void SetTxNull(bool on) { m_TxNull = on; }
    void SetTimeCaps(bool timeStamp64, bool sdiTime, bool txOnTime)
    {
        m_TimeStamp64 = timeStamp64;
        m_SdiTime = sdiTime;
        m_TxOnTime = txOnTime;
    }
    void SetLoopbackWidths(int tx, int rx)
    {
        m_LoopbackWidthTx = tx;
        m_LoopbackWidthRx = rx;
    }
    void SetTransferSizeLimit(int limit) { m_TransferSizeLimit = limit; }

    // --- family operations ---------------------------------------------------------------------------
    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override;
    KVAPI_RESULT Open(int instance, int port, int flags) override;
    KVAPI_RESULT Close() override;
    KVAPI_RESULT I2CLock(int port, int timeoutMs) override;
    KVAPI_RESULT I2CLockDevice(int timeoutMs) override;
    KVAPI_RESULT I2CUnlock(int port) override;
    KVAPI_RESULT I2CUnlockDevice() override;
    KVAPI_RESULT I2CRead(int port, int address, uint8_t* buffer, int length) override;
    KVAPI_RESULT I2CReadDevice(int address, uint8_t* buffer, int length, int port) override;
    KVAPI_RESULT I2CWrite(int port, int address, const uint8_t* data, int length) override;
    KVAPI_RESULT I2CWriteDevice(int address, const uint8_t* data, int length, int port) override;
    KVAPI_RESULT I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                              uint8_t* buffer, int readLength) override;
    KVAPI_RESULT I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress,
                                    uint8_t* buffer, int readLength, int port) override;
    KVAPI_RESULT GetIoConfig(IoConfigItem* items, int count) override;
    KVAPI_RESULT SetIoConfig(const IoConfigItem* items, int count) override;
    KVAPI_RESULT GetPropertyString(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                   int fwVersion, int fwVariant, char* text, int& length) override;
    KVAPI_RESULT GetPropertyValue(const char* name, int port, int typeNumber, int subDevice, int hwRevision,
                                  int fwVersion, int fwVariant, int valueType, int64_t& value) override;
    KVAPI_RESULT VpdDelete(int section, const char* keyword, int port) override;
    int GetVpdMaxKeywordLen() override { return 63; }
    int GetVpdMaxItemSize() override { return 0xFFFF; }
    KVAPI_RESULT VpdRead(int section, const char* keyword, char* buffer, int& length, int port) override;
    KVAPI_RESULT VpdWrite(int section, const char* keyword, const char* data, int length, int flags,
                          int port) override;
    KVAPI_RESULT VpdReadRaw(int section, char* buffer, int start, int& length, int port) override;
    KVAPI_RESULT VpdWriteRaw(int section, const char* data, int start, int length, int port) override;
    KVAPI_RESULT GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion, int value,
                          const char* name, int maxRows, PropertyTableRow* rows, int& numRows) override;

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

private:
    KVAPI_RESULT Read(RegBlock block, int offset, uint32_t& value);
    KVAPI_RESULT Write(RegBlock block, int offset, uint32_t value);
    KVAPI_RESULT ReadFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t& value);
    KVAPI_RESULT WriteFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t value);

    std::array<std::array<uint32_t, kNumRegs>, kNumRegBlocks> m_Regs{};
    std::vector<RegAccess> m_Log;
};
