#pragma once
// The installer's whole run: command line, package copy, the version rule, the device update or the
// first install, the clean-up, and the exit code (0, or 1603 for every failure).

#include <string>
#include <vector>

enum class InstallerFlavour {
    Bits64,  // KvDrivInstall64
    Bits32,  // KvDrivInstall
};

// args: the arguments after the program name, as given.
int RunInstaller(InstallerFlavour flavour, const std::vector<std::string>& args);

// The command line as the log shows it: blanks between arguments, an argument holding a blank in
// double quotes.
std::string InstallerCommandLineText(const std::vector<std::string>& args);

// The entry point of each program, built with its flavour: returns what main returns.
int KvDrivInstallEntry(int argc, char** argv);
