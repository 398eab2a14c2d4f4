#pragma once
// Which versions of the system's kernel drivers are installed, and whether they are new enough for
// this SDK: the version readers of the driver families, their minimum checks, and the functions the
// GUI and the driver installer call. Every reader tries the driver instances 0 to 49 in order and
// stops at the first that answers; a missing driver gives KVAPI_E_NO_DEVICE, which the checks pass
// on unchanged (a missing driver is not an incompatible one).

#include <cstdint>
#include <string>
#include <vector>

#include <kvapi/KvapiResult.h>

// Family codes of the version records.
enum DriverFamily : int32_t {
    kDriverFamilyKva = 0,      // the older PCIe driver
    kDriverFamilyKvPcie = 1,   // the block-based PCIe driver
    kDriverFamilyKvu = 2,      // the USB driver
    kDriverFamilyKvaNw = 3,    // the network driver of the PCIe cards
    kDriverFamilyKvaNwAp = 4,  // the network-adapter driver
};

struct DriverVersionRecord {
    int32_t m_Reserved = 0;
    int32_t m_Family = 0;
    std::u16string m_Name;     // "Kva", "KvPcie", "Kvu", "KvaNw" or "KvaNwAp"
    int32_t m_Major = 0;
    int32_t m_Minor = 0;
    int32_t m_Bugfix = 0;
    int32_t m_Build = 0;
};

inline constexpr int kSdkVersion[4] = {5, 39, 0, 138};

KVAPI_RESULT GetSdkVersion(int* major, int* minor, int* bugfix, int* build);
// Selector 0 Kva, 1 Kvu, 2 KvaNw, 5 KvaNwAp; any other KVAPI_E_NOT_SUPPORTED.
KVAPI_RESULT GetDriverVersion(int selector, int* major, int* minor, int* bugfix, int* build);
// Selector -1 every family, 0 the two PCIe families (Kva first), 1 Kvu, 2 KvaNw, 5 KvaNwAp.
KVAPI_RESULT ListDriverVersions(int selector, std::vector<DriverVersionRecord>& list);
// Selector 0 the PCIe families, 1 the USB family; any other KVAPI_E_INVALID_ARG.
KVAPI_RESULT CheckDriverVersions(int selector);

KVAPI_RESULT GetKvaNwDriverVersion(int* major, int* minor, int* bugfix, int* build);
KVAPI_RESULT GetAnyPcieDriverVersion(int* major, int* minor, int* bugfix, int* build);
KVAPI_RESULT GetKvuDriverVersion(int* major, int* minor, int* bugfix, int* build);

// The older PCIe driver: through its device-interface instances, else its fixed names.
KVAPI_RESULT GetKvaDriverVersion(int& major, int& minor, int& micro, int& build);
// At least 4.20.1 (the build is not compared).
KVAPI_RESULT CheckKvaDriverVersion(int major, int minor, int micro, int build);
// At least 1.3.1.0.
KVAPI_RESULT CheckPcieDriverVersion(const int version[4]);
// At least 4.8.0.
KVAPI_RESULT CheckKvuDriverVersion(int major, int minor, int bugfix, int build);

// The block-based driver's version of one instance, through the reader its family installs; until a
// reader is installed the answer is that of a missing driver (KVAPI_E_NOT_FOUND).
using PcieDriverVersionReader = KVAPI_RESULT (*)(int instance, int version[4]);
KVAPI_RESULT GetPcieDriverVersion(int instance, int version[4]);
// Installs the reader (null: none); gives the one it replaces.
PcieDriverVersionReader SetPcieDriverVersionReader(PcieDriverVersionReader reader);

// The USB HAL's version request of one instance, installed by the USB family the same way.
using KvuHalVersionReader = KVAPI_RESULT (*)(int instance, int version[4]);
KvuHalVersionReader SetKvuHalVersionReader(KvuHalVersionReader reader);
