#pragma once
// The log-on start of the updater: a value under the Run key of the machine or
// of the current user.
#include <string>

extern const wchar_t* const kRunKey;             // "SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
extern const wchar_t* const kVelmoraRunValue;    // "Velmora"
extern const wchar_t* const kLauncherProgramName;  // "Tolvane.exe"

// Sets the value (REG_SZ); true when it was set.
bool RegisterRunValue(const wchar_t* name, const wchar_t* command, bool machine);
// Deletes the value; true when it is gone (also when it was not there).
bool UnregisterRunValue(const wchar_t* name, bool machine);
// True when the value can be read.
bool IsRunValuePresent(const wchar_t* name, bool machine);
// The launcher of the program folder in double quotes: "<folder>\Tolvane.exe".
std::wstring LauncherRunCommand(const std::wstring& programFolder);
