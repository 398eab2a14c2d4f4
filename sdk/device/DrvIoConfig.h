#pragma once
// IO-configuration entries between the SDK's numeric form (IoConfigItem) and the drivers' named
// form: the 200-byte record that the drivers take, with the catalog's names for group, value and
// sub-value. In group IODIR some settings carry a port in parameter 1 (1-based in the SDK, 0-based
// at the driver), and LOOPS2TS outputs a stream identifier of 0..255 in parameter 2.

#include <cstddef>
#include <cstdint>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvapiResult.h>

inline constexpr int kDrvIoConfigNameSize = 50;

struct DrvIoConfig {
    int32_t m_Port = 0;                          // 0-based
    char m_Group[kDrvIoConfigNameSize] = {};     // NUL-terminated names
    char m_Value[kDrvIoConfigNameSize] = {};
    char m_SubValue[kDrvIoConfigNameSize] = {};  // "" for none
    uint8_t m_Reserved154[6] = {};
    int64_t m_Param1 = 0;
    int64_t m_Param2 = 0;
    int64_t m_Reserved176 = -1;
    int64_t m_Reserved184 = -1;
    uint8_t m_OwnPort = 0;                       // set by the PCIe HAL for its own port
    uint8_t m_Reserved193[7] = {};
};

static_assert(sizeof(DrvIoConfig) == 200);
static_assert(offsetof(DrvIoConfig, m_Group) == 4);
static_assert(offsetof(DrvIoConfig, m_Value) == 54);
static_assert(offsetof(DrvIoConfig, m_SubValue) == 104);
static_assert(offsetof(DrvIoConfig, m_Param1) == 160);
static_assert(offsetof(DrvIoConfig, m_Param2) == 168);
static_assert(offsetof(DrvIoConfig, m_Reserved176) == 176);
static_assert(offsetof(DrvIoConfig, m_Reserved184) == 184);
static_assert(offsetof(DrvIoConfig, m_OwnPort) == 192);

// True for the IODIR settings whose parameter 1 is a port.
bool IoConfigHasPortParam(int group, int value, int subValue);

// SDK entry -> driver record. The record is cleared first; a code outside the catalog gives the
// catalog's failure. A LOOPS2TS output whose stream identifier lies outside 0..255 gives
// KVAPI_E_INVALID_ISI with the record filled all the same.
KVAPI_RESULT IoConfigToDrv(const IoConfigItem& item, DrvIoConfig& record);

// Driver names -> SDK entry; port is 0-based, a null name stands for "none" (-1). The entry is
// written only on success; an unknown name gives KVAPI_E_INVALID_ARG.
KVAPI_RESULT IoConfigFromDrv(int port, const char* group, const char* value, const char* subValue,
                             const int64_t params[2], IoConfigItem& item);

// A whole driver record -> SDK entry. The records come from the driver, so a name field without its
// NUL gives KVAPI_E_INVALID_ARG and is never read past its end.
KVAPI_RESULT IoConfigFromDrv(const DrvIoConfig& record, IoConfigItem& item);

// KVAPI_OK when a driver's name field of size bytes holds its terminating NUL, else KVAPI_E_INVALID_ARG.
KVAPI_RESULT CheckDrvName(const char* field, size_t size);
