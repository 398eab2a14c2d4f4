#pragma once
// Where the program learns the SDK's version and the installed drivers' versions. The program asks
// the SDK; tests give fixed versions.

#include <kvapi/KvapiResult.h>

#include <string>
#include <vector>

// Driver families in the version records.
enum DriverFamily
{
    kFamilyKva = 0,
    kFamilyKvPcie = 1,
    kFamilyKvu = 2,
    kFamilyKvaNw = 3,
    kFamilyKvaNwAp = 4,
};

// Selectors of the reading functions.
enum DriverSelector
{
    kSelectAll = -1,
    kSelectPcie = 0,
    kSelectUsb = 1,
    kSelectNetwork = 2,
    kSelectNetworkAdapter = 5,
};

struct DriverVersion
{
    int major = 0;
    int minor = 0;
    int bugfix = 0;
    int build = 0;
    bool operator==(const DriverVersion&) const = default;
};

struct DriverVersionRecord
{
    int reserved = 0;
    int family = 0;
    std::u16string name;
    DriverVersion version;
};

class IDriverVersionProvider
{
public:
    virtual ~IDriverVersionProvider() = default;
    virtual KVAPI_RESULT GetSdkVersion(DriverVersion& version) = 0;
    virtual KVAPI_RESULT ListDriverVersions(int selector, std::vector<DriverVersionRecord>& list) = 0;
    virtual KVAPI_RESULT GetDriverVersion(int selector, DriverVersion& version) = 0;
    virtual KVAPI_RESULT CheckDriverVersions(int selector) = 0;
};

// The SDK's answers, read from the drivers through their requests.
class SdkDriverVersions final : public IDriverVersionProvider
{
public:
    KVAPI_RESULT GetSdkVersion(DriverVersion& version) override;
    KVAPI_RESULT ListDriverVersions(int selector, std::vector<DriverVersionRecord>& list) override;
    KVAPI_RESULT GetDriverVersion(int selector, DriverVersion& version) override;
    KVAPI_RESULT CheckDriverVersions(int selector) override;
};

// Fixed answers for tests: the installed records, and the result each check gives.
class FixedDriverVersions final : public IDriverVersionProvider
{
public:
    DriverVersion sdk{5, 39, 0, 138};
    std::vector<DriverVersionRecord> installed;
    KVAPI_RESULT pcieCheck = KVAPI_E_NO_DEVICE;
    KVAPI_RESULT usbCheck = KVAPI_E_NO_DEVICE;
    std::vector<int> checksAsked; // selectors, in order

    KVAPI_RESULT GetSdkVersion(DriverVersion& version) override;
    KVAPI_RESULT ListDriverVersions(int selector, std::vector<DriverVersionRecord>& list) override;
    KVAPI_RESULT GetDriverVersion(int selector, DriverVersion& version) override;
    KVAPI_RESULT CheckDriverVersions(int selector) override;
};
