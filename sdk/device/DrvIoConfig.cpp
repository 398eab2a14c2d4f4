/*
 * Translates IO-configuration entries field by field between numeric codes and catalog names, and
 * shifts port numbers by one on the way. Both directions look names up in the shared IoConfigTable
 * and ask IoConfigHasPortParam whether parameter 1 must be shifted as well, so that one predicate
 * keeps them inverse to each other. The whole-record form of IoConfigFromDrv first checks that its
 * names are terminated, then hands over to the form that takes separate names.
 */
#include "device/DrvIoConfig.h"

#include <cstring>

#include "core/IoConfigTable.h"

namespace {

// Port numbers move between 1-based and 0-based; values from outside wrap instead of overflowing.
int32_t AddWrapping(int32_t value, int32_t delta)
{
    // Unsigned addition is modulo 2^32, so INT32_MIN plus -1 gives INT32_MAX, where signed
    // addition would be undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

int64_t AddWrapping(int64_t value, int64_t delta)
{
    return static_cast<int64_t>(static_cast<uint64_t>(value) + static_cast<uint64_t>(delta));
}

// Both output kinds follow the same rules for parameter 1 and for the stream identifier, so both
// checks ask here.
bool IsOutput(int value)
{
    return value == KVAPI_IOCONFIG_INTOUTPUT || value == KVAPI_IOCONFIG_OUTPUT;
}

} // namespace

bool IoConfigHasPortParam(int group, int value, int subValue)
{
    if (group != KVAPI_IOCONFIG_IODIR)
        return false;
    // MONITOR carries a port whatever the sub-value is; INPUT and the outputs do so for the listed
    // sub-values alone.
    if (value == KVAPI_IOCONFIG_MONITOR)
        return true;
    if (value == KVAPI_IOCONFIG_INPUT)
        return subValue == KVAPI_IOCONFIG_SHAREDANT;
    if (IsOutput(value))
        return subValue == KVAPI_IOCONFIG_DBLBUF || subValue == KVAPI_IOCONFIG_LOOPS2L3 ||
               subValue == KVAPI_IOCONFIG_LOOPS2TS || subValue == KVAPI_IOCONFIG_LOOPTHR;
    return false;
}

KVAPI_RESULT IoConfigToDrv(const IoConfigItem& item, DrvIoConfig& record)
{
    record = DrvIoConfig{};
    record.m_Port = AddWrapping(item.m_Port, -1);
    record.m_OwnPort = 0;

    const IoConfigTable& table = IoConfigTable::Instance();
    // Names are filled in order, and the first failure returns with the later names empty and both
    // parameters still 0.
    KVAPI_RESULT result = table.CodeToName(item.m_Group, record.m_Group, kDrvIoConfigNameSize);
    if (!KvapiSucceeded(result))
        return result;
    result = table.CodeToName(item.m_Value, record.m_Value, kDrvIoConfigNameSize);
    if (!KvapiSucceeded(result))
        return result;
    result = table.CodeToName(item.m_SubValue, record.m_SubValue, kDrvIoConfigNameSize);
    if (!KvapiSucceeded(result))
        return result;

    record.m_Param1 = item.m_Param1;
    record.m_Param2 = item.m_Param2;
    record.m_Reserved176 = -1;
    record.m_Reserved184 = -1;

    // Port 5 in the SDK entry becomes 4 here; a parameter that is not a port keeps the value
    // copied above.
    if (IoConfigHasPortParam(item.m_Group, item.m_Value, item.m_SubValue))
        record.m_Param1 = AddWrapping(record.m_Param1, int64_t{-1});
    // This check stays last because callers get a complete record even when the identifier is
    // refused, for example 256.
    if (item.m_Group == KVAPI_IOCONFIG_IODIR && IsOutput(item.m_Value) &&
        item.m_SubValue == KVAPI_IOCONFIG_LOOPS2TS && (item.m_Param2 < 0 || item.m_Param2 > 255))
        return KVAPI_E_INVALID_ISI;
    return KVAPI_OK;
}

KVAPI_RESULT IoConfigFromDrv(int port, const char* group, const char* value, const char* subValue,
                             const int64_t params[2], IoConfigItem& item)
{
    if (params == nullptr)
        return KVAPI_E_INVALID_ARG;
    const IoConfigTable& table = IoConfigTable::Instance();
    // Built in a local, so a failing name leaves the caller's entry as it was.
    IoConfigItem out;
    out.m_Port = AddWrapping(int32_t{port}, 1);
    // The catalog refuses a null name; for the drivers it means "none".
    const char* names[3] = {group, value, subValue};
    // Same order as names: the loop pairs the two arrays by index.
    int32_t* codes[3] = {&out.m_Group, &out.m_Value, &out.m_SubValue};
    for (int i = 0; i < 3; ++i) {
        int code = -1;
        if (names[i] != nullptr) {
            const KVAPI_RESULT result = table.NameToCode(names[i], code);
            if (!KvapiSucceeded(result))
                return result;
        }
        *codes[i] = code;
    }
    out.m_Param1 = params[0];
    out.m_Param2 = params[1];
    // Needs the codes found above, so it cannot move before the loop. It undoes the shift of
    // IoConfigToDrv: 4 becomes 5 again.
    if (IoConfigHasPortParam(out.m_Group, out.m_Value, out.m_SubValue))
        out.m_Param1 = AddWrapping(out.m_Param1, int64_t{1});
    item = out;
    return KVAPI_OK;
}

KVAPI_RESULT CheckDrvName(const char* field, size_t size)
{
    // The null test comes first because memchr must not get a null pointer; memchr itself looks at
    // no more than size bytes.
    if (field == nullptr || std::memchr(field, '\0', size) == nullptr)
        return KVAPI_E_INVALID_ARG;
    return KVAPI_OK;
}

KVAPI_RESULT IoConfigFromDrv(const DrvIoConfig& record, IoConfigItem& item)
{
    // All three fields are checked before any is used, since the lookup takes them as plain C
    // strings without a length.
    for (const char* field : {record.m_Group, record.m_Value, record.m_SubValue}) {
        const KVAPI_RESULT result = CheckDrvName(field, kDrvIoConfigNameSize);
        if (!KvapiSucceeded(result))
            return result;
    }
    const int64_t params[2] = {record.m_Param1, record.m_Param2};
    return IoConfigFromDrv(record.m_Port, record.m_Group, record.m_Value, record.m_SubValue, params, item);
}
