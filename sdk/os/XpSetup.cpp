/*
 * Keeps the process-wide choice of setup interface, the calling thread's last error word, and the
 * helpers for version resources. Until an implementation is installed, callers get a fallback that
 * refuses requests and records why in the error word, so they need no null check. The version
 * helpers work on plain bytes: one finds a resource inside a file image, one cuts the fixed block
 * out of it, and one builds a resource with the same layout.
 */
#include "os/IXpSetup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// One word per thread, so a failure on one thread does not overwrite the error another thread is
// about to read.
thread_local uint32_t t_LastError = 0;

// What a system without the setup interfaces answers.
class XpSetupNone final : public IXpSetup {
public:
    // Reports failure through its return code alone and leaves the last error word as it was.
    int32_t SHGetFolderPath(XpShellFolder, std::string*) override { return XP_E_FAIL; }
    bool SetupCopyOEMInf(const std::string&, uint32_t, uint32_t) override { return Fail(); }
    bool SetupUninstallOEMInf(const std::string&, uint32_t) override { return Fail(); }
    // Calls that return a handle or a size record the error through Fail and answer 0 in place of
    // its false.
    XpDevInfoSet SetupDiGetClassDevs(bool) override
    {
        Fail();
        return 0;
    }
    XpDevInfoSet SetupDiCreateDeviceInfoList(const XpGuid&) override
    {
        Fail();
        return 0;
    }
    bool SetupDiEnumDeviceInfo(XpDevInfoSet, uint32_t, XpDevInfoData*) override { return Fail(); }
    bool SetupDiDestroyDeviceInfoList(XpDevInfoSet) override { return Fail(); }
    bool SetupDiGetDeviceRegistryProperty(XpDevInfoSet, const XpDevInfoData&, uint32_t, uint8_t*, uint32_t,
                                          uint32_t*) override
    {
        return Fail();
    }
    bool SetupDiSetDeviceRegistryProperty(XpDevInfoSet, const XpDevInfoData&, uint32_t, const uint8_t*,
                                          uint32_t) override
    {
        return Fail();
    }
    bool SetupDiSetClassInstallParams(XpDevInfoSet, const XpDevInfoData&, const XpPropChangeParams&) override
    {
        return Fail();
    }
    bool SetupDiChangeState(XpDevInfoSet, const XpDevInfoData&) override { return Fail(); }
    bool SetupDiCallClassInstaller(uint32_t, XpDevInfoSet, const XpDevInfoData&) override { return Fail(); }
    bool UpdateDriverForPlugAndPlayDevices(const std::string&, const std::string&, uint32_t, bool*) override
    {
        return Fail();
    }
    bool SetupDiCreateDeviceInfo(XpDevInfoSet, const std::string&, const XpGuid&, const std::string&, uint32_t,
                                 XpDevInfoData*) override
    {
        return Fail();
    }
    bool SetupDiGetDeviceInstallParams(XpDevInfoSet, const XpDevInfoData*, XpDevInstallParams*) override
    {
        return Fail();
    }
    bool SetupDiSetDeviceInstallParams(XpDevInfoSet, const XpDevInfoData*, const XpDevInstallParams&) override
    {
        return Fail();
    }
    bool SetupDiBuildDriverInfoList(XpDevInfoSet, const XpDevInfoData&, uint32_t) override { return Fail(); }
    bool SetupDiSelectBestCompatDrv(XpDevInfoSet, const XpDevInfoData&) override { return Fail(); }
    bool SetupDiInstallDriverFiles(XpDevInfoSet, const XpDevInfoData&) override { return Fail(); }
    uint32_t GetFileVersionInfoSize(const std::string&) override
    {
        Fail();
        return 0;
    }
    bool GetFileVersionInfo(const std::string&, std::vector<uint8_t>*) override { return Fail(); }
    bool VerQueryRootBlock(const std::vector<uint8_t>&, std::vector<uint8_t>*) override { return Fail(); }
    // Needs no setup interface, so the message still reaches the user on stderr, caption first.
    // The icon is ignored and the last error word stays untouched.
    void MessageBox(const std::string& text, const std::string& caption, XpBoxIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }

private:
    // Sets the error word and returns false, so that a refusing method can do both in one return
    // statement. Output parameters are left unwritten.
    static bool Fail()
    {
        XpSetLastError(XP_SETUP_ERROR_NOT_SUPPORTED);
        return false;
    }
};

XpSetupNone g_None;
// Null means that nothing is installed and the fallback answers. The pointer is not owned:
// replacing it deletes nothing, so an implementation must outlive its use by callers.
std::atomic<IXpSetup*> g_Setup{nullptr};

