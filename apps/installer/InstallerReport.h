#pragma once
// The installer's three ways of reporting: the log "KvDrivInstall.txt" in the target folder (one
// process-wide handle, lines stamped with the local time, line ends CR LF), message boxes through
// the setup layer, and the system text of the thread's last error.

#include <filesystem>
#include <string>

#include "TempString.h"

// Every text the installer builds: a result that does not fit is cut, never lost whole.
#define KV_INSTALLER_TEXT(...) TempString(TempString::Overflow::Cut, __VA_ARGS__)

// Opens the log for appending and writes the separator line; false (and no log) when it cannot be
// opened. A log already open is closed first.
bool OpenInstallerLog(const std::filesystem::path& path);
void CloseInstallerLog();
bool InstallerLogIsOpen();

// One stamped line when the log is open.
void WriteLog(const char* text);
// WriteLog, then an error box captioned "KvDrivInstall Error".
void ShowError(const char* text);
// A box with the system text of the thread's last error (hexadecimal when there is none); not logged.
void ShowLastError(const char* what);
