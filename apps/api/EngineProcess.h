#pragma once
// Starting the engine program and telling whether a process still runs.

#include <string>
#include <sys/types.h>
#include <vector>

inline constexpr const char* kEngineProgram = "Zivra_Console";

// Folders searched for the engine, in order: the running program's folder, this library's folder,
// then the build-output folder relative to the program's folder. Never the current directory: a
// program of that name that happens to lie there must not be run. Empty and repeated entries are
// left out.
std::vector<std::string> EngineSearchFolders(const std::string& executableFolder, const std::string& libraryFolder);

std::string ExecutableFolder();
std::string LibraryFolder();

// Start modes: 0 or less hidden (standard handles on /dev/null), 2 standard output and error
// appended to logPath, anything else the parent's terminal.
// Returns 0 and the process id, or the error number of the attempt (ENOENT when there is no
// program at path).
int SpawnEngine(const std::string& path, int mode, const std::string& logPath, pid_t* pid);

// True while the process runs. A child of this process that has ended is reaped here, so it never
// looks alive as a zombie; a zombie of another parent counts as ended as well.
bool IsProcessRunning(pid_t pid);
