/*
 * Checks the mapping from driver error words to result codes against a hand-written copy of the
 * expected pairs. The first test sends each listed word through both the table lookup and the
 * request-level translation, then tries words that the table lacks. The second covers system error
 * numbers, which never reach the table.
 */
#include "os/XpDriverStatus.h"

#include <gtest/gtest.h>

namespace {

// The rows repeat the header's table on purpose, so a changed code fails here until both places
// agree.
TEST(XpDriverStatus, TableGivesTheDriversResults)
{
    struct Row {
        uint32_t status;
        KVAPI_RESULT result;
    };
    // The drivers' status words and what each means to a caller.
    const Row rows[] = {
        {0xE0000002u, KVAPI_E_OUT_OF_MEM},        {0xE0000003u, KVAPI_E_TOO_LONG},
        {0xE0000004u, KVAPI_E_INVALID_ARG},       {0xE0000005u, KVAPI_E_NOT_SUPPORTED},
        {0xE0000006u, KVAPI_E_NOT_FOUND},         {0xE0000007u, KVAPI_E_TIMEOUT},
        {0xE0000008u, KVAPI_E_NOT_INITIALIZED},   {0xE0000009u, KVAPI_E_CONFIG},
        {0xE000000Au, KVAPI_E_IN_USE},            {0xE000000Bu, KVAPI_E_OUT_OF_RESOURCES},
        {0xE000000Cu, KVAPI_E_EVENT_POWER},       {0xE000000Fu, KVAPI_E_BUSY},
        {0xE0000010u, KVAPI_E_NOT_SUPPORTED},     {0xE0000011u, KVAPI_E_NOT_STARTED},
        {0xE0000012u, KVAPI_E_OUT_OF_RESOURCES},  {0xE0000013u, KVAPI_E_DRIVER_INCOMP},
        {0xE0000014u, KVAPI_E_BUF_TOO_SMALL},     {0xE0000015u, KVAPI_E_BUF_TOO_LARGE},
        {0xE0000017u, KVAPI_E_NO_POWER},          {0xE0000018u, KVAPI_E_EXCL_ACCESS_REQD},
        {0xE0000019u, KVAPI_E_LOCKED},            {0xE000001Au, KVAPI_E_NOT_IMPLEMENTED},
        {0xE000001Bu, KVAPI_E_NOT_IMPLEMENTED},   {0xE000001Cu, KVAPI_E_INVALID_MODE},
        {0xE000001Eu, KVAPI_E_INVALID_MODE},
    };
    // Equal counts catch an entry added to the header alone, which the loop below would not
    // notice.
    EXPECT_EQ(std::size(XP_DRIVER_STATUS_TABLE), std::size(rows));
    for (const Row& row : rows) {
        EXPECT_EQ(XpDriverStatus2Result(row.status), row.result) << std::hex << row.status;
        // 0xE0000002 has bit 0x20000000 set, so the request-level function must hand it to the
        // table and give the same answer.
        EXPECT_EQ(XpIoCtlError2Result(row.status), row.result) << std::hex << row.status;
    }
    // Words between and around them are the driver's own business: a driver failure.
    for (uint32_t status : {0xE0000000u, 0xE0000001u, 0xE000000Du, 0xE000000Eu, 0xE0000016u, 0xE000001Du,
                            0xE000001Fu, 0x20000000u, 0xFFFFFFFFu})
        EXPECT_EQ(XpIoCtlError2Result(status), KVAPI_E_DEV_DRIVER) << std::hex << status;
}

// These numbers have the driver bit clear; 995, for example, is 0x3E3. Two have results of their
// own and the others fall through to the general communication failure.
TEST(XpDriverStatus, SystemErrorsOfRequests)
{
    EXPECT_EQ(XpIoCtlError2Result(XP_ERROR_NO_SYSTEM_RESOURCES), KVAPI_E_OUT_OF_RESOURCES);
    EXPECT_EQ(XpIoCtlError2Result(XP_ERROR_OPERATION_ABORTED), KVAPI_E_CANCELLED);
    for (uint32_t error : {XP_ERROR_GEN_FAILURE, XP_ERROR_INVALID_FUNCTION, XP_ERROR_DEVICE_REMOVED,
                           XP_ERROR_INVALID_HANDLE, XP_ERROR_MORE_DATA})
        EXPECT_EQ(XpIoCtlError2Result(error), KVAPI_E_COMMUNICATION) << error;
}

}  // namespace
