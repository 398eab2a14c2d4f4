/*
 * Implements an in-memory fake of the device HAL that lets code run without hardware and shows a
 * test what was asked of it. Register calls go through ReadIn and WriteIn, which log accesses for
 * Reads and Writes to count. Many other calls are turned into text by Call and passed to Logged,
 * which picks the result by method name. VPD items, IO settings, properties and tables are served
 * from maps that have to be filled first, and OpenInstance creates per-port objects that share one
 * PortHals.
 */
#include "device/KvHalTestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

RegisterSpaceHal::RegisterSpaceHal() = default;

// Counts log entries that match block, direction and offset. A field write also adds a read here,
// because WriteFieldOf reads the register first; accesses with a rejected offset are never logged.
int RegisterSpaceHal::Reads(RegBlock block, int offset) const
{
    return static_cast<int>(std::count(m_Log.begin(), m_Log.end(), RegAccess{block, false, offset}));
}

// A field write whose initial read fails adds nothing to this count, since WriteFieldOf returns
// before it reaches WriteIn.
int RegisterSpaceHal::Writes(RegBlock block, int offset) const
{
    return static_cast<int>(std::count(m_Log.begin(), m_Log.end(), RegAccess{block, true, offset}));
}

KVAPI_RESULT RegisterSpaceHal::ReadIn(RegBlock block, int offset, uint32_t& value)
{
    // Offsets are in bytes and each register takes four, so offset 8 is index 2 and offset 6 is
    // refused. The sign test is needed on its own: -4 is a multiple of 4 and its index -1 is below
    // kNumRegs.
    if (offset < 0 || offset % 4 != 0 || offset / 4 >= kNumRegs)
        return KVAPI_E_INTERNAL;
    // Logging comes before the hook, so a read that the hook makes fail is still counted.
    m_Log.push_back({block, false, offset});
    // The hook gets this local copy, so changing its argument cannot alter the stored register.
    // The caller's value is assigned only after the hook has succeeded.
    uint32_t seen = Reg(block, offset);
    if (m_OnRead) {
        const KVAPI_RESULT result = m_OnRead(block, offset, seen);
        if (!KvapiSucceeded(result))
            return result;
    }
    value = seen;
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::WriteIn(RegBlock block, int offset, uint32_t value)
{
    if (offset < 0 || offset % 4 != 0 || offset / 4 >= kNumRegs)
        return KVAPI_E_INTERNAL;
    m_Log.push_back({block, true, offset});
    Reg(block, offset) = value;
    return KVAPI_OK;
}

// The mask is given in register position, not field position: with register 0xAB, mask 0xF0 and
// shift 4 the result is 0xA. On failure value keeps what the caller had in it.
KVAPI_RESULT RegisterSpaceHal::ReadFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t& value)
{
    uint32_t reg = 0;
    const KVAPI_RESULT result = ReadIn(block, offset, reg);
    if (KvapiSucceeded(result))
        value = (reg & mask) >> shift;
    return result;
}

// Read-modify-write: with register 0xAB, mask 0xF0, shift 4 and value 5, the kept bits 0x0B and
// the new bits 0x50 give 0x5B. The value must fit the field, as the mask is applied only to the
// old contents.
KVAPI_RESULT RegisterSpaceHal::WriteFieldOf(RegBlock block, int offset, uint32_t mask, int shift, uint32_t value)
{
    uint32_t reg = 0;
    // Reading through ReadIn means the hook takes part here too, and a failure it returns stops
    // the write.
    const KVAPI_RESULT result = ReadIn(block, offset, reg);
    if (!KvapiSucceeded(result))
        return result;
    return WriteIn(block, offset, (reg & ~mask) | (value << shift));
}

namespace {

// Serves calls without arguments, so that Call("DebugLockQuery") gives "DebugLockQuery()". The
// template below ends its own recursion and does not need this overload for that.
std::string Args() { return ""; }
// Joins the arguments with commas. Pointers become "p" or "null", which keeps the text the same
// from run to run: port 1, address 80, a buffer and length 4 give "1,80,p,4".
template <typename T, typename... Rest>
std::string Args(const T& first, const Rest&... rest)
{
    std::string text;
    // The choice must be made at compile time, because std::to_string does not accept pointers and
    // a number cannot be compared with nullptr.
    if constexpr (std::is_pointer_v<T>)
        text = first != nullptr ? "p" : "null";
    else
        text = std::to_string(first);
    // Without this test the last argument would be followed by a stray comma.
    if constexpr (sizeof...(rest) > 0)
        text += "," + Args(rest...);
    return text;
}

template <typename... A>
std::string Call(const char* name, const A&... args)
{
    return std::string(name) + "(" + Args(args...) + ")";
}

} // namespace

