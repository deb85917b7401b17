#pragma once
#include <string>

// The updater that the launcher starts, beside the launcher itself.
extern const wchar_t* const kUpdaterProgramName;  // "Velmora.exe"

// "<folder>\Velmora.exe" for the launcher's own folder.
std::wstring UpdaterProgramPath(const std::wstring& launcherFolder);
// The program path in double quotes, and a blank and the arguments when there are any.
std::wstring BuildUpdaterCommand(const std::wstring& programPath, const std::wstring& arguments);

// Starts the program through the shell with the verb "runas"; true when the shell reports success.
bool RunElevated(const std::wstring& program, const std::wstring& arguments);

// The launcher's whole job: start the updater of the launcher's folder, through
// "runas" on Windows 6.0 (OS codes 13 and 14). True when it was started.
bool StartUpdater(const std::wstring& launcherFolder, const std::wstring& arguments, int osCode);
