#pragma once
// The SDK's driver-version functions in plain types: the SDK's records share their names with the
// program's, so only this bridge sees both.

#include <kvapi/KvapiResult.h>

#include <string>
#include <vector>

struct SdkDriverRow
{
    int family = 0;
    std::u16string name;
    int version[4] = {};
};

KVAPI_RESULT SdkBridgeGetSdkVersion(int version[4]);
KVAPI_RESULT SdkBridgeListDriverVersions(int selector, std::vector<SdkDriverRow>& rows);
KVAPI_RESULT SdkBridgeGetDriverVersion(int selector, int version[4]);
KVAPI_RESULT SdkBridgeCheckDriverVersions(int selector);
