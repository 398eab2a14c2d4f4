#pragma once
// The simulated driver store and device list behind the setup layer, kept in a folder tree so that
// several program runs see each other's changes:
//   <root>/Windows, Windows/inf, Windows/System32/drivers, Program Files, Program Files (x86)
//   <root>/setup/devices.txt   device nodes: instance, present, enabled, package, version, IDs
//   <root>/setup/packages.txt  OEM INF copies and their DriverVer
//   <root>/setup/installed.txt the packages installed on devices, in order
//   <root>/setup/faults.txt    injected failures and "reboot needed" answers
//   <root>/setup/boxes.txt     message boxes shown
// Fields are tab-separated, with tab, line feed and '%' escaped as %09, %0A and %25. Every call reads
// the state and writes back what it changed; device information sets live in the process.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/IXpSetup.h"

class SimSetupStore final : public IXpSetup {
public:
    struct Device {
        uint64_t devInst = 0;
        std::vector<std::string> hardwareIds;
        bool present = true;
        bool enabled = true;
        std::string package;    // the OEM INF name installed on it
        std::string driverVer;  // its DriverVer version text
        std::string powerData = "D0";  // the power data a present node reports
    };
    struct Package {
        std::string oemName;
        std::string source;
        std::string driverVer;
    };
    struct Box {
        int icon = 0;
        std::string caption;
        std::string text;
    };
    struct Fault {
        std::string call;
        uint32_t error = 0;
        int skip = 0;    // calls that pass first
        int times = 1;   // failures after those; -1 always
        bool reboot = false;  // answers "reboot needed" instead of failing
    };

    explicit SimSetupStore(std::filesystem::path root);

    // Makes the tree's folders.
    bool Create();
    const std::filesystem::path& Root() const { return m_Root; }
    std::filesystem::path WindowsFolder() const { return m_Root / "Windows"; }
    std::filesystem::path InfFolder() const { return m_Root / "Windows" / "inf"; }
    std::filesystem::path DriversFolder() const { return m_Root / "Windows" / "System32" / "drivers"; }
    std::filesystem::path ProgramFilesX86() const { return m_Root / "Program Files (x86)"; }
    std::filesystem::path ProgramFiles() const { return m_Root / "Program Files"; }

    uint64_t AddDevice(const std::vector<std::string>& hardwareIds, bool present = true);
    std::vector<Device> Devices();
    bool SetDevice(const Device& device);
    std::vector<Package> Packages();
    std::vector<Box> Boxes();
    // A call (by its setup-layer name) fails with error after skip passing calls, times times
    // (-1: always).
    void InjectFault(const std::string& call, uint32_t error, int skip = 0, int times = 1);
    // A call answers "reboot needed" (its reboot output, or DI_NEEDREBOOT in the install parameters).
    void InjectReboot(const std::string& call);

    // Present nodes of the cards that the configuration file (or the default) installs.
    bool SeedFromConfig(const std::string& configPath, std::string* error);

    // The version of the package last installed on a device whose first ID begins with prefix (letter
    // case ignored); false when none was.
    static bool LastInstalledVersion(const std::filesystem::path& root, const std::string& prefix, int version[4]);
    // The DriverVer of an INF's text, as the store records it ("" when it has none).
    static std::string InfDriverVer(const std::filesystem::path& inf);