// Counts recorded calls by method name, whatever their arguments and whether or not they
// succeeded.
int RegisterSpaceHal::Calls(const std::string& name) const
{
    return static_cast<int>(std::count_if(m_Calls.begin(), m_Calls.end(), [&](const std::string& call) {
        // The opening bracket is part of the comparison so that "I2CLock" does not also count
        // "I2CLockDevice(50)".
        return call.compare(0, name.size() + 1, name + "(") == 0;
    }));
}

// Records the call, then looks up the text before the bracket, so "I2CLock(1,50)" uses the answer
// stored for "I2CLock". A method with no stored answer reports KVAPI_E_NOT_SUPPORTED, so a test
// must set one for each method it expects to succeed.
KVAPI_RESULT RegisterSpaceHal::Logged(const std::string& call)
{
    m_Calls.push_back(call);
    const auto it = m_Answers.find(call.substr(0, call.find('(')));
    return it != m_Answers.end() ? it->second : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT RegisterSpaceHal::OpenInstance(IKvHal** hal, int port, int flags)
{
    // Recorded directly instead of through Logged, because the result comes from m_OpenResult and
    // not from m_Answers.
    m_Calls.push_back(Call("OpenInstance", port, flags));
    PortHals& shared = *m_PortHals;
    *hal = nullptr;
    if (!KvapiSucceeded(shared.m_OpenResult))
        return shared.m_OpenResult;
    // Only ports that pass the result check are listed here, while the call record above includes
    // failed attempts.
    shared.m_Opened.push_back(port);
    // Both kinds of object receive the same m_PortHals, which is how the test and all opened ports
    // see one state. The new object is not stored here, so releasing it falls to the caller.
    if (shared.m_WithKva)
        *hal = new KvaPortHal(m_PortHals, port);
    else
        *hal = new PlainPortHal(m_PortHals, port);
    return KVAPI_OK;
}

// A wrong port is reported first, then the preset read result, and only then a missing
// configuration. In all three cases config is left as it was.
KVAPI_RESULT KvaPortHal::GetGenlockConfig(int port, KvaGenlockConfig& config)
{
    if (port != m_Port)
        return KVAPI_E_INVALID_PORT;
    if (!KvapiSucceeded(m_Shared->m_ReadResult))
        return m_Shared->m_ReadResult;
    const auto it = m_Shared->m_Configs.find(port);
    if (it == m_Shared->m_Configs.end())
        return KVAPI_E_NOT_FOUND;
    config = it->second;
    return KVAPI_OK;
}

KVAPI_RESULT KvaPortHal::SetGenlockConfig(int port, const KvaGenlockConfig& config)
{
    if (port != m_Port)
        return KVAPI_E_INVALID_PORT;
    if (!KvapiSucceeded(m_Shared->m_WriteResult))
        return m_Shared->m_WriteResult;
    // The write is appended to a list and m_Configs is not changed, so a later GetGenlockConfig
    // still returns the preset configuration. Writes refused above leave no entry.
    m_Shared->m_Writes.emplace_back(port, config);
    return KVAPI_OK;
}

// Open and Close succeed without being recorded, so Calls cannot count them.
KVAPI_RESULT RegisterSpaceHal::Open(int, int, int) { return KVAPI_OK; }
KVAPI_RESULT RegisterSpaceHal::Close() { return KVAPI_OK; }
KVAPI_RESULT RegisterSpaceHal::I2CLock(int port, int timeoutMs) { return Logged(Call("I2CLock", port, timeoutMs)); }
KVAPI_RESULT RegisterSpaceHal::I2CLockDevice(int timeoutMs) { return Logged(Call("I2CLockDevice", timeoutMs)); }
KVAPI_RESULT RegisterSpaceHal::I2CUnlock(int port) { return Logged(Call("I2CUnlock", port)); }
KVAPI_RESULT RegisterSpaceHal::I2CUnlockDevice() { return Logged(Call("I2CUnlockDevice")); }
// None of the I2C methods moves data. Even when the stored answer is a success the buffer stays
// untouched, and the log shows only whether a pointer was given.
KVAPI_RESULT RegisterSpaceHal::I2CRead(int port, int address, uint8_t* buffer, int length)
{
    return Logged(Call("I2CRead", port, address, buffer, length));
}
KVAPI_RESULT RegisterSpaceHal::I2CReadDevice(int address, uint8_t* buffer, int length, int port)
{
    return Logged(Call("I2CReadDevice", address, buffer, length, port));
}
KVAPI_RESULT RegisterSpaceHal::I2CWrite(int port, int address, const uint8_t* data, int length)
{
    return Logged(Call("I2CWrite", port, address, data, length));
}
KVAPI_RESULT RegisterSpaceHal::I2CWriteDevice(int address, const uint8_t* data, int length, int port)
{
    return Logged(Call("I2CWriteDevice", address, data, length, port));
}
KVAPI_RESULT RegisterSpaceHal::I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength,
                                            int readAddress, uint8_t* buffer, int readLength)
{
    return Logged(Call("I2CWriteRead", port, writeAddress, data, writeLength, readAddress, buffer, readLength));
}
KVAPI_RESULT RegisterSpaceHal::I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength,
                                                  int readAddress, uint8_t* buffer, int readLength, int port)
{
    return Logged(
        Call("I2CWriteReadDevice", writeAddress, data, writeLength, readAddress, buffer, readLength, port));
}

