#pragma once
// Folders the programs keep their files in.

#include <string>

// Makes path and any missing parents, each with mode 0700; true when path exists as a folder.
bool MakeFolders(const std::string& path);
