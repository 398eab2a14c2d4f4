/*
 * Walks a source tree and reports the quoted includes that break the layer order. CheckTree
 * gathers the source files, gives each its layer with LayerOfPath, extracts includes line by line
 * and resolves each target's layer through LayerOfInclude. MayInclude then decides on the pair of
 * layer names. An empty layer name stands for anything outside the known folders and passes as a
 * target, but not as the includer of a known layer.
 */
#include "LayerCheck.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

namespace LayerCheck {

namespace fs = std::filesystem;

namespace {

// The SDK's layers from the ground up. Layers of one rank stand side by side and may not include
// each other; a layer includes any layer of a lower rank.
struct SdkLayer
{
    std::string_view folder;
    int rank;
};
// For example, pixel (4) may include video (3) but not frame (4). A folder missing from this table
// has no layer, so includes that reach into it are not reported.
constexpr std::array<SdkLayer, 12> kSdkLayers = {{
    {"include", 0},
    {"core", 1},
    {"os", 2},
    {"video", 3},
    {"frame", 4},
    {"pixel", 4},
    {"device", 4},
    {"channel", 5},
    {"matrix", 6},
    {"demod", 7},
    {"mod", 8},
    {"startup", 9},
}};

const SdkLayer* FindSdkLayer(std::string_view folder)
{
    for (const SdkLayer& l : kSdkLayers)
        if (l.folder == folder)
            return &l;
    return nullptr;
}

// The result is a view into the argument and lives only as long as that text. A path without a
// slash is a bare file name and gives an empty component.
std::string_view FirstComponent(std::string_view path)
{
    const size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

bool IsSource(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c";
}

// The text between the quotes of `#include "..."`, or empty.
std::string QuotedInclude(const std::string& line)
{
    // Blanks are allowed before and after the hash, so `  #  include "core/A.h"` gives core/A.h.
    // The angle-bracket form gives an empty result.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"')
        return {};
    const size_t end = line.find('"', i + 1);
    return end == std::string::npos ? std::string{} : line.substr(i + 1, end - i - 1);
}

// Works on the text alone and resolves "..", so sdk/frame/../core/A.h becomes sdk/core/A.h and is
// judged by the folder it really reaches.
std::string Normalise(const fs::path& p) { return p.lexically_normal().generic_string(); }

// The layer an include names: a file beside the includer first (as the compiler looks), then the
// SDK's folders by their first component, then the public headers.
std::string LayerOfInclude(const fs::path& root, const fs::path& includerRel, const std::string& inc)
{
    const fs::path beside = includerRel.parent_path() / inc;
    if (fs::exists(root / beside))
        return LayerOfPath(Normalise(beside));
    const std::string_view first = FirstComponent(inc);
    if (first == "kvapi")
        return "sdk/include";
    // The folder name alone is not enough: the file must exist under sdk, since an application may
    // have a folder of the same name.
    if (FindSdkLayer(first) != nullptr && fs::exists(root / "sdk" / inc))
        return LayerOfPath(Normalise(fs::path("sdk") / inc));
    for (const char* top : {"apps", "sim"})
    {
        // apps is tried before sim, so a path found under both counts as apps.
        if (first == top)
            return top;
        // The applications and the simulated hardware put their own folder on the include path.
        if (!first.empty() && fs::exists(root / top / inc))
            return top;
    }
    // Nothing in the tree matched, as with a third-party header; MayInclude lets the empty layer
    // through.
    return {};
}

} // namespace

std::string Violation::ToString() const
{
    // Gives, for example, `sdk/core/A.h:3: sdk/core includes "frame/B.h" of sdk/frame`.
    return file + ":" + std::to_string(line) + ": " + fromLayer + " includes \"" + include + "\" of " + toLayer;
}

std::string LayerOfPath(const std::string& relPath)
{
    const std::string_view p = relPath;
    const std::string_view top = FirstComponent(p);
    if (top == "apps" || top == "sim")
        return std::string(top);
    if (top != "sdk")
        return {};
    // The first component was "sdk", so a slash follows it and skipping four characters stays
    // within the text. A file lying directly in sdk has no second component and gets an empty
    // layer.
    const std::string_view second = FirstComponent(p.substr(4));
    return FindSdkLayer(second) != nullptr ? "sdk/" + std::string(second) : std::string{};
}

bool MayInclude(const std::string& from, const std::string& to)
{
    // Must come first: the tests below would refuse an empty target.
    if (to.empty() || from == to)
        return true;
    const bool fromSdk = from.rfind("sdk/", 0) == 0;
    const bool toSdk = to.rfind("sdk/", 0) == 0;
    // Equal layers have already passed, so this refuses sim to an application, and the next test
    // refuses apps to the simulated hardware.
    if (from == "apps")
        return toSdk;
    if (from == "sim")
        return toSdk;
    if (!fromSdk || !toSdk)
        return false;
    const SdkLayer* f = FindSdkLayer(std::string_view(from).substr(4));
    const SdkLayer* t = FindSdkLayer(std::string_view(to).substr(4));
    // The strict comparison is what keeps layers of equal rank apart.
    return f != nullptr && t != nullptr && t->rank < f->rank;
}

std::vector<Violation> CheckTree(const fs::path& root, std::vector<std::string>* errors)
{
    std::vector<Violation> out;
    std::vector<fs::path> files;
    for (const char* top : {"sdk", "apps", "sim"})
    {
        std::error_code ec;
        // A tree without one of the three folders is accepted; that folder is just skipped.
        if (!fs::is_directory(root / top, ec))
            continue;
        for (fs::recursive_directory_iterator it(root / top, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && IsSource(it->path()))
                files.push_back(fs::relative(it->path(), root));
    }
    // Directory iteration has no specified order, so sorting is what makes the report repeatable.
    std::sort(files.begin(), files.end());

    for (const fs::path& rel : files)
    {
        const std::string relText = rel.generic_string();
        const std::string from = LayerOfPath(relText);
        std::ifstream in(root / rel);
        if (!in)
        {
            // An unreadable file does not stop the run; it is noted only when the caller passed a
            // list.
            if (errors != nullptr)
                errors->push_back(relText + ": cannot be read");
            continue;
        }
        std::string text;
        for (int lineNo = 1; std::getline(in, text); ++lineNo)
        {
            const std::string inc = QuotedInclude(text);
            if (inc.empty())
                continue;
            const std::string to = LayerOfInclude(root, rel, inc);
            if (!MayInclude(from, to))
                out.push_back({relText, lineNo, from, to, inc});
        }
    }
    return out;
}

} // namespace LayerCheck
