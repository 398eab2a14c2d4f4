#pragma once
// Small checks and helpers shared across the SDK.

#include <kvapi/KvapiResult.h>

#include <cstdint>

// DJB2 string hash: h = 5381, then h = h * 33 + c per character (characters taken as signed bytes, as
// on the platform the hash values were first made on); 5381 for null.
int32_t HashDjb2(const char* text);

// -1 (none) to 3 accepted, else KVAPI_E_INVALID_LINKSTD.
KVAPI_RESULT KvapiCheckLinkStd(int linkStd);
// -1 (none) and 48 to 87 accepted, else KVAPI_E_INVALID_VIDSTD.
KVAPI_RESULT KvapiCheckVidStd(int vidStd);
