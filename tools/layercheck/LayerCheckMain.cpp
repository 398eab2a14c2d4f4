// layercheck [ROOT]: lists every include that reaches a layer its file may not use; exit code 1 when
// there is one, 2 when the tree cannot be read.
#include "LayerCheck.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const std::filesystem::path root = argc > 1 ? argv[1] : ".";
    std::vector<std::string> errors;
    const auto violations = LayerCheck::CheckTree(root, &errors);
    for (const auto& e : errors)
        std::fprintf(stderr, "%s\n", e.c_str());
    for (const auto& v : violations)
        std::printf("%s\n", v.ToString().c_str());
    if (!errors.empty())
        return 2;
    return violations.empty() ? 0 : 1;
}