KVAPI_RESULT RegisterSpaceHal::GetEventRequest(IXpAsyncIoCtl* request) { return Logged(Call("GetEventRequest", request)); }
// All three outputs receive the same m_OutValue on success and stay unchanged on failure.
KVAPI_RESULT RegisterSpaceHal::DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2)
{
    const KVAPI_RESULT result = Logged(Call("DecodeEvent", request));
    if (KvapiSucceeded(result))
        kind = value = value2 = m_OutValue;
    return result;
}
KVAPI_RESULT RegisterSpaceHal::SubscribeEvents(int mask) { return Logged(Call("SubscribeEvents", mask)); }
KVAPI_RESULT RegisterSpaceHal::UnsubscribeEvents() { return Logged(Call("UnsubscribeEvents")); }
KVAPI_RESULT RegisterSpaceHal::GetDriverVersion(int& major, int& minor, int& micro, int& build)
{
    const KVAPI_RESULT result = Logged(Call("GetDriverVersion"));
    // Unlike the other getters here, this one also writes its outputs on failure, setting all four
    // to -1.
    major = minor = micro = build = KvapiSucceeded(result) ? m_OutValue : -1;
    return result;
}
KVAPI_RESULT RegisterSpaceHal::GetFanSpeed(int fan, int& rpm)
{
    const KVAPI_RESULT result = Logged(Call("GetFanSpeed", fan));
    if (KvapiSucceeded(result))
        rpm = m_OutValue;
    return result;
}
KVAPI_RESULT RegisterSpaceHal::GetTemperature(int sensor, int& value)
{
    const KVAPI_RESULT result = Logged(Call("GetTemperature", sensor));
    if (KvapiSucceeded(result))
        value = m_OutValue;
    return result;
}
KVAPI_RESULT RegisterSpaceHal::ExclusiveAccess(int command, int port) { return Logged(Call("ExclusiveAccess", command, port)); }
// The frequency has its own field, so a test can set it independently of the m_OutValue used by
// the other getters.
KVAPI_RESULT RegisterSpaceHal::GetExtClkFreq(int& hertz)
{
    const KVAPI_RESULT result = Logged(Call("GetExtClkFreq"));
    if (KvapiSucceeded(result))
        hertz = m_ExtClkHz;
    return result;
}
KVAPI_RESULT RegisterSpaceHal::IoCtlAsync(IXpAsyncIoCtl* request) { return Logged(Call("IoCtlAsync", request)); }
KVAPI_RESULT RegisterSpaceHal::AbortAsync(IXpAsyncIoCtl* request) { return Logged(Call("AbortAsync", request)); }
// The log holds the number of requests, not the requests themselves, and index is never written,
// even on success.
KVAPI_RESULT RegisterSpaceHal::WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index)
{
    return Logged(Call("WaitAsyncMultiple", requests.size(), index));
}
KVAPI_RESULT RegisterSpaceHal::WaitAsync(IXpAsyncIoCtl* request) { return Logged(Call("WaitAsync", request)); }
KVAPI_RESULT RegisterSpaceHal::DebugLockQuery() { return Logged(Call("DebugLockQuery")); }
KVAPI_RESULT RegisterSpaceHal::DebugLockRequest() { return Logged(Call("DebugLockRequest")); }
KVAPI_RESULT RegisterSpaceHal::IpPhyGet8(int a, int code, int64_t& value)
{
    const KVAPI_RESULT result = Logged(Call("IpPhyGet8", a, code));
    if (KvapiSucceeded(result))
        value = m_OutValue;
    return result;
}
KVAPI_RESULT RegisterSpaceHal::IpPhyGet6(int a, int value, int& out)
{
    const KVAPI_RESULT result = Logged(Call("IpPhyGet6", a, value));
    if (KvapiSucceeded(result))
        out = m_OutValue;
    return result;
}
KVAPI_RESULT RegisterSpaceHal::IpPhySet7(int a, int b, int c) { return Logged(Call("IpPhySet7", a, b, c)); }
KVAPI_RESULT RegisterSpaceHal::Reboot(int value) { return Logged(Call("Reboot", value)); }
// The reply length is logged as the caller passed it in. Neither it nor the reply buffer is
// changed.
KVAPI_RESULT RegisterSpaceHal::DebugRegisterCmd(const uint8_t* command, int length, uint8_t* reply, int& replyLength)
{
    return Logged(Call("DebugRegisterCmd", command, length, reply, replyLength));
}
KVAPI_RESULT RegisterSpaceHal::ReadSubDvcRegister(int offset, uint32_t& value, int subDevice)
{
    const KVAPI_RESULT result = Logged(Call("ReadSubDvcRegister", offset, subDevice));
    // Adding the offset lets a test tell registers apart: with m_OutValue 100, offset 8 reads as
    // 108.
    if (KvapiSucceeded(result))
        value = static_cast<uint32_t>(m_OutValue + offset);
    return result;
}
// Mask and shift are logged but not applied, and the offset is not added, so m_OutValue is taken
// as the finished field value.
KVAPI_RESULT RegisterSpaceHal::ReadSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t& value,
                                                       int subDevice)
{
    const KVAPI_RESULT result = Logged(Call("ReadSubDvcRegisterField", offset, mask, shift, subDevice));
    if (KvapiSucceeded(result))
        value = static_cast<uint32_t>(m_OutValue);
    return result;
}
// Sub-device writes exist only as call text. They do not reach the register log, so Writes does
// not count them, and ReadSubDvcRegister does not return them.
KVAPI_RESULT RegisterSpaceHal::WriteSubDvcRegisterField(int offset, uint32_t mask, int shift, uint32_t value,
                                                        int subDevice)
{
    return Logged(Call("WriteSubDvcRegisterField", offset, mask, shift, value, subDevice));
}
KVAPI_RESULT RegisterSpaceHal::WriteSubDvcRegister(int offset, uint32_t value, int subDevice)
{
    return Logged(Call("WriteSubDvcRegister", offset, value, subDevice));
}

