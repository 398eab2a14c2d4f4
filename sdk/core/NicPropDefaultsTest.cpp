/*
 * Runs the property lookup over one table of cases: the stored rows, a wrong type, a wrong port,
 * unknown names and null. Both the result code and the value are compared.
 */
#include "core/NicPropDefaults.h"

#include <gtest/gtest.h>

namespace {

TEST(NicPropDefaults, Lookup)
{
    struct Case {
        const char* name;
        int port;
        int type;
        KVAPI_RESULT result;
        int64_t value;
    } cases[] = {
        {"PORT_COUNT", -1, 1, KVAPI_OK, 1},
        {"REF_CLK_FREQ", -1, 6, KVAPI_OK, 54000000},
        {"CAP_IP", 0, 0, KVAPI_OK, 1},
        {"CAP_INTTSRATE", 0, 0, KVAPI_OK, 1},
        {"CAP_TS", 0, 0, KVAPI_OK, 1},
        {"CAP_TRPMODE", 0, 0, KVAPI_OK, 1},
        {"REF_CLK_FREQ", -1, 1, KVAPI_E_INVALID_TYPE, 0},
        {"CAP_MATRIX2", 0, 0, KVAPI_OK, 0}, // a capability the card lacks
        {"CAP_IP", 1, 0, KVAPI_OK, 0},      // only port 0 has it
        {"PORT_COUNT", 0, 1, KVAPI_E_NOT_FOUND, 0},
        {"VPD_SIZE", -1, 1, KVAPI_E_NOT_FOUND, 0},
        {"cap_ip", 0, 0, KVAPI_E_NOT_FOUND, 0},
        {nullptr, 0, 0, KVAPI_E_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        // Starting from -7, which no case expects, proves that the lookup writes value even when
        // it fails, giving 0.
        int64_t value = -7;
        EXPECT_EQ(c.result, NicPropDefaultGet(c.name, c.port, c.type, value)) << (c.name ? c.name : "null");
        EXPECT_EQ(c.value, value) << (c.name ? c.name : "null");
    }
}

} // namespace
