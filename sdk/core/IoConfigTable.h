#pragma once
// The IO-configuration catalog: the name of every IO-configuration code, which codes are groups,
// values and sub-values, which values each group allows and which sub-values each value allows, and
// the capability a port needs for each code. Read-only; safe from any thread.

#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvapiResult.h>

#include <array>
#include <cstdint>

struct IoConfigRow {
    const char* m_Name;
    int32_t m_Cap;          // capability a port needs for this code; -1 for none
    uint8_t m_IsBoolConfig; // a group whose values are TRUE and FALSE (also set on TRUE and FALSE)
    uint8_t m_IsGroup;      // a group with a list of values
    uint8_t m_IsValue;      // may be given as the value of a group
    uint8_t m_IsSubValue;   // may be given as the sub-value of a value
    KvCaps m_Members;       // group: its values; value: its allowed sub-values (a set of codes)
};

class IoConfigTable
{
public:
    static constexpr int kNumRows = 107;

    // The catalog object; safe to call from any thread, the first call makes it.
    static const IoConfigTable& Instance();

    // Code of a name (case-sensitive). code is -1 first; the empty name gives KVAPI_OK with -1; an
    // unknown or null name KVAPI_E_INVALID_ARG.
    KVAPI_RESULT NameToCode(const char* name, int& code) const;
    // Name of a code. The buffer holds the empty text first; -1 gives KVAPI_OK with the empty text;
    // a code outside -1..106 or a null buffer KVAPI_E_INVALID_ARG; a name that does not fit
    // KVAPI_E_BUF_TOO_SMALL (the buffer stays empty).
    KVAPI_RESULT CodeToName(int code, char* buffer, int size) const;
    // The capabilities of a group (or the one of a boolean configuration). caps is emptied first;
    // a code that is neither gives KVAPI_E_INVALID_ARG.
    KVAPI_RESULT GroupToCaps(int code, KvCaps& caps) const;
    // The union of the capabilities that group, value and sub-value need (-1 adds nothing). caps is
    // emptied first; a code outside -1..106 gives KVAPI_E_INVALID_ARG at once.
    KVAPI_RESULT ToCaps(int group, int value, int subValue, KvCaps& caps) const;
    // KVAPI_OK when value belongs to group and subValue (or its absence, -1) to value.
    KVAPI_RESULT IsValid(int group, int value, int subValue) const;

    static const IoConfigRow& Row(int code); // 0..106; row 0 for codes outside
    static const std::array<IoConfigRow, kNumRows>& Rows();

private:
    IoConfigTable() = default;
};