    // IXpSetup
    int32_t SHGetFolderPath(XpShellFolder folder, std::string* path) override;
    bool SetupCopyOEMInf(const std::string& infPath, uint32_t mediaType, uint32_t copyStyle) override;
    bool SetupUninstallOEMInf(const std::string& infFileName, uint32_t flags) override;
    XpDevInfoSet SetupDiGetClassDevs(bool presentOnly) override;
    XpDevInfoSet SetupDiCreateDeviceInfoList(const XpGuid& classGuid) override;
    bool SetupDiEnumDeviceInfo(XpDevInfoSet set, uint32_t index, XpDevInfoData* device) override;
    bool SetupDiDestroyDeviceInfoList(XpDevInfoSet set) override;
    bool SetupDiGetDeviceRegistryProperty(XpDevInfoSet set, const XpDevInfoData& device, uint32_t property,
                                          uint8_t* buffer, uint32_t bufferSize, uint32_t* requiredSize) override;
    bool SetupDiSetDeviceRegistryProperty(XpDevInfoSet set, const XpDevInfoData& device, uint32_t property,
                                          const uint8_t* data, uint32_t size) override;
    bool SetupDiSetClassInstallParams(XpDevInfoSet set, const XpDevInfoData& device,
                                      const XpPropChangeParams& params) override;
    bool SetupDiChangeState(XpDevInfoSet set, const XpDevInfoData& device) override;
    bool SetupDiCallClassInstaller(uint32_t function, XpDevInfoSet set, const XpDevInfoData& device) override;
    bool UpdateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath, uint32_t flags,
                                           bool* rebootRequired) override;
    bool SetupDiCreateDeviceInfo(XpDevInfoSet set, const std::string& name, const XpGuid& classGuid,
                                 const std::string& description, uint32_t flags, XpDevInfoData* device) override;
    bool SetupDiGetDeviceInstallParams(XpDevInfoSet set, const XpDevInfoData* device,
                                       XpDevInstallParams* params) override;
    bool SetupDiSetDeviceInstallParams(XpDevInfoSet set, const XpDevInfoData* device,
                                       const XpDevInstallParams& params) override;
    bool SetupDiBuildDriverInfoList(XpDevInfoSet set, const XpDevInfoData& device, uint32_t driverType) override;
    bool SetupDiSelectBestCompatDrv(XpDevInfoSet set, const XpDevInfoData& device) override;
    bool SetupDiInstallDriverFiles(XpDevInfoSet set, const XpDevInfoData& device) override;
    uint32_t GetFileVersionInfoSize(const std::string& path) override;
    bool GetFileVersionInfo(const std::string& path, std::vector<uint8_t>* data) override;
    bool VerQueryRootBlock(const std::vector<uint8_t>& data, std::vector<uint8_t>* block) override;
    void MessageBox(const std::string& text, const std::string& caption, XpBoxIcon icon) override;

private:
    // A device element of a set: a node of the list, or one made in the set alone.
    struct Element {
        uint64_t devInst = 0;
        bool own = false;
        std::string ownIds;  // the element's hardware-ID multi-string
        XpDevInstallParams params;
        XpPropChangeParams change;
        bool hasChange = false;
        bool driversListed = false;
        bool driverSelected = false;
    };
    struct Set {
        std::vector<Element> elements;
        XpDevInstallParams params;
    };

    bool Hit(const std::string& call);
    bool Reboot(const std::string& call);
    std::vector<Fault> LoadFaults();
    void SaveFaults(const std::vector<Fault>& faults);
    std::vector<Device> LoadDevices();
    void SaveDevices(const std::vector<Device>& devices);
    void SavePackages(const std::vector<Package>& packages);
    Element* Find(XpDevInfoSet set, const XpDevInfoData* device);
    // Copies an INF into the INF folder under an identical one's name or the next free "oemN.inf".
    bool Stage(const std::filesystem::path& inf, std::string* oemName);

    const std::filesystem::path m_Root;
    std::recursive_mutex m_Mutex;
    std::map<XpDevInfoSet, Set> m_Sets;
    XpDevInfoSet m_NextSet = 1;
    uint64_t m_NextOwn = 1u << 30;
};

// Writes test driver packages: an INF with its DriverVer and the IDs it names, a SYS with a version
// resource, the CAT, the co-installer, the extra file and the second INF.
struct SimPackage {
    std::string base;
    int version[4] = {1, 0, 0, 0};
    std::vector<std::string> hardwareIds;
    std::string classText = "5D3A1E72-8B40-4C19-9E6F-2A7C0B3D4E81";
    bool coInstaller = true;
    std::string extraFile;
    std::string secondInf;
};
bool SimWritePackage(const std::filesystem::path& folder, const SimPackage& package);
// An INF's text naming the class and the base name, with the given DriverVer and IDs.
std::string SimInfText(const SimPackage& package);
