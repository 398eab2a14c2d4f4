// Linked whole into the installer programs: registers the simulated driver store when
// KVAPI_SIM_SETUP names its folder, before main.

#include <cstdlib>

#include "setup/SimSetupStore.h"

namespace {

struct SimSetupAutoInstall {
    SimSetupAutoInstall()
    {
        const char* root = std::getenv("KVAPI_SIM_SETUP");
        if (root == nullptr || *root == '\0')
            return;
        static SimSetupStore store{std::filesystem::path(root)};
        store.Create();
        SetXpSetup(&store);
    }
};

const SimSetupAutoInstall kInstall;

}  // namespace
