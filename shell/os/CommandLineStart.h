#pragma once
#include <windows.h>

#include <string>

// Starts the whole command line as a new process and lets it go (its handles
// are closed). startupFlags go to the start-up information as they are. False
// when it is empty, longer than the system takes (it is never cut) or could
// not be created.
bool StartCommandLine(const std::wstring& commandLine, DWORD startupFlags = 0);
