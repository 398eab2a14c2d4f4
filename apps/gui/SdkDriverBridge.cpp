/*
 * Passes driver-version queries to the SDK and gives its result code back unchanged. The listing
 * is the one call that reshapes data: it turns the SDK's records into plain rows.
 */
#include "SdkDriverBridge.h"

#include "device/DriverVersions.h"

KVAPI_RESULT SdkBridgeGetSdkVersion(int version[4])
{
    return GetSdkVersion(&version[0], &version[1], &version[2], &version[3]);
}

KVAPI_RESULT SdkBridgeListDriverVersions(int selector, std::vector<SdkDriverRow>& rows)
{
    rows.clear();
    std::vector<DriverVersionRecord> list;
    const KVAPI_RESULT r = ListDriverVersions(selector, list);
    // Runs whatever r says, so a failed call still hands over the records it put in the list.
    for (const DriverVersionRecord& d : list)
        rows.push_back(SdkDriverRow{d.m_Family, d.m_Name, {d.m_Major, d.m_Minor, d.m_Bugfix, d.m_Build}});
    return r;
}

KVAPI_RESULT SdkBridgeGetDriverVersion(int selector, int version[4])
{
    return GetDriverVersion(selector, &version[0], &version[1], &version[2], &version[3]);
}

KVAPI_RESULT SdkBridgeCheckDriverVersions(int selector)
{
    return CheckDriverVersions(selector);
}
