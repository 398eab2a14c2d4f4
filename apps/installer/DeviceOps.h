#pragma once
// The OEM copies of the package's INF in the Windows INF folder, and the devices of a driver family
// found by hardware ID: listing, enabling and disabling, removing nodes no longer in use, and the
// protocol driver's file install for an element made for that purpose.

#include <filesystem>
#include <string>
#include <vector>

#include "HardwareIdTables.h"
#include "os/IXpSetup.h"

inline constexpr size_t kMaxOemInfs = 1000;
inline constexpr size_t kMaxDeviceIds = 200;
// A property is read whole up to this size; a longer one is refused rather than cut.
inline constexpr uint32_t kMaxPropertyBytes = 64 * 1024;

// The setup class texts sought in OEM INF files.
inline constexpr const char* kOemClassTexts[3] = {
    "5D3A1E72-8B40-4C19-9E6F-2A7C0B3D4E81",  // the maker's device class
    "4D36E972-E325-11CE-BFC1-08002BE10318",  // network adapters
    "4D36E975-E325-11CE-BFC1-08002BE10318",  // network transports
};

// OEM INF paths of the package (at most kMaxOemInfs; a log line counts what was left out).
std::vector<std::string> FindOemInfs(const std::string& base);
// Whether an INF's text names one of the classes and the base name (lines read as FindOemInfs does).
bool OemInfNamesPackage(FILE* inf, const std::string& base);
void DeleteAllOemFiles(const std::string& base);
void UninstallOldOemInfs(const std::string& base, const std::vector<std::string>& before);

// The first string of a device's registry property. False with the buffer holding an error text;
// *error (when given) receives the failure's code.
bool ReadDeviceProperty(XpDevInfoSet set, const XpDevInfoData& device, uint32_t property, std::string* buffer,
                        uint32_t* error = nullptr);
// The device match rule; strictKind compares the four kind prefixes with letter case counting.
bool MatchesTable(const std::string& firstHardwareId, HardwareIdTable table, bool strictKind);

// Distinct first hardware IDs of the family's present devices (at most kMaxDeviceIds).
bool FindOurDevices(HardwareIdTable table, bool allowExcluded, std::vector<std::string>* ids);
bool ChangeStateOfAllOurDevices(HardwareIdTable table, bool enable);
void RemoveUnusedNodes(HardwareIdTable table, bool network);
bool InstallProtocolDriver(const std::filesystem::path& inf, int* reboot);