struct ErrorText {
    uint32_t code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {0, "The operation completed successfully."},
    {XP_SETUP_ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {XP_SETUP_ERROR_ACCESS_DENIED, "Access is denied."},
    {XP_SETUP_ERROR_INVALID_HANDLE, "The handle is invalid."},
    {XP_SETUP_ERROR_INVALID_DATA, "The data is invalid."},
    {XP_SETUP_ERROR_NOT_SUPPORTED, "The request is not supported."},
    {XP_SETUP_ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {XP_SETUP_ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {XP_SETUP_ERROR_NO_MORE_ITEMS, "No more data is available."},
    {XP_SETUP_ERROR_NO_DRIVER_SELECTED, "There is no driver selected for the device information set or element."},
    {XP_SETUP_ERROR_NO_SUCH_DEVINST, "The device instance does not exist."},
    {XP_SETUP_ERROR_INF_IN_USE_BY_DEVICES, "The INF is in use by devices and cannot be uninstalled."},
    {XP_SETUP_ERROR_NO_COMPAT_DRIVERS, "There are no compatible drivers for this device."},
};

constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";
// Sixteen UTF-16 units including the terminator, hence 32 bytes.
constexpr size_t kKeyBytes = sizeof(kVersionKey);  // with its terminator

// Reads the lower byte first whatever the host's byte order. The caller makes sure that two bytes
// are there.
uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t w)
{
    v[at] = static_cast<uint8_t>(w);
    v[at + 1] = static_cast<uint8_t>(w >> 8);
}

}  // namespace

uint32_t XpGetLastError() { return t_LastError; }

void XpSetLastError(uint32_t code) { t_LastError = code; }

// For a code that the table lacks, returns false and leaves *text as it was.
bool XpErrorText(uint32_t code, std::string* text)
{
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code) {
            *text = e.text;
            return true;
        }
    }
    return false;
}

// Loads the pointer once, so the null test and the returned value agree even if another thread
// swaps it meanwhile.
IXpSetup* GetXpSetup()
{
    IXpSetup* s = g_Setup.load();
    return s != nullptr ? s : &g_None;
}

// Returns the previous pointer, which is null rather than the fallback if none was set. Passing
// that value back later restores the earlier state.
IXpSetup* SetXpSetup(IXpSetup* setup) { return g_Setup.exchange(setup); }

// Searches for the key text instead of walking the file's structure. Returns a copy of the whole
// resource, or an empty vector if there is no key or the first match has an impossible length.
std::vector<uint8_t> XpFindVersionResource(const std::vector<uint8_t>& bytes)
{
    // The key is spelled out as low byte, high byte, so the comparison does not depend on the
    // host's byte order.
    uint8_t key[kKeyBytes];
    for (size_t i = 0; i < kKeyBytes / 2; ++i) {
        key[2 * i] = static_cast<uint8_t>(kVersionKey[i]);
        key[2 * i + 1] = static_cast<uint8_t>(kVersionKey[i] >> 8);
    }
    // Three 16-bit words (total length, value length, type) precede the key, so a match cannot
    // start before offset 6. Every byte offset is tried, as no alignment is assumed.
    for (size_t at = 6; at + kKeyBytes <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, key, kKeyBytes) != 0)
            continue;
        const size_t start = at - 6;
        const size_t length = Word16(bytes.data() + start);
        // The length must cover at least the header and key, 38 bytes, and must not run past the
        // input. A key found at offset 106 puts the start at 100; with 500 input bytes, the length
        // may be at most 400.
        if (length < 6 + kKeyBytes || length > bytes.size() - start)
            return {};
        return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
    }
    return {};
}

// Expects a resource that starts at its length word, as XpFindVersionResource returns it. On
// failure *block is not changed.
bool XpVersionRootBlock(const std::vector<uint8_t>& resource, std::vector<uint8_t>* block)
{
    if (resource.size() < 6 + kKeyBytes)
        return false;
    const size_t valueLength = Word16(resource.data() + 2);
    // The value starts at the next multiple of four after header and key: 6 + 32 = 38, rounded up
    // to 40.
    const size_t value = (6 + kKeyBytes + 3) & ~size_t{3};
    // The offset is compared with the size first, since the subtraction after it would otherwise
    // wrap around. A resource of 50 bytes leaves room for a value of at most 10.
    if (valueLength == 0 || value > resource.size() || valueLength > resource.size() - value)
        return false;
    block->assign(resource.begin() + static_cast<std::ptrdiff_t>(value),
                  resource.begin() + static_cast<std::ptrdiff_t>(value + valueLength));
    return true;
}

// Builds header, key and fixed block only, with the value at the offset where XpVersionRootBlock
// looks for it. The signature is the caller's and is stored unchecked.
std::vector<uint8_t> XpMakeVersionResource(const int version[4], uint32_t signature)
{
    const size_t value = (6 + kKeyBytes + 3) & ~size_t{3};
    std::vector<uint8_t> r(value + sizeof(XpFixedFileInfo), 0);
    Put16(r, 0, static_cast<uint16_t>(r.size()));
    Put16(r, 2, sizeof(XpFixedFileInfo));
    Put16(r, 4, 0);  // binary value
    for (size_t i = 0; i < kKeyBytes / 2; ++i)
        Put16(r, 6 + 2 * i, kVersionKey[i]);
    XpFixedFileInfo ffi{};
    ffi.signature = signature;
    ffi.strucVersion = 0x00010000;
    // Two parts share a word, the first in the upper half: 8 and 45 give 0x0008002D. The mask
    // keeps a lower part above 65535 from spilling into the upper one.
    ffi.fileVersionMS = static_cast<uint32_t>(version[0]) << 16 | (static_cast<uint32_t>(version[1]) & 0xFFFF);
    ffi.fileVersionLS = static_cast<uint32_t>(version[2]) << 16 | (static_cast<uint32_t>(version[3]) & 0xFFFF);
    ffi.productVersionMS = ffi.fileVersionMS;
    ffi.productVersionLS = ffi.fileVersionLS;
    std::memcpy(r.data() + value, &ffi, sizeof(ffi));
    return r;
}
