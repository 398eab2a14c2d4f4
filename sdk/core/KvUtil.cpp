/*
 * Hashes strings and range-checks link and video standard numbers, keeping no state.
 */
#include "core/KvUtil.h"

int32_t HashDjb2(const char* text)
{
    uint32_t h = 5381; // unsigned: the wrap-around is intended
    // The signed char step fixes the sign on every platform: byte 0xE9 adds -23, not 233.
    if (text != nullptr)
        for (const char* p = text; *p != '\0'; ++p)
            h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return static_cast<int32_t>(h);
}

KVAPI_RESULT KvapiCheckLinkStd(int linkStd)
{
    return (linkStd >= -1 && linkStd <= 3) ? KVAPI_OK : KVAPI_E_INVALID_LINKSTD;
}

KVAPI_RESULT KvapiCheckVidStd(int vidStd)
{
    return (vidStd == -1 || (vidStd >= 48 && vidStd <= 87)) ? KVAPI_OK : KVAPI_E_INVALID_VIDSTD;
}
