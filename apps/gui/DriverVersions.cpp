/*
 * Answers questions about SDK and driver versions in two ways: by asking the SDK bridge, or from
 * records held in the object. The bridge-backed methods copy plain integers and rows into the
 * program's own version types and hand on the bridge's result, except that the SDK version falls
 * back to a built-in value. The record-backed methods search the installed list through two
 * different selector mappings, one for listing and one for a single version.
 */
#include "DriverVersions.h"

#include "SdkDriverBridge.h"

namespace
{
// The SDK's own version.
constexpr DriverVersion kSdkVersion{5, 39, 0, 138};

// The family a reading selector covers.
bool SelectorCovers(int selector, int family)
{
    switch (selector)
    {
    case kSelectAll:
        return true;
    case kSelectPcie:
        return family == kFamilyKva || family == kFamilyKvPcie;
    case kSelectUsb:
        return family == kFamilyKvu;
    case kSelectNetwork:
        return family == kFamilyKvaNw;
    case kSelectNetworkAdapter:
        return family == kFamilyKvaNwAp;
    default:
        return false;
    }
}

// A single-version query maps to one family: selector 0 means kFamilyKva here, while
// SelectorCovers also admits kFamilyKvPcie for it. The -1 marks a selector without a single
// family, kSelectAll included.
int FamilyOfGetSelector(int selector)
{
    switch (selector)
    {
    case 0:
        return kFamilyKva;
    case 1:
        return kFamilyKvu;
    case 2:
        return kFamilyKvaNw;
    case 5:
        return kFamilyKvaNwAp;
    default:
        return -1;
    }
}
} // namespace

KVAPI_RESULT SdkDriverVersions::GetSdkVersion(DriverVersion& version)
{
    int v[4] = {};
    const KVAPI_RESULT r = SdkBridgeGetSdkVersion(v);
    // A failed query still yields a version and KVAPI_OK, so the result does not tell a caller
    // which of the two it got.
    version = KvapiSucceeded(r) ? DriverVersion{v[0], v[1], v[2], v[3]} : kSdkVersion;
    return KVAPI_OK;
}

KVAPI_RESULT SdkDriverVersions::ListDriverVersions(int selector, std::vector<DriverVersionRecord>& list)
{
    list.clear();
    std::vector<SdkDriverRow> rows;
    const KVAPI_RESULT r = SdkBridgeListDriverVersions(selector, rows);
    // The rows are copied whatever r says; a caller must look at the result as well as the list.
    for (const SdkDriverRow& row : rows)
        list.push_back(DriverVersionRecord{0, row.family, row.name,
                                           DriverVersion{row.version[0], row.version[1], row.version[2], row.version[3]}});
    return r;
}

KVAPI_RESULT SdkDriverVersions::GetDriverVersion(int selector, DriverVersion& version)
{
    int v[4] = {};
    const KVAPI_RESULT r = SdkBridgeGetDriverVersion(selector, v);
    // On failure the caller's version keeps its earlier value.
    if (KvapiSucceeded(r))
        version = DriverVersion{v[0], v[1], v[2], v[3]};
    return r;
}

KVAPI_RESULT SdkDriverVersions::CheckDriverVersions(int selector)
{
    return SdkBridgeCheckDriverVersions(selector);
}

KVAPI_RESULT FixedDriverVersions::GetSdkVersion(DriverVersion& version)
{
    version = sdk;
    return KVAPI_OK;
}

KVAPI_RESULT FixedDriverVersions::ListDriverVersions(int selector, std::vector<DriverVersionRecord>& list)
{
    list.clear();
    for (const DriverVersionRecord& r : installed)
        if (SelectorCovers(selector, r.family))
            list.push_back(r);
    return list.empty() ? KVAPI_E_NO_DEVICE : KVAPI_OK;
}

KVAPI_RESULT FixedDriverVersions::GetDriverVersion(int selector, DriverVersion& version)
{
    const int family = FamilyOfGetSelector(selector);
    if (family < 0)
        return KVAPI_E_NOT_SUPPORTED;
    // The first matching record wins, so with two records of one family their order decides.
    for (const DriverVersionRecord& r : installed)
        if (r.family == family)
        {
            version = r.version;
            return KVAPI_OK;
        }
    return KVAPI_E_NO_DEVICE;
}

KVAPI_RESULT FixedDriverVersions::CheckDriverVersions(int selector)
{
    // Logged before the selector is judged, so rejected selectors show up in checksAsked too.
    checksAsked.push_back(selector);
    if (selector == kSelectPcie)
        return pcieCheck;
    if (selector == kSelectUsb)
        return usbCheck;
    return KVAPI_E_INVALID_ARG;
}
