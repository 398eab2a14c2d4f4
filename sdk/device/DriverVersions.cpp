/*
 * Asks the installed kernel drivers for their versions and compares these with fixed minimums. The
 * family readers probe numbered instances, by interface class, by fixed path, through KvaHal or
 * through an installed reader function, and return the first good answer. ListDriverVersions
 * gathers those answers into records, and CheckDriverVersions holds them against the minimum of
 * their family. The two reader hooks are the only state kept between calls; they are atomic, and a
 * family without its hook counts as having no driver unless a fixed path answers.
 */
#include "device/DriverVersions.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "device/KvaDriverClass.h"
#include "device/KvaHal.h"
#include "os/Xp.h"
#include "os/XpNwApDriver.h"

namespace {

constexpr const char* kKvuLegacyPrefix = "\\\\.\\Kvu2xx-";
constexpr uint32_t kKvuCodeLegacyVersion = 0xB09036B0u;  // function 3500, buffered

// Process-wide hooks, null until a family installs its reader. They are atomic so that one thread
// may install a reader while another asks for a version.
std::atomic<PcieDriverVersionReader> g_PcieReader{nullptr};
std::atomic<KvuHalVersionReader> g_KvuReader{nullptr};

// Assembles a little-endian 32-bit word byte by byte, which needs no alignment and does not depend
// on the host's byte order. A value with the top bit set comes out negative.
int32_t Word(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Opens a fixed device name, sends one version request without input, closes.
KVAPI_RESULT VersionByPath(const std::string& path, uint32_t code, int version[4])
{
    std::unique_ptr<IXpDriver> driver(GetXp()->CreateDriver(nullptr));
    if (driver == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    KVAPI_RESULT r = driver->OpenPath(path.c_str(), false);
    if (KvapiFailed(r))
        return r;
    uint8_t reply[16] = {};
    // Goes in as the room in reply and is read back after the call as the number of bytes
    // delivered.
    int size = sizeof(reply);
    r = driver->IoCtl(code, nullptr, 0, reply, &size, nullptr);
    // Closes before the result is looked at, so that the failing paths below leave the device
    // closed too.
    driver->Close();
    if (KvapiFailed(r))
        return r;
    // A request can succeed and still deliver too little; without this check the zeros of the
    // buffer would pass for version words.
    if (size < 16)
        return KVAPI_E_DEV_DRIVER;
    // version is written only here, so a failed attempt leaves the caller's array as it was.
    for (int i = 0; i < 4; ++i)
        version[i] = Word(reply + 4 * i);
    return KVAPI_OK;
}

std::string NumberedPath(const char* prefix, int n)
{
    char path[64];
    // The prefix and the number must fit in 63 characters; snprintf would cut a longer path short.
    std::snprintf(path, sizeof(path), "%s%d", prefix, n);
    return path;
}

bool OutputsOk(const int* a, const int* b, const int* c, const int* d)
{
    return a != nullptr && b != nullptr && c != nullptr && d != nullptr;
}

void Give(const int v[4], int* major, int* minor, int* bugfix, int* build)
{
    *major = v[0];
    *minor = v[1];
    *bugfix = v[2];
    *build = v[3];
}

DriverVersionRecord Record(int32_t family, const char16_t* name, const int v[4])
{
    DriverVersionRecord rec;
    rec.m_Family = family;
    rec.m_Name = name;
    rec.m_Major = v[0];
    rec.m_Minor = v[1];
    rec.m_Bugfix = v[2];
    rec.m_Build = v[3];
    return rec;
}

// Version >= minimum, compared word by word over count words.
bool AtLeast(const int* version, const int* minimum, int count)
{
    // The first word that differs decides: 4.21.0 passes against 4.20.1 because 21 is above 20,
    // and the last word is not looked at. Equal words throughout count as new enough.
    for (int i = 0; i < count; ++i) {
        if (version[i] != minimum[i])
            return version[i] > minimum[i];
    }
    return true;
}

}  // namespace

KVAPI_RESULT GetSdkVersion(int* major, int* minor, int* bugfix, int* build)
{
    if (!OutputsOk(major, minor, bugfix, build))
        return KVAPI_E_INVALID_ARG;
    Give(kSdkVersion, major, minor, bugfix, build);
    return KVAPI_OK;
}

KVAPI_RESULT GetKvaDriverVersion(int& major, int& minor, int& micro, int& build)
{
    std::unique_ptr<IXpDriver> driver(GetXp()->CreateDriver(&kKva1xxInterfaceClass));
    if (driver == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    int v[4] = {};
    // One driver object serves all the instances, so each successful Open is paired with a Close
    // before the next. A number that does not open is skipped, since a later one may still exist.
    for (int n = 0; n < kMaxDriverInstances; ++n) {
        if (KvapiFailed(driver->Open(n, false, true, nullptr, nullptr)))
            continue;
        uint8_t reply[16] = {};
        int size = sizeof(reply);
        const KVAPI_RESULT r = driver->IoCtl(KvaIoCode(3103), nullptr, 0, reply, &size, nullptr);
        driver->Close();
        // An instance that opens but fails the request, or answers with fewer than 16 bytes, does
        // not end the search.
        if (KvapiSucceeded(r) && size >= 16) {
            for (int i = 0; i < 4; ++i)
                v[i] = Word(reply + 4 * i);
            Give(v, &major, &minor, &micro, &build);
            return KVAPI_OK;
        }
    }
    // The fixed names are tried only after no interface instance has given a version.
    for (int n = 0; n < kMaxDriverInstances; ++n) {
        if (KvapiSucceeded(VersionByPath(NumberedPath(kKva1xxLegacyPrefix, n), kKvaCodeVersionBuffered, v))) {
            Give(v, &major, &minor, &micro, &build);
            return KVAPI_OK;
        }
    }
    // Also the answer when a device opened but gave no usable version; the outputs are then
    // untouched.
    return KVAPI_E_NO_DEVICE;
}

KVAPI_RESULT CheckKvaDriverVersion(int major, int minor, int micro, int build)
{
    (void)build;
    const int version[3] = {major, minor, micro};
    // 4.20.1 passes with any build number, 4.20.0 with none.
    const int minimum[3] = {4, 20, 1};
    return AtLeast(version, minimum, 3) ? KVAPI_OK : KVAPI_E_DRIVER_INCOMP;
}

KVAPI_RESULT CheckPcieDriverVersion(const int version[4])
{
    if (version == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Here the fourth word is compared too, but with a minimum of 0 it can turn down only a
    // negative build.
    const int minimum[4] = {1, 3, 1, 0};
    return AtLeast(version, minimum, 4) ? KVAPI_OK : KVAPI_E_DRIVER_INCOMP;
}

KVAPI_RESULT CheckKvuDriverVersion(int major, int minor, int bugfix, int build)
{
    (void)build;
    const int version[3] = {major, minor, bugfix};
    const int minimum[3] = {4, 8, 0};
    return AtLeast(version, minimum, 3) ? KVAPI_OK : KVAPI_E_DRIVER_INCOMP;
}

PcieDriverVersionReader SetPcieDriverVersionReader(PcieDriverVersionReader reader)
{
    // Swaps in one atomic step and hands back the old reader, so that a caller can put it back
    // later.
    return g_PcieReader.exchange(reader);
}

KvuHalVersionReader SetKvuHalVersionReader(KvuHalVersionReader reader)
{
    return g_KvuReader.exchange(reader);
}

KVAPI_RESULT GetPcieDriverVersion(int instance, int version[4])
{
    if (version == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Loaded once into a local, so that the null test and the call use the same pointer even if
    // the hook is changed in between.
    const PcieDriverVersionReader reader = g_PcieReader.load();
    return reader != nullptr ? reader(instance, version) : KVAPI_E_NOT_FOUND;
}

KVAPI_RESULT GetKvaNwDriverVersion(int* major, int* minor, int* bugfix, int* build)
{
    if (!OutputsOk(major, minor, bugfix, build))
        return KVAPI_E_INVALID_ARG;
    for (int n = 0; n < kMaxDriverInstances; ++n) {
        KvaHal hal;
        if (KvapiFailed(hal.Open(n, -1, 0)))
            continue;
        // Separate from the caller's variables, which are set only after a successful request.
        int v[4] = {-1, -1, -1, -1};
        const KVAPI_RESULT r = hal.GetFn3125Version(v[0], v[1], v[2], v[3]);
        hal.Close();
        if (KvapiSucceeded(r)) {
            Give(v, major, minor, bugfix, build);
            return KVAPI_OK;
        }
    }
    return KVAPI_E_NO_DEVICE;
}

KVAPI_RESULT GetAnyPcieDriverVersion(int* major, int* minor, int* bugfix, int* build)
{
    if (!OutputsOk(major, minor, bugfix, build))
        return KVAPI_E_INVALID_ARG;
    for (int n = 0; n < kMaxDriverInstances; ++n) {
        int v[4] = {};
        // With no reader installed each attempt gives KVAPI_E_NOT_FOUND, and the caller gets
        // KVAPI_E_NO_DEVICE after the loop.
        if (KvapiSucceeded(GetPcieDriverVersion(n, v))) {
            Give(v, major, minor, bugfix, build);
            return KVAPI_OK;
        }
    }
    return KVAPI_E_NO_DEVICE;
}

KVAPI_RESULT GetKvuDriverVersion(int* major, int* minor, int* bugfix, int* build)
{
    if (!OutputsOk(major, minor, bugfix, build))
        return KVAPI_E_INVALID_ARG;
    int v[4] = {};
    // The same reader is used for the whole round of instances, even if another is installed
    // meanwhile.
    if (const KvuHalVersionReader reader = g_KvuReader.load(); reader != nullptr) {
        for (int n = 0; n < kMaxDriverInstances; ++n) {
            if (KvapiSucceeded(reader(n, v))) {
                Give(v, major, minor, bugfix, build);
                return KVAPI_OK;
            }
        }
    }
    // Reached both when no reader is installed and when the installed one found no instance.
    for (int n = 0; n < kMaxDriverInstances; ++n) {
        if (KvapiSucceeded(VersionByPath(NumberedPath(kKvuLegacyPrefix, n), kKvuCodeLegacyVersion, v))) {
            Give(v, major, minor, bugfix, build);
            return KVAPI_OK;
        }
    }
    return KVAPI_E_NO_DEVICE;
}

KVAPI_RESULT GetDriverVersion(int selector, int* major, int* minor, int* bugfix, int* build)
{
    if (!OutputsOk(major, minor, bugfix, build))
        return KVAPI_E_INVALID_ARG;
    // The selectors are not the family codes of the records: the Kvu driver is selector 1 but
    // family 2, and KvaNwAp is selector 5 but family 4. Passing a family code here would ask for
    // the wrong driver or for none.
    switch (selector) {
    case 0:
        // This reader takes references, so the null check above must come before the pointers are
        // dereferenced.
        return GetKvaDriverVersion(*major, *minor, *bugfix, *build);
    case 1:
        return GetKvuDriverVersion(major, minor, bugfix, build);
    case 2:
        return GetKvaNwDriverVersion(major, minor, bugfix, build);
    case 5:
        return GetNwApDriverVersion(major, minor, bugfix, build);
    default:
        return KVAPI_E_NOT_SUPPORTED;
    }
}

KVAPI_RESULT ListDriverVersions(int selector, std::vector<DriverVersionRecord>& list)
{
    list.clear();
    KVAPI_RESULT result = KVAPI_E_NOT_SUPPORTED;
    // Shared by all the families below. A record is made only after a successful read, which has
    // set all four words, so values of an earlier family do not end up in a later record.
    int v[4] = {};
    if (selector == 0 || selector == -1) {
        if (KvapiSucceeded(GetKvaDriverVersion(v[0], v[1], v[2], v[3])))
            list.push_back(Record(kDriverFamilyKva, u"Kva", v));
        if (KvapiSucceeded(GetAnyPcieDriverVersion(&v[0], &v[1], &v[2], &v[3])))
            list.push_back(Record(kDriverFamilyKvPcie, u"KvPcie", v));
        // Both PCIe drivers may be installed and listed together; the selector fails only if
        // neither answers.
        result = list.empty() ? KVAPI_E_NO_DEVICE : KVAPI_OK;
    }
    if (selector == 1 || selector == -1) {
        result = GetKvuDriverVersion(&v[0], &v[1], &v[2], &v[3]);
        if (KvapiSucceeded(result))
            list.push_back(Record(kDriverFamilyKvu, u"Kvu", v));
    }
    if (selector == 2 || selector == -1) {
        result = GetKvaNwDriverVersion(&v[0], &v[1], &v[2], &v[3]);
        if (KvapiSucceeded(result))
            list.push_back(Record(kDriverFamilyKvaNw, u"KvaNw", v));
    }
    if (selector == 5 || selector == -1) {
        result = GetNwApDriverVersion(&v[0], &v[1], &v[2], &v[3]);
        if (KvapiSucceeded(result))
            list.push_back(Record(kDriverFamilyKvaNwAp, u"KvaNwAp", v));
    }
    // One driver found is enough for success, even if families asked later failed. With an empty
    // list the error is that of the last family asked, which for -1 is KvaNwAp.
    return list.empty() ? result : KVAPI_OK;
}

KVAPI_RESULT CheckDriverVersions(int selector)
{
    if (selector == 0) {
        std::vector<DriverVersionRecord> list;
        const KVAPI_RESULT r = ListDriverVersions(0, list);
        // A missing driver leaves here with its own code, so the caller can tell it from one that
        // is too old.
        if (KvapiFailed(r))
            return r;
        // Only the drivers found are checked, but all of them must pass; the first one too old
        // decides the result.
        for (const DriverVersionRecord& rec : list) {
            const int v[4] = {rec.m_Major, rec.m_Minor, rec.m_Bugfix, rec.m_Build};
            const KVAPI_RESULT c = rec.m_Family == kDriverFamilyKvPcie
                                       ? CheckPcieDriverVersion(v)
                                       : CheckKvaDriverVersion(v[0], v[1], v[2], v[3]);
            if (KvapiFailed(c))
                return c;
        }
        return KVAPI_OK;
    }
    if (selector == 1) {
        int v[4] = {};
        const KVAPI_RESULT r = GetKvuDriverVersion(&v[0], &v[1], &v[2], &v[3]);
        if (KvapiFailed(r))
            return r;
        return CheckKvuDriverVersion(v[0], v[1], v[2], v[3]);
    }
    // The list selectors -1, 2 and 5 end here too, as no minimum is set for the network families.
    return KVAPI_E_INVALID_ARG;
}
