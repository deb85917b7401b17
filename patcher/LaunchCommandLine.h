#pragma once
#include <string>

// Starts the command line as a new process and lets it go (its handles are
// closed). False when it could not be created or is longer than the system takes.
bool LaunchCommandLine(const std::wstring& commandLine);
