/*
 * Answers property requests from a constant table by linear search.
 */
#include "core/NicPropDefaults.h"

#include <cstring>

KVAPI_RESULT NicPropDefaultGet(const char* name, int port, int type, int64_t& value)
{
    value = 0;
    if (name == nullptr)
        return KVAPI_E_NOT_FOUND;
    for (const NicPropDefault& row : kNicPropDefaults) {
        if (row.m_Port != port || std::strcmp(row.m_Name, name) != 0)
            continue;
        // Name and port alone select the row, so a wrong type ends the search, even for a
        // capability.
        if (row.m_Type != type)
            return KVAPI_E_INVALID_TYPE;
        value = row.m_Value;
        return KVAPI_OK;
    }
    return std::strncmp(name, "CAP_", 4) == 0 ? KVAPI_OK : KVAPI_E_NOT_FOUND;
}
