// The installer program; built twice, the "32-bit" flavour with KV_INSTALLER_32BIT.

#include <string>
#include <vector>

#include "InstallerRun.h"

int KvDrivInstallEntry(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
#ifdef KV_INSTALLER_32BIT
    return RunInstaller(InstallerFlavour::Bits32, args);
#else
    return RunInstaller(InstallerFlavour::Bits64, args);
#endif
}

int main(int argc, char** argv) { return KvDrivInstallEntry(argc, argv); }
