#pragma once
// The setup interfaces of the system the programs were designed for: shell folders, the driver
// store (OEM INF copies), device information sets with their registry properties, class install
// parameters and driver installation, file version resources, message boxes and the thread's last
// error. One implementation is registered per process (the simulated driver store in programs that
// link the simulated hardware, a double in tests); without one, every call fails the way a system
// without those interfaces would, and boxes go to standard error.
//
// Calls that the system reports through a BOOL and the thread's last error do the same here: false,
// with the code in XpSetLastError. Codes are the system's numbers; the texts are this layer's own.

#include <cstdint>
#include <string>
#include <vector>

#include "os/XpGuid.h"

// The thread's last error, as the setup calls leave it.
uint32_t XpGetLastError();
void XpSetLastError(uint32_t code);
// The text for a code the layer can produce; false (and text untouched) for any other code.
bool XpErrorText(uint32_t code, std::string* text);

inline constexpr uint32_t XP_SETUP_ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t XP_SETUP_ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t XP_SETUP_ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t XP_SETUP_ERROR_INVALID_DATA = 13;
inline constexpr uint32_t XP_SETUP_ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t XP_SETUP_ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t XP_SETUP_ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t XP_SETUP_ERROR_NO_MORE_ITEMS = 259;
inline constexpr uint32_t XP_SETUP_ERROR_NO_DRIVER_SELECTED = 0xE0000203u;
inline constexpr uint32_t XP_SETUP_ERROR_NO_SUCH_DEVINST = 0xE000020Bu;
inline constexpr uint32_t XP_SETUP_ERROR_INF_IN_USE_BY_DEVICES = 0xE000023Du;
inline constexpr uint32_t XP_SETUP_ERROR_NO_COMPAT_DRIVERS = 0xE0000228u;
inline constexpr int32_t XP_E_FAIL = static_cast<int32_t>(0x80004005u);

// Shell folders (their CSIDL numbers).
enum class XpShellFolder : int {
    Windows = 0x24,
    System = 0x25,
    ProgramFiles = 0x26,
    ProgramFilesX86 = 0x2A,
};

// Device registry properties (SPDRP_*).
inline constexpr uint32_t XP_SPDRP_HARDWAREID = 0x01;
inline constexpr uint32_t XP_SPDRP_ADDRESS = 0x1C;
inline constexpr uint32_t XP_SPDRP_DEVICE_POWER_DATA = 0x1E;

// Install parameter flags.
inline constexpr uint32_t XP_DI_NEEDRESTART = 0x00000080;
inline constexpr uint32_t XP_DI_NEEDREBOOT = 0x00000100;
inline constexpr uint32_t XP_DI_ENUMSINGLEINF = 0x00010000;
inline constexpr uint32_t XP_DI_FLAGSEX_ALLOWEXCLUDEDDRVS = 0x00000800;

inline constexpr uint32_t XP_DIF_REMOVE = 0x05;
inline constexpr uint32_t XP_DIF_PROPERTYCHANGE = 0x12;
inline constexpr uint32_t XP_DICS_ENABLE = 1;
inline constexpr uint32_t XP_DICS_DISABLE = 2;
inline constexpr uint32_t XP_DICS_FLAG_GLOBAL = 1;
inline constexpr uint32_t XP_DICD_GENERATE_ID = 1;
inline constexpr uint32_t XP_SPDIT_COMPATDRIVER = 2;
inline constexpr uint32_t XP_INSTALLFLAG_FORCE = 1;
inline constexpr uint32_t XP_SUOI_FORCEDELETE = 1;
inline constexpr uint32_t XP_SPOST_PATH = 1;

inline constexpr uint32_t XP_VS_FFI_SIGNATURE = 0xFEEF04BDu;

// Message box icons.
enum class XpBoxIcon : int { Error = 0x10, Information = 0x40 };

// A device information set; 0 is the invalid handle.
using XpDevInfoSet = uint64_t;
// One element of a set, as the enumeration gives it.
struct XpDevInfoData {
    uint64_t devInst = 0;
};

struct XpPropChangeParams {
    uint32_t installFunction = 0;  // XP_DIF_PROPERTYCHANGE
    uint32_t stateChange = 0;      // XP_DICS_ENABLE or XP_DICS_DISABLE
    uint32_t scope = 0;
    uint32_t hwProfile = 0;
};

struct XpDevInstallParams {
    uint32_t flags = 0;
    uint32_t flagsEx = 0;
    std::string driverPath;
};

// The root block of a version resource, laid out as VS_FIXEDFILEINFO.
struct XpFixedFileInfo {
    uint32_t signature;
    uint32_t strucVersion;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOS;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
static_assert(sizeof(XpFixedFileInfo) == 52);

class IXpSetup {
public:
    virtual ~IXpSetup() = default;

