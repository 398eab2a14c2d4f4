#pragma once
// Where the settings live: the user's data folder ($XDG_DATA_HOME, by default ~/.local/share) with
// the sub-folders Vorlix/Zivra, made when missing.

#include <string>

inline constexpr const char* kSettingsFileName = "Zivra.xml";

// The folder, created with mode 0700 where missing; empty when it cannot be had.
std::string CommonDocumentsFolder();
// CommonDocumentsFolder() + "/Zivra.xml"; empty when the folder cannot be had.
std::string SettingsFilePath();
