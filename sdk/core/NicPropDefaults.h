#pragma once
// Properties that standard network cards report without asking hardware: the answers of their
// hardware layer to property requests.

#include <kvapi/KvapiResult.h>

#include <cstdint>

struct NicPropDefault {
    const char* m_Name;
    int64_t m_Value;
    int32_t m_Type; // value-type code of the property system
    int32_t m_Port; // -1: the device as a whole
};

inline constexpr NicPropDefault kNicPropDefaults[] = {
    {"PORT_COUNT", 1, 1, -1},
    {"REF_CLK_FREQ", 54000000, 6, -1},
    {"CAP_IP", 1, 0, 0},
    {"CAP_INTTSRATE", 1, 0, 0},
    {"CAP_TS", 1, 0, 0},
    {"CAP_TRPMODE", 1, 0, 0},
};

// Looks up the property name of port (-1 the device). value is 0 first. A row with that name and
// port gives its value, or KVAPI_E_INVALID_TYPE when its type is not type. Without such a row a
// capability ("CAP_...") reads as absent: value 0 and KVAPI_OK; any other name (also null) gives
// KVAPI_E_NOT_FOUND.
KVAPI_RESULT NicPropDefaultGet(const char* name, int port, int type, int64_t& value);