// Creates the entry or overwrites an existing one. Port and group are stored in the item as well
// as in the key, because GetIoConfig copies the whole item back over the caller's.
void RegisterSpaceHal::SetIoConfigValue(int port1, int group, int value, int subValue)
{
    IoConfigItem& item = m_IoConfig[{port1, group}];
    item.m_Port = port1;
    item.m_Group = group;
    item.m_Value = value;
    item.m_SubValue = subValue;
}

KVAPI_RESULT RegisterSpaceHal::GetIoConfig(IoConfigItem* items, int count)
{
    if (count < 0 || (items == nullptr && count > 0))
        return KVAPI_E_INVALID_ARG;
    // The copy is taken before the items are overwritten below, so it shows the request as it was
    // made. Calls with invalid arguments are not recorded.
    m_IoConfigGets.emplace_back(items, items + count);
    // All items are looked up before any is filled in, so one missing entry leaves the caller's
    // whole array unchanged.
    for (int i = 0; i < count; ++i) {
        const auto it = m_IoConfig.find({items[i].m_Port, items[i].m_Group});
        if (it == m_IoConfig.end())
            return KVAPI_E_NOT_FOUND;
    }
    for (int i = 0; i < count; ++i)
        items[i] = m_IoConfig[{items[i].m_Port, items[i].m_Group}];
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::SetIoConfig(const IoConfigItem* items, int count)
{
    if (count < 0 || (items == nullptr && count > 0))
        return KVAPI_E_INVALID_ARG;
    // Recorded before the preset result is checked, so a refused set can still be inspected while
    // m_IoConfig stays as it was. When a batch names the same port and group twice, the later item
    // wins.
    m_IoConfigSets.emplace_back(items, items + count);
    if (!KvapiSucceeded(m_SetIoConfigResult))
        return m_SetIoConfigResult;
    for (int i = 0; i < count; ++i)
        m_IoConfig[{items[i].m_Port, items[i].m_Group}] = items[i];
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::GetSubDvcPortMap(int, int subDevice, std::vector<SubDvcPortMapEntry>& map)
{
    // The request is noted even for a sub-device without a map, in which case the caller's vector
    // is left alone.
    m_SubDvcMapReads.push_back(subDevice);
    const auto it = m_SubDvcMaps.find(subDevice);
    if (it == m_SubDvcMaps.end())
        return KVAPI_E_NOT_FOUND;
    map = it->second;
    return KVAPI_OK;
}

// Only the name selects the property; the six numbers are ignored. On entry length is the buffer
// size, and on return it is the text length without the terminator.
KVAPI_RESULT RegisterSpaceHal::GetPropertyString(const char* name, int, int, int, int, int, int, char* text,
                                                 int& length)
{
    const auto it = m_TextProperties.find(name != nullptr ? name : "");
    if (it == m_TextProperties.end())
        return KVAPI_E_NOT_FOUND;
    const int needed = static_cast<int>(it->second.size());
    // The terminator needs one more byte: a three-character text fails with length 3 and fits with
    // length 4. On failure length reports 3, so the caller has to add one before trying again.
    if (length < needed + 1) {
        length = needed;
        return KVAPI_E_BUF_TOO_SMALL;
    }
    std::memcpy(text, it->second.c_str(), static_cast<size_t>(needed) + 1);
    length = needed;
    return KVAPI_OK;
}

KVAPI_RESULT RegisterSpaceHal::GetPropertyValue(const char* name, int port, int typeNumber, int subDevice,
                                                int hwRevision, int fwVersion, int fwVariant, int valueType,
                                                int64_t& value)
{
    m_PropertyReads.emplace_back(name != nullptr ? name : "");
    // Takes the name from the entry just added, where a null has already been replaced, so the
    // line above must run first.
    m_PropertyCalls.push_back(
        {m_PropertyReads.back(), port, typeNumber, subDevice, hwRevision, fwVersion, fwVariant, valueType});
    const Property* found = nullptr;
    // An entry for this exact name, port and type number takes precedence over one stored for the
    // name alone. The remaining arguments are recorded but do not affect the lookup.
    if (const auto it = m_PortProperties.find({m_PropertyReads.back(), port, typeNumber}); it != m_PortProperties.end())
        found = &it->second;
    else if (const auto byName = m_Properties.find(m_PropertyReads.back()); byName != m_Properties.end())
        found = &byName->second;
    if (found == nullptr)
        return KVAPI_E_NOT_FOUND;
    // A property can be stored with a failure of its own, which is returned without touching
    // value. This differs from a property that is not stored at all.
    if (KvapiSucceeded(found->m_Result))
        value = found->m_Value;
    return found->m_Result;
}

// Items are keyed by keyword only; section and port are recorded but do not select anything.
// Deleting the same keyword twice gives KVAPI_E_NOT_FOUND the second time.
KVAPI_RESULT RegisterSpaceHal::VpdDelete(int section, const char* keyword, int port)
{
    m_VpdDeleteCalls.push_back({section, keyword != nullptr ? keyword : "(null)", 0, false, 0, port});
    if (keyword == nullptr)
        return KVAPI_E_KEYWORD;
    return m_Vpd.erase(keyword) != 0 ? KVAPI_OK : KVAPI_E_NOT_FOUND;
}

// On entry length is the buffer size, with 0 asking for the item's size; on success it is the item
// size or the number of bytes copied. No terminator is added. The m_VpdReads setting selects which
// driver behaviour is imitated.
KVAPI_RESULT RegisterSpaceHal::VpdRead(int section, const char* keyword, char* buffer, int& length, int port)
{
    // Records the keyword and length as passed, before section 1 replaces the key and before
    // length is overwritten.
    m_VpdReadCalls.push_back({section, keyword != nullptr ? keyword : "(null)", length, buffer != nullptr, 0, port});
    // The identification string has no keyword.
    const char* key = section == 1 ? "VPDID" : keyword;
    // Section 1 always has a key, so a null keyword is an error only for other sections.
    if (key == nullptr)
        return KVAPI_E_KEYWORD;
    if (length < 0)
        return KVAPI_E_INVALID_SIZE;
    // The lookup precedes the buffer check, so a missing item gives KVAPI_E_NOT_FOUND even with a
    // null buffer.
    const auto it = m_Vpd.find(key);
    if (it == m_Vpd.end()) {
        // Some drivers copy their reply buffer even when the item is missing.
        if (m_VpdReads == VpdReads::CopyOnNotFound && buffer != nullptr)
            std::memset(buffer, '!', static_cast<size_t>(length == 0 ? 63 : length));
        return KVAPI_E_NOT_FOUND;
    }
    const int itemLength = static_cast<int>(it->second.size());
    if (length == 0) {
        // Some drivers read 63 or 0xFFFF bytes for a length of 0 and copy them into the buffer.
        if (m_VpdReads == VpdReads::FillOnZero && buffer != nullptr) {
            // In this mode a caller that passes a buffer with length 0 must have room for the full
            // amount: 63 bytes for a key of one or two characters, 0xFFFF for a longer one such as
            // VPDID.
            const size_t room = std::strlen(key) < 3 ? 63 : 0xFFFF;
            std::memset(buffer, '!', room);
            // The item overwrites the start of the filler: with a two-character key and a 10-byte
            // item, 53 filler bytes remain after it.
            std::memcpy(buffer, it->second.data(), std::min(room, it->second.size()));
        }
        length = itemLength;
        return KVAPI_OK;
    }
    int copied = itemLength;
    // For a 12-byte item and length 8, CutToLength copies 8 bytes and reports 8. The other modes
    // fail and leave length at 8.
    if (length < itemLength) {
        if (m_VpdReads != VpdReads::CutToLength)
            return KVAPI_E_EEPROM_READ;
        copied = length;
    }
    // Checked this late because a size query with length 0 is valid without a buffer.
    if (buffer == nullptr)
        return KVAPI_E_INVALID_BUF;
    std::memcpy(buffer, it->second.data(), static_cast<size_t>(copied));
    length = copied;
    return KVAPI_OK;
}

// Adds or replaces the item under its keyword, where VpdRead and VpdDelete then find it. Section,
// flags and port are only recorded.
KVAPI_RESULT RegisterSpaceHal::VpdWrite(int section, const char* keyword, const char* data, int length, int flags,
                                        int port)
{
    m_VpdWriteCalls.push_back({section, keyword != nullptr ? keyword : "(null)", length, data != nullptr, flags, port});
    if (keyword == nullptr || (data == nullptr && length != 0) || length < 0)
        return KVAPI_E_INVALID_ARG;
    // The explicit length lets the data contain zero bytes. Null data gets this far only with
    // length 0 and stores an item of no bytes.
    m_Vpd[keyword] = std::string(data != nullptr ? data : "", static_cast<size_t>(length));
    return KVAPI_OK;
}

// The raw calls are only logged and answered by name; they neither read nor change the items in
// m_Vpd, and length is not updated.
KVAPI_RESULT RegisterSpaceHal::VpdReadRaw(int section, char* buffer, int start, int& length, int port)
{
    return Logged(Call("VpdReadRaw", section, buffer, start, length, port));
}
KVAPI_RESULT RegisterSpaceHal::VpdWriteRaw(int section, const char* data, int start, int length, int port)
{
    return Logged(Call("VpdWriteRaw", section, data, start, length, port));
}

void RegisterSpaceHal::SetSubPortMap(int port, const std::vector<int>& subPorts)
{
    Table& table = m_Tables[{"SUB_PORT_MAP", port}];
    // Clearing first makes a second call replace the map instead of extending it. A result already
    // set on the table is kept.
    table.m_Rows.clear();
    for (int subPort : subPorts) {
        // One row per sub-port, in the given order: port 1 with sub-ports 3 and 4 gives two rows
        // with word 0 set to 1 and word 2 set to 3 and 4.
        PropertyTableRow row;
        row.m_Words[0] = port;
        row.m_Words[2] = subPort;
        table.m_Rows.push_back(row);
    }
}

KVAPI_RESULT RegisterSpaceHal::GetTable(int port, int typeNumber, int subDevice, int hwRevision, int fwVersion,
                                        int value, const char* name, int maxRows, PropertyTableRow* rows,
                                        int& numRows)
{
    // The name is added after the bracket because Args would reduce it to "p". The text still
    // begins with "GetTable(", so Calls can count it.
    m_Calls.push_back(Call("GetTable", port, typeNumber, subDevice, hwRevision, fwVersion, value, maxRows) + ":"
                      + (name != nullptr ? name : "(null)"));
    numRows = 0;
    // Only name and port select the table; the other numbers appear just in the call text.
    const auto it = m_Tables.find({name != nullptr ? name : "", port});
    if (it == m_Tables.end())
        return KVAPI_E_NOT_FOUND;
    if (!KvapiSucceeded(it->second.m_Result))
        return it->second.m_Result;
    // Set before the size check so that the caller learns how many rows it needs: five rows with
    // maxRows 3 return numRows 5 and an error, with nothing copied. The earlier failures leave
    // numRows at 0.
    numRows = static_cast<int>(it->second.m_Rows.size());
    if (numRows > maxRows)
        return KVAPI_E_BUF_TOO_SMALL;
    std::copy(it->second.m_Rows.begin(), it->second.m_Rows.end(), rows);
    return KVAPI_OK;
}

// clang-format off
KVAPI_RESULT RegisterSpaceHal::ReadRegister(int o, uint32_t& v) { return ReadIn(RegBlock::General, o, v); }
// The register methods from here on differ only in the RegBlock they pass on, so offset checks,
// logging and the read hook work the same for every block.
KVAPI_RESULT RegisterSpaceHal::ReadRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::General, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRegister(int o, uint32_t v) { return WriteIn(RegBlock::General, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::General, o, m, s, v); }
// The block is part of each log entry, so a read of offset 8 here counts for Reads(RegBlock::Gps,
// 8) and not for the General block.
KVAPI_RESULT RegisterSpaceHal::ReadGpsRegister(int o, uint32_t& v) { return ReadIn(RegBlock::Gps, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadGpsRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Gps, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteGpsRegister(int o, uint32_t v) { return WriteIn(RegBlock::Gps, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteGpsRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Gps, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadModRegister(int o, uint32_t& v) { return ReadIn(RegBlock::Mod, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadModRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Mod, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteModRegister(int o, uint32_t v) { return WriteIn(RegBlock::Mod, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteModRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Mod, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRfRegister(int o, uint32_t& v) { return ReadIn(RegBlock::Rf, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRfRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Rf, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRfRegister(int o, uint32_t v) { return WriteIn(RegBlock::Rf, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRfRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Rf, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRxRegister(int o, uint32_t& v) { return ReadIn(RegBlock::Rx, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadRxRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Rx, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRxRegister(int o, uint32_t v) { return WriteIn(RegBlock::Rx, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteRxRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Rx, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::ReadTxRegister(int o, uint32_t& v) { return ReadIn(RegBlock::Tx, o, v); }
KVAPI_RESULT RegisterSpaceHal::ReadTxRegisterField(int o, uint32_t m, int s, uint32_t& v) { return ReadFieldOf(RegBlock::Tx, o, m, s, v); }
KVAPI_RESULT RegisterSpaceHal::WriteTxRegister(int o, uint32_t v) { return WriteIn(RegBlock::Tx, o, v); }
KVAPI_RESULT RegisterSpaceHal::WriteTxRegisterField(int o, uint32_t m, int s, uint32_t v) { return WriteFieldOf(RegBlock::Tx, o, m, s, v); }
// clang-format on
