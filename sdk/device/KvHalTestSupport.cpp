#include "device/KvHalTestSupport.h"

#include <algorithm>
#include <cstring>

RegisterSpaceHal::RegisterSpaceHal() = default;

int RegisterSpaceHal::Reads(RegBlock block, int offset) const
{
    return static_cast<int>(std::count(m_Log.begin(), m_Log.end(), RegAccess{block, false, offset}));
}

int RegisterSpaceHal::Writes(RegBlock block, int offset) const
{
    return static_cast<int>(std::count(m_Log.begin(), m_Log.end(), RegAccess{block, true, offset}));
}

KVAPI_RESULT RegisterSpaceHal::Read(RegBlock block, int offset, uint32_t& value)
{
    if (offset < 0 || offset % 4 != 0 || offset / 4 >= kNumRegs)
        return KVAPI_E_INTERNAL;
    m_Log.push_back({block, false, offset});
    uint32_t seen = Reg(block, offset);
    if (m_OnRead) {
        const KVAPI_RESULT result = m_OnRead(block, offset, seen);
        if (!KvapiSucceeded(result))
            return result;
    }
    value = seen;
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::Write(RegBlock block, int offset, uint32_t value)
{
    if (offset < 0 || offset % 4 != 0 || offset / 4 >= kNumRegs)
        return KVAPI_E_INTERNAL;
    m_Log.push_back({block, true, offset});
    Reg(block, offset) = value;
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::ReadFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t& value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = Read(block, offset, reg);
    if (KvapiSucceeded(result))
        value = (reg & mask) >> shift;
    return result;
}

KVAPI_RESULT RegisterSpaceHal::WriteFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = Read(block, offset, reg);
    if (!KvapiSucceeded(result))
        return result;
    return Write(block, offset, (reg & ~mask) | (value << shift));
}

KVAPI_RESULT RegisterSpaceHal::OpenInstance(IKvHal**, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::Open(int, int, int) { return KVAPI_OK; }
KVAPI_RESULT RegisterSpaceHal::Close() { return KVAPI_OK; }
KVAPI_RESULT RegisterSpaceHal::I2CLock(int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CLockDevice(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CUnlock(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CUnlockDevice() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CRead(int, int, uint8_t*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CReadDevice(int, uint8_t*, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CWrite(int, int, const uint8_t*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CWriteDevice(int, const uint8_t*, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::I2CWriteRead(int, int, const uint8_t*, int, int, uint8_t*, int)
{
    return KVAPI_E_NOT_SUPPORTED;
}
KVAPI_RESULT RegisterSpaceHal::I2CWriteReadDevice(int, const uint8_t*, int, int, uint8_t*, int, int)
{
    return KVAPI_E_NOT_SUPPORTED;
}
KVAPI_RESULT RegisterSpaceHal::GetIoConfig(IoConfigItem*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::SetIoConfig(const IoConfigItem*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::GetPropertyString(const char*, int, int, int, int, int, int, char*, int& length)
{
    length = 0;
    return KVAPI_E_NOT_FOUND;
}

KVAPI_RESULT RegisterSpaceHal::GetPropertyValue(const char* name, int, int, int, int, int, int, int, int64_t& value)
{
    m_PropertyReads.emplace_back(name != nullptr ? name : "");
    const auto it = m_Properties.find(m_PropertyReads.back());
    if (it == m_Properties.end())
        return KVAPI_E_NOT_FOUND;
    if (KvapiSucceeded(it->second.m_Result))
        value = it->second.m_Value;
    return it->second.m_Result;
}

KVAPI_RESULT RegisterSpaceHal::VpdDelete(int, const char* keyword, int)
{
    if (keyword == nullptr)
        return KVAPI_E_KEYWORD;
    return m_Vpd.erase(keyword) != 0 ? KVAPI_OK : KVAPI_E_NOT_FOUND;
}

KVAPI_RESULT RegisterSpaceHal::VpdRead(int, const char* keyword, char* buffer, int& length, int)
{
    // The contract: at most length bytes written, 0 only reports the item's length, and a failure
    // leaves buffer and length as they were.
    if (keyword == nullptr)
        return KVAPI_E_KEYWORD;
    if (length < 0)
        return KVAPI_E_INVALID_SIZE;
    const auto it = m_Vpd.find(keyword);
    if (it == m_Vpd.end())
        return KVAPI_E_NOT_FOUND;
    const int itemLength = static_cast<int>(it->second.size());
    if (length == 0) {
        length = itemLength;
        return KVAPI_OK;
    }
    if (length < itemLength)
        return KVAPI_E_EEPROM_READ;
    if (buffer == nullptr)
        return KVAPI_E_INVALID_BUF;
    std::memcpy(buffer, it->second.data(), static_cast<size_t>(itemLength));
    length = itemLength;
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::VpdWrite(int, const char* keyword, const char* data, int length, int, int)
{
    if (keyword == nullptr || (data == nullptr && length != 0) || length < 0)
        return KVAPI_E_INVALID_ARG;
    m_Vpd[keyword] = std::string(data != nullptr ? data : "", static_cast<size_t>(length));
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::VpdReadRaw(int, char*, int, int&, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::VpdWriteRaw(int, const char*, int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT RegisterSpaceHal::GetTable(int, int, int, int, int, int, const char*, int, PropertyTableRow*,
                                        int& numRows)
{
    numRows = 0;
    return KVAPI_E_NOT_FOUND;
}

// clang-format off
KVAPI_RESULT RegisterSpaceHal::ReadRegister(int o, uint32_t& v) { return Read(RegBlock::General, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::General, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRegister(int o, uint32_t v) { return Write(RegBlock::General, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::General, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadGpsRegister(int o, uint32_t& v) { return Read(RegBlock::Gps, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadGpsRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Gps, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteGpsRegister(int o, uint32_t v) { return Write(RegBlock::Gps, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteGpsRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Gps, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadModRegister(int o, uint32_t& v) { return Read(RegBlock::Mod, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadModRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Mod, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteModRegister(int o, uint32_t v) { return Write(RegBlock::Mod, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteModRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Mod, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRfRegister(int o, uint32_t& v) { return Read(RegBlock::Rf, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRfRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Rf, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRfRegister(int o, uint32_t v) { return Write(RegBlock::Rf, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRfRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Rf, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRxRegister(int o, uint32_t& v) { return Read(RegBlock::Rx, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRxRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Rx, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRxRegister(int o, uint32_t v) { return Write(RegBlock::Rx, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRxRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Rx, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadTxRegister(int o, uint32_t& v) { return Read(RegBlock::Tx, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadTxRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Tx, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteTxRegister(int o, uint32_t v) { return Write(RegBlock::Tx, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteTxRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Tx, o, m, s, v); }
// clang-format on
