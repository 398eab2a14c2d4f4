#pragma once
// Result codes of every SDK operation. A result is a failure exactly when it is 0x1000 or more;
// the codes 1..5 are successes with a remark, so callers never compare with KVAPI_OK alone.

#include <cstdint>

#include "KvapiResultList.h"

using KVAPI_RESULT = uint32_t;

#define KV_RESULT_CONSTANT(name, value) inline constexpr KVAPI_RESULT name = value;
KVAPI_RESULT_SUCCESS_LIST(KV_RESULT_CONSTANT)
KVAPI_RESULT_ERROR_LIST(KV_RESULT_CONSTANT)
#undef KV_RESULT_CONSTANT

inline constexpr KVAPI_RESULT KVAPI_E_FIRST_ERROR = 0x1000;

constexpr bool KvapiSucceeded(KVAPI_RESULT r) { return r < KVAPI_E_FIRST_ERROR; }
constexpr bool KvapiFailed(KVAPI_RESULT r) { return r >= KVAPI_E_FIRST_ERROR; }

// The constant's name ("KVAPI_E_TIMEOUT"), or "??? UNKNOWN KVAPI_RESULT ???" for a code without one.
// Never null, allocates nothing, safe from any thread.
const char* KvapiResult2Str(KVAPI_RESULT r);
