#pragma once
// A scripted setup layer for the installer's tests: devices with their properties in memory, calls
// that fail on demand, and the boxes shown; plus the log read back without its stamps.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os/IXpSetup.h"

class ScriptedSetup final : public IXpSetup {
public:
    struct Node {
        uint64_t devInst = 0;
        bool present = true;
        bool enabled = true;
        bool hasIds = true;
        std::string ids;        // the raw hardware-ID property bytes
        bool hasAddress = true;
        bool hasPower = true;
        std::string address = "addr";
        std::string power = "power";
        uint32_t propertyError = 0;  // a failure every property read of this node gives
    };
    struct Box {
        std::string text;
        std::string caption;
        XpBoxIcon icon;
    };
    struct Failure {
        uint32_t error = 0;
        int skip = 0;
        int times = 1;  // -1: always
    };

    explicit ScriptedSetup(std::filesystem::path windows);
    ~ScriptedSetup() override;

    // A node whose hardware IDs are the given strings (a multi-string with both terminators).
    uint64_t Add(const std::vector<std::string>& ids, bool present = true);
    Node& At(uint64_t devInst);
    static std::string MultiString(const std::vector<std::string>& ids);

    void Fail(const std::string& call, uint32_t error, int skip = 0, int times = 1);
    uint32_t installFlagsAfter = 0;  // Flags the element reports after its files were installed
    int32_t folderResult = 0;
    bool rebootOnUpdate = false;
    std::map<uint64_t, bool> pendingState;
    std::vector<Box> boxes;
    std::vector<std::string> calls;  // "Name" for every call made, in order
    std::vector<std::string> uninstalled;  // names given to SetupUninstallOEMInf
    std::vector<std::pair<std::string, std::string>> updates;  // (hardware ID, INF)
    std::map<uint64_t, Node> nodes;
    XpDevInstallParams written;  // the last install parameters written
    std::vector<uint8_t> fileResource;  // what GetFileVersionInfo gives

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
    bool Hit(const std::string& call);

    std::filesystem::path m_Windows;
    IXpSetup* m_Previous = nullptr;
    std::map<std::string, Failure> m_Failures;
    std::map<XpDevInfoSet, std::vector<uint64_t>> m_Sets;
    XpDevInfoSet m_NextSet = 1;
    uint64_t m_NextNode = 1;
    bool m_ElementMade = false;
    XpDevInstallParams m_ElementParams;
    bool m_FilesInstalled = false;
};

// A temporary folder removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

// The log's lines without their time stamps; each stamp must have the log's form and each line end
// in CR LF. A line without a stamp (the separator, an empty line) is kept as it is.
std::vector<std::string> ReadLogLines(const std::filesystem::path& log);
void WriteTextFile(const std::filesystem::path& path, const std::string& text);
std::string ReadTextFile(const std::filesystem::path& path);