    // 0 with the folder's current path, or a failure HRESULT.
    virtual int32_t SHGetFolderPath(XpShellFolder folder, std::string* path) = 0;

    virtual bool SetupCopyOEMInf(const std::string& infPath, uint32_t mediaType, uint32_t copyStyle) = 0;
    virtual bool SetupUninstallOEMInf(const std::string& infFileName, uint32_t flags) = 0;

    // All classes; present devices only, or every node.
    virtual XpDevInfoSet SetupDiGetClassDevs(bool presentOnly) = 0;
    // An empty set of one setup class.
    virtual XpDevInfoSet SetupDiCreateDeviceInfoList(const XpGuid& classGuid) = 0;
    virtual bool SetupDiEnumDeviceInfo(XpDevInfoSet set, uint32_t index, XpDevInfoData* device) = 0;
    virtual bool SetupDiDestroyDeviceInfoList(XpDevInfoSet set) = 0;

    // The insufficient-buffer protocol: a buffer too small (size 0 included) gives false with
    // XP_SETUP_ERROR_INSUFFICIENT_BUFFER and the size needed in *requiredSize.
    virtual bool SetupDiGetDeviceRegistryProperty(XpDevInfoSet set, const XpDevInfoData& device,
                                                  uint32_t property, uint8_t* buffer, uint32_t bufferSize,
                                                  uint32_t* requiredSize) = 0;
    virtual bool SetupDiSetDeviceRegistryProperty(XpDevInfoSet set, const XpDevInfoData& device,
                                                  uint32_t property, const uint8_t* data, uint32_t size) = 0;

    virtual bool SetupDiSetClassInstallParams(XpDevInfoSet set, const XpDevInfoData& device,
                                              const XpPropChangeParams& params) = 0;
    virtual bool SetupDiChangeState(XpDevInfoSet set, const XpDevInfoData& device) = 0;
    virtual bool SetupDiCallClassInstaller(uint32_t function, XpDevInfoSet set, const XpDevInfoData& device) = 0;

    virtual bool UpdateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath,
                                                   uint32_t flags, bool* rebootRequired) = 0;

    virtual bool SetupDiCreateDeviceInfo(XpDevInfoSet set, const std::string& name, const XpGuid& classGuid,
                                         const std::string& description, uint32_t flags,
                                         XpDevInfoData* device) = 0;
    // device null: the set's own parameters.
    virtual bool SetupDiGetDeviceInstallParams(XpDevInfoSet set, const XpDevInfoData* device,
                                               XpDevInstallParams* params) = 0;
    virtual bool SetupDiSetDeviceInstallParams(XpDevInfoSet set, const XpDevInfoData* device,
                                               const XpDevInstallParams& params) = 0;
    virtual bool SetupDiBuildDriverInfoList(XpDevInfoSet set, const XpDevInfoData& device, uint32_t driverType) = 0;
    virtual bool SetupDiSelectBestCompatDrv(XpDevInfoSet set, const XpDevInfoData& device) = 0;
    virtual bool SetupDiInstallDriverFiles(XpDevInfoSet set, const XpDevInfoData& device) = 0;

    // Size of the file's version resource, 0 when it has none (or does not exist).
    virtual uint32_t GetFileVersionInfoSize(const std::string& path) = 0;
    virtual bool GetFileVersionInfo(const std::string& path, std::vector<uint8_t>* data) = 0;
    // The root block ("\") of a resource that GetFileVersionInfo gave.
    virtual bool VerQueryRootBlock(const std::vector<uint8_t>& data, std::vector<uint8_t>* block) = 0;

    // Modal on the system; the simulated store records and returns at once.
    virtual void MessageBox(const std::string& text, const std::string& caption, XpBoxIcon icon) = 0;
};

// The registered implementation; never null (the failing one when none is registered).
IXpSetup* GetXpSetup();
// Registers an implementation (null: none); gives the one it replaces. The caller keeps ownership.
IXpSetup* SetXpSetup(IXpSetup* setup);

// Reads a version resource in the system's VS_VERSIONINFO layout out of a file's bytes: the resource
// starts 6 bytes before the UTF-16 key "VS_VERSION_INFO" and is as long as its first word says.
// Empty when the bytes hold none or it does not fit in them.
std::vector<uint8_t> XpFindVersionResource(const std::vector<uint8_t>& fileBytes);
// The root block of such a resource: its value (after the key and padding), wValueLength bytes.
bool XpVersionRootBlock(const std::vector<uint8_t>& resource, std::vector<uint8_t>* block);
// Builds a resource holding a VS_FIXEDFILEINFO with the given version and signature.
std::vector<uint8_t> XpMakeVersionResource(const int version[4], uint32_t signature = XP_VS_FFI_SIGNATURE);
