// Device: driver properties and vital product data (VPD).

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "device/Device.h"
#include "device/IKvHal.h"
#include "device/IKvHalInt.h"

namespace {

// Value-type codes of the property getters.
enum : int {
    // The numeric getters hand these numbers to the HAL as its valueType argument, so renumbering
    // one changes what the driver is asked for.
    kTypeBool = 0,
    kTypeInt = 1,
    kTypeInt8 = 2,
    kTypeInt16 = 3,
    kTypeInt32 = 4,
    kTypeInt64 = 5,
    kTypeUInt = 6,
    kTypeUInt8 = 7,
    kTypeUInt16 = 8,
    kTypeUInt32 = 9,
    kTypeUInt64 = 10,
};

// VPD sections and write modes.
constexpr int kVpdId = 1;
constexpr int kVpdRo = 2;
constexpr int kVpdRw = 4;
// This is 2 | 4, the two keyword sections together. Plain keyword reads pass it because their
// caller names no section; writes and deletes pass 2 or 4 alone.
constexpr int kVpdRoRw = 6;
constexpr int kVpdModeRw = 1;

// No VPD item is longer than 0xFFFF bytes; a read never needs more room than this.
constexpr int kVpdReadRoom = 65536;

constexpr int kMinKeyword = 2;
constexpr int kMaxKeyword = 15;

bool ValidKeyword(const char* keyword)
{
    if (keyword == nullptr)
        return false;
    // strnlen stops after 16 characters, so an overlong or unterminated keyword is not scanned to
    // its end. A 16-character keyword yields 16 and fails the upper limit, and the terminator is
    // not counted.
    const size_t length = strnlen(keyword, kMaxKeyword + 1);
    return length >= kMinKeyword && length <= kMaxKeyword;
}

// The keyword's characters cut to their low bytes; false when it is null or not 2..15 characters.
bool NarrowKeyword(const char16_t* wide, char (&narrow)[kMaxKeyword + 1])
{
    if (wide == nullptr)
        return false;
    int length = 0;
    // The scan reads at most wide[0] to wide[15]. Reaching 16 means no terminator was found in
    // time, and the range check below then rejects the keyword before anything is written to
    // narrow.
    while (length <= kMaxKeyword && wide[length] != 0)
        ++length;
    if (length < kMinKeyword || length > kMaxKeyword)
        return false;
    // Only the low byte survives, so U+0150 becomes 0x50, 'P'. A character such as U+0100 becomes
    // a zero byte and shortens the keyword, which the narrow overloads then measure again.
    for (int i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(wide[i] & 0xFF);
    narrow[length] = '\0';
    return true;
}

} // namespace

// --- properties --------------------------------------------------------------------------------------

template <typename T>
KVAPI_RESULT Device::GetNumericProperty(const char* name, int port, T& value, int valueType, int typeNumber,
                                        int hwRevision, int fwVersion, int fwVariant)
{
    // The output is cleared before the first return, so a missing HAL or a failed read leaves zero
    // or false and not the caller's old value.
    value = T{};
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // Every type travels through one signed 64-bit value. An unsigned 64-bit property keeps its
    // bit pattern: a raw -1 comes out of GetPropertyUInt64 as UINT64_MAX.
    int64_t raw = 0;
    const KVAPI_RESULT result
        = m_pHal->GetPropertyValue(name, port, typeNumber, -1, hwRevision, fwVersion, fwVariant, valueType, raw);
    if (!KvapiSucceeded(result))
        return result;
    // For bool any nonzero raw value counts, 0x100000000 included. The other types keep the low
    // bits without a range error: 256 becomes 0 as uint8_t and 128 becomes -128 as int8_t.
    if constexpr (std::is_same_v<T, bool>)
        value = raw != 0;
    else
        value = static_cast<T>(raw);
    return result;
}

// The selector only reaches block-based cards' property store; HALs take sub-device -1.
#define KV_NUMERIC_GETTER(Name, Type, Code)                                                                        \
    KVAPI_RESULT Device::Name(const char* name, int port, Type& value, int typeNumber, int /*selector*/,          \
                              int hwRevision, int fwVersion, int fwVariant)                                       \
    {                                                                                                              \
        return GetNumericProperty(name, port, value, Code, typeNumber, hwRevision, fwVersion, fwVariant);         \
    }

// Each line ties a C++ type to the code sent to the HAL. UInt and UInt32 share uint32_t but ask
// with codes 6 and 9, and Int and Int32 share int32_t but ask with 1 and 4, so neither pair can be
// merged without changing the request.
KV_NUMERIC_GETTER(GetPropertyBool, bool, kTypeBool)
KV_NUMERIC_GETTER(GetPropertyUInt, uint32_t, kTypeUInt)
KV_NUMERIC_GETTER(GetPropertyUInt8, uint8_t, kTypeUInt8)
KV_NUMERIC_GETTER(GetPropertyUInt16, uint16_t, kTypeUInt16)
KV_NUMERIC_GETTER(GetPropertyUInt32, uint32_t, kTypeUInt32)
KV_NUMERIC_GETTER(GetPropertyUInt64, uint64_t, kTypeUInt64)
KV_NUMERIC_GETTER(GetPropertyInt, int32_t, kTypeInt)
KV_NUMERIC_GETTER(GetPropertyInt8, int8_t, kTypeInt8)
KV_NUMERIC_GETTER(GetPropertyInt16, int16_t, kTypeInt16)
KV_NUMERIC_GETTER(GetPropertyInt32, int32_t, kTypeInt32)
KV_NUMERIC_GETTER(GetPropertyInt64, int64_t, kTypeInt64)

#undef KV_NUMERIC_GETTER

KVAPI_RESULT Device::GetPropertyString(const char* name, int port, char* buffer, int& length, int typeNumber,
                                       int /*selector*/, int hwRevision, int fwVersion, int fwVariant)
{
    // The buffer is checked before the HAL, so a null buffer gives this result even on a device
    // without one. On entry length is the room in buffer; the HAL gets the caller's own variable
    // and reports through it.
    if (buffer == nullptr)
        return KVAPI_E_INVALID_BUF;
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    return m_pHal->GetPropertyString(name, port, typeNumber, -1, hwRevision, fwVersion, fwVariant, buffer, length);
}

// --- VPD ---------------------------------------------------------------------------------------------

// Every family's read goes through here, so a HAL that breaks the VPD contract cannot reach the
// caller's memory: the HAL writes into room of its own, a length of 0 (or no buffer) only asks for
// the item's length and hands the HAL no buffer, at most size bytes reach the caller, and after a
// failure buffer and size are as they were.
KVAPI_RESULT Device::ReadVpd(int section, const char* keyword, char* buffer, int& size)
{
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (size < 0)
        return KVAPI_E_INVALID_SIZE;
    // The length query works on a local variable, so the caller's size changes only when the HAL
    // succeeds.
    if (buffer == nullptr || size == 0) {
        int length = 0;
        const KVAPI_RESULT result = m_pHal->VpdRead(section, keyword, nullptr, length, -1);
        if (KvapiSucceeded(result))
            size = length;
        return result;
    }
    // The nothrow form turns a failed allocation into a result code; a plain new would throw
    // through the API.
    std::unique_ptr<char[]> room(new (std::nothrow) char[kVpdReadRoom]);
    if (room == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    int length = size < kVpdReadRoom ? size : kVpdReadRoom;
    // VpdRead overwrites length with what it read, so the request is kept apart as the upper bound
    // for the copy below.
    const int asked = length;
    const KVAPI_RESULT result = m_pHal->VpdRead(section, keyword, room.get(), length, -1);
    if (!KvapiSucceeded(result))
        return result;
    // The reported length is not taken at its word. If 4 bytes were asked for and the HAL reports
    // 8, 4 are copied; a negative length copies nothing. No terminator is added, so callers must
    // use size.
    const int copied = length < 0 ? 0 : (length > asked ? asked : length);
    std::memcpy(buffer, room.get(), static_cast<size_t>(copied));
    size = copied;
    return result;
}

KVAPI_RESULT Device::VpdRead(const char* keyword, char* buffer, int& size)
{
    if (!ValidKeyword(keyword))
        return KVAPI_E_KEYWORD;
    // ReadVpd tests the HAL before the size, so checking here as well makes a negative size give
    // the same answer on a device without a HAL.
    if (size < 0)
        return KVAPI_E_INVALID_SIZE;
    // Only the exact keyword names the identification string; "vpdid" is an ordinary item.
    if (std::strcmp(keyword, "VPDID") == 0)
        return ReadVpd(kVpdId, nullptr, buffer, size);
    return ReadVpd(kVpdRoRw, keyword, buffer, size);
}

KVAPI_RESULT Device::VpdRead(const char16_t* keyword, char* buffer, int& size)
{
    // NarrowKeyword fills at most 15 characters and the terminator, which is exactly this room.
    char narrow[kMaxKeyword + 1];
    if (!NarrowKeyword(keyword, narrow))
        return KVAPI_E_KEYWORD;
    return VpdRead(narrow, buffer, size);
}

// Text form for a caller's buffer of 64 bytes. It reads into a local array first, so buffer64
// stays untouched when the read fails, and it cuts a long item without reporting that.
KVAPI_RESULT Device::VpdRead(const char* keyword, char* buffer64)
{
    if (!ValidKeyword(keyword))
        return KVAPI_E_KEYWORD;
    if (buffer64 == nullptr)
        return KVAPI_E_INVALID_BUF;
    constexpr int kRoom = 64;
    char item[kRoom];
    int size = kRoom;
    const KVAPI_RESULT result = VpdRead(keyword, item, size);
    if (!KvapiSucceeded(result))
        return result;
    // One byte is reserved for the terminator. A read that fills all 64 bytes keeps 63 and puts
    // the zero at index 63; a 3-byte item keeps 3 and ends at index 3.
    const int kept = size < kRoom - 1 ? size : kRoom - 1;
    std::memcpy(buffer64, item, static_cast<size_t>(kept));
    buffer64[kept] = '\0';
    return result;
}

// Two-character keywords use the standard item limit, longer ones the other. Both callers treat
// the limit as exclusive and pass a keyword that NarrowKeyword accepted, so strlen never sees null
// here.
int Device::VpdItemLimit(const char* keyword) const
{
    return std::strlen(keyword) == 2 ? m_VpdMaxStdItemLen : m_VpdMaxItemLen;
}

// There is no size parameter, so the caller must provide VpdItemLimit characters for the keyword:
// the longest accepted item is one shorter, and the terminator takes the last place.
KVAPI_RESULT Device::VpdRead(const char16_t* keyword, char16_t* text)
{
    char narrow[kMaxKeyword + 1];
    if (!NarrowKeyword(keyword, narrow))
        return KVAPI_E_KEYWORD;
    if (text == nullptr)
        return KVAPI_E_INVALID_BUF;
    std::unique_ptr<char[]> item(new (std::nothrow) char[kVpdReadRoom]);
    if (item == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    int size = kVpdReadRoom;
    const KVAPI_RESULT result = VpdRead(narrow, item.get(), size);
    if (!KvapiSucceeded(result))
        return result;
    // This must come before the first write to text, since it is the only bound on the loop below.
    // With a limit of 8, a 7-byte item passes and an 8-byte item is refused.
    if (size >= VpdItemLimit(narrow))
        return KVAPI_E_EEPROM_FORMAT;
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes U+00E9, where a
    // signed char would be extended to U+FFE9.
    for (int i = 0; i < size; ++i)
        text[i] = static_cast<unsigned char>(item[i]);
    text[size] = u'\0';
    return result;
}

// Common end of all keyword and identification writes. The arguments are judged before the HAL is
// looked at, so a bad keyword, length or buffer gives its own result even without a HAL.
KVAPI_RESULT Device::WriteVpd(int section, const char* keyword, const char* data, int length, int mode, int port)
{
    // The identification section has no keyword of its own; every other write needs a valid one.
    if (section != kVpdId && !ValidKeyword(keyword))
        return KVAPI_E_KEYWORD;
    if (length < 0)
        return KVAPI_E_INVALID_SIZE;
    // Null data is accepted together with length 0 and passed on as it is.
    if (data == nullptr && length > 0)
        return KVAPI_E_INVALID_BUF;
    if (m_pHal == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    return m_pHal->VpdWrite(section, keyword, data, length, mode, port);
}

KVAPI_RESULT Device::VpdWrite(const char* keyword, const char* data, int length)
{
    return WriteVpd(kVpdRw, keyword, data, length, kVpdModeRw, -1);
}

KVAPI_RESULT Device::VpdWrite(const char* keyword, const char* text)
{
    // The keyword is judged first even though the text is already known to be null, so a call with
    // both wrong reports the keyword, as the other forms do.
    if (text == nullptr)
        return ValidKeyword(keyword) ? KVAPI_E_INVALID_BUF : KVAPI_E_KEYWORD;
    return VpdWrite(keyword, text, static_cast<int>(std::strlen(text)));
}

KVAPI_RESULT Device::VpdWrite(const char16_t* keyword, const char* data, int length)
{
    char narrow[kMaxKeyword + 1];
    if (!NarrowKeyword(keyword, narrow))
        return KVAPI_E_KEYWORD;
    return VpdWrite(narrow, data, length);
}

KVAPI_RESULT Device::VpdWrite(const char16_t* keyword, const char16_t* text)
{
    char narrow[kMaxKeyword + 1];
    if (!NarrowKeyword(keyword, narrow))
        return KVAPI_E_KEYWORD;
    if (text == nullptr)
        return KVAPI_E_INVALID_BUF;
    const int limit = VpdItemLimit(narrow);
    int length = 0;
    // The limit also bounds the scan, so a text with no terminator is read no further than limit
    // characters.
    while (length < limit && text[length] != 0)
        ++length;
    // The terminator has to fit within the limit too: with 8, seven characters pass and eight
    // fail. An overlong text answers with the keyword error, not a size error, and callers may see
    // that code for a valid keyword.
    if (length >= limit)
        return KVAPI_E_KEYWORD;
    // std::string reports a failed allocation by throwing, so it is caught here and turned into a
    // result code.
    try {
        std::string bytes(static_cast<size_t>(length), '\0');
        for (int i = 0; i < length; ++i)
            bytes[i] = static_cast<char>(text[i] & 0xFF);
        return VpdWrite(narrow, bytes.data(), length);
    } catch (const std::bad_alloc&) {
        return KVAPI_E_OUT_OF_MEM;
    }
}

KVAPI_RESULT Device::VpdDelete(const char* keyword)
{
    if (!ValidKeyword(keyword))
        return KVAPI_E_KEYWORD;
    return m_pHal != nullptr ? m_pHal->VpdDelete(kVpdRw, keyword, -1) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT Device::VpdDeleteRo(const char* keyword, int port)
{
    if (!ValidKeyword(keyword))
        return KVAPI_E_KEYWORD;
    return m_pHal != nullptr ? m_pHal->VpdDelete(kVpdRo, keyword, port) : KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT Device::VpdReadRaw(int section, char* buffer, int start, int& length, int port)
{
    // The raw forms go through m_pHalInt, not m_pHal, and test it before the arguments. Without
    // that interface even a negative length answers KVAPI_E_NOT_SUPPORTED.
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (length < 0)
        return KVAPI_E_INVALID_SIZE;
    if (buffer == nullptr && length > 0)
        return KVAPI_E_INVALID_BUF;
    // Nothing is allocated for a length of 0. The HAL gets no buffer but the caller's own length
    // variable, whereas the path below works on a copy.
    if (length == 0)
        return m_pHalInt->VpdReadRaw(section, nullptr, start, length, port);
    // As for items: the HAL writes into room of its own, the caller sees nothing of a failed read.
    std::unique_ptr<char[]> room(new (std::nothrow) char[static_cast<size_t>(length)]);
    if (room == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // The HAL changes this copy, so length still holds the size of room when the result is
    // clamped.
    int read = length;
    const KVAPI_RESULT result = m_pHalInt->VpdReadRaw(section, room.get(), start, read, port);
    if (!KvapiSucceeded(result))
        return result;
    const int copied = read < 0 ? 0 : (read > length ? length : read);
    std::memcpy(buffer, room.get(), static_cast<size_t>(copied));
    length = copied;
    return result;
}

KVAPI_RESULT Device::VpdWriteRaw(int section, const char* data, int start, int length, int port)
{
    if (m_pHalInt == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (length < 0)
        return KVAPI_E_INVALID_SIZE;
    if (data == nullptr && length > 0)
        return KVAPI_E_INVALID_BUF;
    return m_pHalInt->VpdWriteRaw(section, data, start, length, port);
}

KVAPI_RESULT Device::VpdWriteId(const char* text, bool flag, int port)
{
    if (text == nullptr)
        return KVAPI_E_INVALID_BUF;
    // The flag selects mode 3 or 2. The name "VPDID" reaches the HAL here, while reads of the same
    // section pass a null keyword.
    return WriteVpd(kVpdId, "VPDID", text, static_cast<int>(std::strlen(text)), flag ? 3 : 2, port);
}

KVAPI_RESULT Device::VpdWriteRo(const char* keyword, const char* data, int length, bool flag, int port)
{
    if (!ValidKeyword(keyword))
        return KVAPI_E_KEYWORD;
    return WriteVpd(kVpdRo, keyword, data, length, flag ? 3 : 2, port);
}

KVAPI_RESULT Device::VpdWriteRo(const char* keyword, const char* text, bool flag, int port)
{
    if (text == nullptr)
        return ValidKeyword(keyword) ? KVAPI_E_INVALID_BUF : KVAPI_E_KEYWORD;
    return VpdWriteRo(keyword, text, static_cast<int>(std::strlen(text)), flag, port);
}

KVAPI_RESULT Device::VpdReadSection(int section, const char* keyword, char* buffer, int& size)
{
    // The identification section has no keyword; every other section needs a valid one.
    if (section != kVpdId && !ValidKeyword(keyword))
        return KVAPI_E_KEYWORD;
    // Whatever keyword the caller gave for the identification section is replaced by null, so the
    // HAL sees the same request as from VpdRead("VPDID").
    return ReadVpd(section, section == kVpdId ? nullptr : keyword, buffer, size);
}

KVAPI_RESULT Device::VpdWriteSection(int section, const char* keyword, const char* data, int length, int mode)
{
    return WriteVpd(section, keyword, data, length, mode, -1);
}
