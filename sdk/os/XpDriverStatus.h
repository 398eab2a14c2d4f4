#pragma once
// How a failed driver request turns into a result code. A request ends with a system error word:
// 0 for success, a word with bit 0x20000000 set for a status that the driver itself reported, or one
// of the system's own error numbers below. Driver status words go through one table; the system's
// errors are translated where the request met them.

#include <cstddef>
#include <cstdint>

#include <kvapi/KvapiResult.h>

// The system error words that driver requests end with (the numbering of the platform the drivers
// were written for, so that simulated drivers answer exactly what the real ones did).
inline constexpr uint32_t XP_ERROR_SUCCESS = 0;
inline constexpr uint32_t XP_ERROR_INVALID_FUNCTION = 1;
inline constexpr uint32_t XP_ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t XP_ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t XP_ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t XP_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t XP_ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t XP_ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t XP_ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t XP_ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t XP_ERROR_MORE_DATA = 234;
inline constexpr uint32_t XP_ERROR_OPERATION_ABORTED = 995;
inline constexpr uint32_t XP_ERROR_IO_PENDING = 997;
inline constexpr uint32_t XP_ERROR_NO_SYSTEM_RESOURCES = 1450;
inline constexpr uint32_t XP_ERROR_DEVICE_REMOVED = 1617;

// The bit that marks a driver's own status word; the drivers use 0xE0000002 and up.
inline constexpr uint32_t XP_DRIVER_STATUS_BIT = 0x20000000u;

constexpr bool XpIsDriverStatus(uint32_t error)
{
    return (error & XP_DRIVER_STATUS_BIT) != 0;
}

struct XpDriverStatusEntry {
    uint32_t status;
    KVAPI_RESULT result;
};

inline constexpr XpDriverStatusEntry XP_DRIVER_STATUS_TABLE[] = {
    {0xE0000002u, KVAPI_E_OUT_OF_MEM},
    {0xE0000003u, KVAPI_E_TOO_LONG},
    {0xE0000004u, KVAPI_E_INVALID_ARG},
    {0xE0000005u, KVAPI_E_NOT_SUPPORTED},
    {0xE0000006u, KVAPI_E_NOT_FOUND},
    {0xE0000007u, KVAPI_E_TIMEOUT},
    {0xE0000008u, KVAPI_E_NOT_INITIALIZED},
    {0xE0000009u, KVAPI_E_CONFIG},
    {0xE000000Au, KVAPI_E_IN_USE},
    {0xE000000Bu, KVAPI_E_OUT_OF_RESOURCES},
    {0xE000000Cu, KVAPI_E_EVENT_POWER},
    {0xE000000Fu, KVAPI_E_BUSY},
    {0xE0000010u, KVAPI_E_NOT_SUPPORTED},
    {0xE0000011u, KVAPI_E_NOT_STARTED},
    {0xE0000012u, KVAPI_E_OUT_OF_RESOURCES},
    {0xE0000013u, KVAPI_E_DRIVER_INCOMP},
    {0xE0000014u, KVAPI_E_BUF_TOO_SMALL},
    {0xE0000015u, KVAPI_E_BUF_TOO_LARGE},
    {0xE0000017u, KVAPI_E_NO_POWER},
    {0xE0000018u, KVAPI_E_EXCL_ACCESS_REQD},
    {0xE0000019u, KVAPI_E_LOCKED},
    {0xE000001Au, KVAPI_E_NOT_IMPLEMENTED},
    {0xE000001Bu, KVAPI_E_NOT_IMPLEMENTED},
    {0xE000001Cu, KVAPI_E_INVALID_MODE},
    {0xE000001Eu, KVAPI_E_INVALID_MODE},
};

// The result of a driver status word; a word the table does not hold gives KVAPI_E_DEV_DRIVER.
constexpr KVAPI_RESULT XpDriverStatus2Result(uint32_t status)
{
    for (const XpDriverStatusEntry& e : XP_DRIVER_STATUS_TABLE) {
        if (e.status == status)
            return e.result;
    }
    return KVAPI_E_DEV_DRIVER;
}

// The result of a failed I/O-control request: driver status words through the table, the system
// running out of resources and an aborted request by their own codes, anything else a failed exchange.
constexpr KVAPI_RESULT XpIoCtlError2Result(uint32_t error)
{
    if (XpIsDriverStatus(error))
        return XpDriverStatus2Result(error);
    if (error == XP_ERROR_NO_SYSTEM_RESOURCES)
        return KVAPI_E_OUT_OF_RESOURCES;
    if (error == XP_ERROR_OPERATION_ABORTED)
        return KVAPI_E_CANCELLED;
    return KVAPI_E_COMMUNICATION;
}
