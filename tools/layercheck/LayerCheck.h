#pragma once
// Reads the quoted includes of a source tree and reports every one that reaches a layer its file may
// not use: an SDK layer above (or beside) its own, an application or the simulated hardware from the
// SDK, an application from the simulated hardware.

#include <filesystem>
#include <string>
#include <vector>

namespace LayerCheck {

struct Violation
{
    std::string file;      // relative to the tree's root
    int line = 0;
    std::string fromLayer; // as the rules name it: "sdk/frame", "sim", "apps"
    std::string toLayer;
    std::string include;   // the text between the quotes

    std::string ToString() const;
};

// The layer a path (relative to the root, '/'-separated) belongs to; empty for a file outside the
// checked folders.
std::string LayerOfPath(const std::string& relPath);

// Whether a file of layer `from` may include one of layer `to`.
bool MayInclude(const std::string& from, const std::string& to);

// Every violation under root/sdk, root/apps and root/sim, in file and line order. Files that cannot
// be read are reported in `errors`.
std::vector<Violation> CheckTree(const std::filesystem::path& root, std::vector<std::string>* errors = nullptr);

} // namespace LayerCheck
